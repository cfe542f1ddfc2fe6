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

void BillRecord::writeEdited(Table& t) const {
    t.put("CREDITFIRM", Value(firm));
    t.put("AMOUNT", Value::num(amount));
    t.put("PAIDBY", Value(paidBy));
    t.put("DUEDATE", Value(due));
    t.put("ACCOUNT", Value(account));
    t.put("BALANCE", Value::num(balance));
    t.put("STATUS", Value(status));
    t.put("NAME", Value(name));
    t.put("DATEPAID", Value(datePaid));
    t.put("SUBJECT", Value(subject));
    t.put("PAIDSTAT", Value(paidStat));
    t.put("NOTES", Value(notes));
}

void BillRecord::writeAll(Table& t) const {
    writeEdited(t);
    t.put("PAYID", Value(payId));
    t.put("BILLAMOUNT", Value::num(billAmount));
}

}  // namespace dk
