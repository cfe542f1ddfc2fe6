#include "store/tables.h"

#include <stdexcept>

namespace dk {

namespace {

// Bills and closed bills: one layout, so a payment copies field by field.
// Money fields take eight integer digits, two decimals and a sign; STATUS
// holds "OVERPAYMENT OF " and any excess a money field can produce (twelve
// characters), and with PAYID after it fills the closed-bills status line to
// column 79; PAYID holds "Credit Card - " and its 20-character reference;
// NOTES fills the screen line from column 17.
std::vector<FieldDef> billFields() {
    return {
        {"CREDITFIRM", FieldType::Char, 30},
        {"AMOUNT", FieldType::Numeric, 12, 2},
        {"PAIDBY", FieldType::Char, 30},
        {"DUEDATE", FieldType::Date, 8},
        {"ACCOUNT", FieldType::Char, 30},
        {"BALANCE", FieldType::Numeric, 12, 2},
        {"STATUS", FieldType::Char, 28},
        {"NAME", FieldType::Char, 20},
        {"SUBJECT", FieldType::Char, 30},
        {"DATEPAID", FieldType::Date, 8},
        {"PAIDSTAT", FieldType::Char, 26},
        {"PAYID", FieldType::Char, 34},
        {"NOTES", FieldType::Char, 63},
        {"BILLAMOUNT", FieldType::Numeric, 12, 2},
    };
}

}  // namespace

const TableDef& billsTable() {
    static const TableDef d{"DUEKEEP.DKT", 'A', "DUEKEEP.SRT", "creditfirm+account",
                            "MYDATE.SRT", "duedate", billFields()};
    return d;
}

const TableDef& firmsTable() {
    static const TableDef d{"CARDS.DKT", 'B', "CARDS.SRT", "creditfirm", nullptr, nullptr,
                            {
                                {"CREDITFIRM", FieldType::Char, 30},
                                {"BALANCE", FieldType::Numeric, 12, 2},
                                {"ACCOUNT", FieldType::Char, 30},
                                {"INT_RATE", FieldType::Char, 10},  // shown and printed as typed
                            }};
    return d;
}

const TableDef& closedTable() {
    static const TableDef d{"CLOSEOUT.DKT", 'C', "CLOSEOUT.SRT", "creditfirm",
                            "CLOSEDAT.SRT", "duedate", billFields()};
    return d;
}

const TableDef& subjectsTable() {
    static const TableDef d{"SUBJECTS.DKT", 'F', "SUBJECTS.SRT", "thesubject", nullptr, nullptr,
                            {{"THESUBJECT", FieldType::Char, 30}}};
    return d;
}

WorkAreas& WorkAreas::instance() {
    static WorkAreas w;
    return w;
}

namespace {
int areaIndex(char a) {
    if (a >= 'a' && a <= 'f') a = char(a - 'a' + 'A');
    if (a < 'A' || a > 'F') throw std::invalid_argument(std::string("no work area ") + a);
    return a - 'A';
}
}  // namespace

Table* WorkAreas::use(char area, const std::string& path, bool exclusive) {
    auto& slot = areas_[areaIndex(area)];
    slot.reset();
    bool busy = false;
    slot = Table::open(path, exclusive, busy);
    return slot.get();
}

Table* WorkAreas::area(char a) { return areas_[areaIndex(a)].get(); }
void WorkAreas::close(char area) { areas_[areaIndex(area)].reset(); }

void WorkAreas::closeAll() {
    for (auto& a : areas_) a.reset();
}

}  // namespace dk
