/*
 * Moves one bill between a table record and the BillRecord members. read copies fourteen fields,
 * PAYID and BILLAMOUNT among them. editedImage writes back only the twelve fields that
 * editedFields names, setting them in a record image it receives by value and returns.
 */
#include "store/bill_record.h"

#include "dbf/table.h"

namespace dk {

BillRecord BillRecord::read(const Table& t) {
    BillRecord b;
    b.name = t.str("NAME");
    b.firm = t.str("CREDITFIRM");
    b.account = t.str("ACCOUNT");
    b.subject = t.str("SUBJECT");
    b.paidBy = t.str("PAIDBY");
    b.notes = t.str("NOTES");
    b.status = t.str("STATUS");
    b.paidStat = t.str("PAIDSTAT");
    b.payId = t.str("PAYID");
    b.due = t.date("DUEDATE");
    b.datePaid = t.date("DATEPAID");
    b.amount = t.num("AMOUNT");
    b.balance = t.num("BALANCE");
    b.billAmount = t.num("BILLAMOUNT");
    return b;
}

const std::vector<std::string>& BillRecord::editedFields() {
    // Names the same twelve fields that editedImage sets, in the same order. The list is built
    // once on the first call and returned by reference.
    static const std::vector<std::string> f{"CREDITFIRM", "AMOUNT", "PAIDBY",   "DUEDATE",
                                            "ACCOUNT",    "BALANCE", "STATUS",  "NAME",
                                            "DATEPAID",   "SUBJECT", "PAIDSTAT", "NOTES"};
    return f;
}

std::string BillRecord::editedImage(const Table& t, std::string image) const {
    // Amounts come through the money picture, which every money field holds.
    t.setField(image, "CREDITFIRM", Value(firm));
    // Money fields go through Value::num, while text and date fields use the plain Value
    // constructors.
    t.setField(image, "AMOUNT", Value::num(amount));
    t.setField(image, "PAIDBY", Value(paidBy));
    t.setField(image, "DUEDATE", Value(due));
    t.setField(image, "ACCOUNT", Value(account));
    t.setField(image, "BALANCE", Value::num(balance));
    t.setField(image, "STATUS", Value(status));
    t.setField(image, "NAME", Value(name));
    t.setField(image, "DATEPAID", Value(datePaid));
    t.setField(image, "SUBJECT", Value(subject));
    t.setField(image, "PAIDSTAT", Value(paidStat));
    t.setField(image, "NOTES", Value(notes));
    // image was taken by value, so the caller's string stays unchanged unless it takes this
    // returned copy.
    return image;
}

}  // namespace dk
