#include "store/due_bills.h"

#include <algorithm>
#include <unordered_set>

#include "store/due.h"
#include "store/netuse.h"

namespace dk {

namespace {

// True when a PAIDSTAT as stored holds state already.
bool says(std::string_view stored, const char* state) { return stored == padRight(state, stored.size()); }

// Longest run locked at once: other stations meet the lock for no longer
// than a read and a write of this many records.
constexpr std::uint32_t kRunMax = 128;
// A run goes on over at most this many records between two bills to change,
// and only when all of them are deleted: no station changes a deleted
// record, so holding its lock keeps nobody from work.
constexpr std::uint32_t kGapMax = 4;

bool allDeleted(Table& bills, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t r = from; r <= to; ++r) {
        bills.go(r);
        if (!bills.deleted()) return false;
    }
    return true;
}

// How many of recs, from i on, one run takes.
std::size_t runLength(Table& bills, const std::vector<std::uint32_t>& recs, std::size_t i) {
    std::size_t j = i + 1;
    for (; j < recs.size() && recs[j] - recs[i] < kRunMax; ++j) {
        const std::uint32_t gap = recs[j] - recs[j - 1] - 1;
        if (gap > kGapMax || (gap > 0 && !allDeleted(bills, recs[j - 1] + 1, recs[j] - 1))) break;
    }
    return j - i;
}

// Gives a bill's image the state the due rule gives it as it stands; false
// when it is deleted, not flagged, or says so already.
bool markImage(const Table& bills, std::string& image, Date today, long warnDays) {
    if (image[0] == '*') return false;
    const char* state = dueState(Date::fromDtos(bills.fieldBytes(image, "DUEDATE")), today, warnDays);
    if (!state) return false;
    if (says(bills.fieldBytes(image, "PAIDSTAT"), state)) return false;
    return bills.setField(image, "PAIDSTAT", Value(state));
}

// Record numbers of the found bills to change, ascending.
std::vector<std::uint32_t> toChange(const std::vector<DueBill>& due) {
    std::vector<std::uint32_t> out;
    for (const DueBill& b : due)
        if (b.changes) out.push_back(b.recno);
    std::sort(out.begin(), out.end());
    return out;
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
        if (state) found.push_back({t.orderKey(), {t.recno(), state, !says(t.str("PAIDSTAT"), state)}});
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
    if (!state || says(bills.str("PAIDSTAT"), state)) return state;
    if (VX7RECLOCK(bills)) {
        bills.put("PAIDSTAT", Value(state));
        bills.unlock();
    }
    return state;
}

void markDueBills(Table& bills, const std::vector<DueBill>& due, Date today, long warnDays) {
    const std::vector<std::uint32_t> recs = toChange(due);
    std::unordered_set<std::uint32_t> refused;
    for (std::size_t i = 0; i < recs.size();) {
        const std::size_t j = i + runLength(bills, recs, i);
        const std::uint32_t first = recs[i], n = recs[j - 1] - first + 1;
        const bool done = bills.changeRun(first, n, [&](std::uint32_t, std::string& image) {
            return markImage(bills, image, today, warnDays);
        });
        if (!done) refused.insert(recs.begin() + std::ptrdiff_t(i), recs.begin() + std::ptrdiff_t(j));
        i = j;
    }
    for (const DueBill& b : due)
        if (b.changes && refused.count(b.recno)) markDueBill(bills, b, today, warnDays);
}

}  // namespace dk
