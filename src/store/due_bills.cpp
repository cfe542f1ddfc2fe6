#include "store/due_bills.h"

#include <algorithm>

#include "store/due.h"
#include "store/netuse.h"

namespace dk {

namespace {

bool says(const Table& bill, const char* state) {
    const std::string stored = bill.str("PAIDSTAT");
    return stored == padRight(state, stored.size());
}

}  // namespace

std::vector<DueBill> findDueBills(Table& bills, Date today, long warnDays) {
    struct Found {
        std::string key;
        DueBill bill;
    };
    std::vector<Found> found;
    bills.scan([&](const Table& t) {
        const char* state = dueState(t.date("DUEDATE"), today, warnDays);
        if (state) found.push_back({t.orderKey(), {t.recno(), state, !says(t, state)}});
    });
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        const int c = a.key.compare(b.key);
        return c < 0 || (c == 0 && a.bill.recno < b.bill.recno);
    });
    std::vector<DueBill> out;
    out.reserve(found.size());
    for (const Found& f : found) out.push_back(f.bill);
    return out;
}

const char* markDueBill(Table& bills, const DueBill& bill, Date today, long warnDays) {
    bills.go(bill.recno);
    if (bills.eof() || bills.deleted()) return nullptr;
    const char* state = dueState(bills.date("DUEDATE"), today, warnDays);
    if (!state || says(bills, state)) return state;
    if (VX7RECLOCK(bills)) {
        bills.put("PAIDSTAT", Value(state));
        bills.unlock();
    }
    return state;
}

}  // namespace dk
