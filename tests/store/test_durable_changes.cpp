// Every change a station reports done is on the disk when it is reported:
// the table file is synced after the change was written and before the
// record's lock is given back. An append syncs its record before it writes
// the count that shows it, so a power cut leaves the old count or the whole
// new record, never a count that runs ahead of the file.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbf/table.h"
#include "os/durable.h"
#include "store/operations.h"
#include "store/tables.h"
#include "support/tables.h"
#include "support/temp_dir.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

// Each bill starts as BALANCE DUE with AMOUNT stored as a number, so every change case has three
// ordinary records to work on.
Row bill(const char* firm, const char* account, Money amount) {
    return {{"CREDITFIRM", Value(firm)}, {"ACCOUNT", Value(account)}, {"AMOUNT", Value::num(amount)},
            {"STATUS", Value("BALANCE DUE")}};
}

// Throws instead of returning null, so a table that cannot be opened fails the case loudly; the
// main index is set so changes go through it as a station's would.
std::unique_ptr<Table> openBills() {
    bool busy = false;
    auto t = Table::open(billsTable().file, false, busy);
    if (!t) throw std::runtime_error("bills busy");
    t->setIndex(billsTable().mainIndex);
    return t;
}

// The bills file as it stood at each sync made while fn ran.
std::vector<std::string> filesAtSyncs(const std::function<void()>& fn) {
    // Each sync copies the whole bills file at that moment; the int the observer receives is
    // ignored.
    std::vector<std::string> seen;
    observeSyncs([&](int) { seen.push_back(slurp(billsTable().file)); });
    // The observer is cleared on both paths because its lambda refers to the local vector, which
    // is gone once this function returns or throws.
    try {
        fn();
    } catch (...) {
        observeSyncs({});
        throw;
    }
    observeSyncs({});
    return seen;
}

std::uint32_t countIn(const std::string& file) {
    // The record count is read from header octets 4 and 5, low octet first: octets 3 and 0 give 3.
    // Only these two octets are read, which is enough for these small tables.
    return std::uint32_t(std::uint8_t(file[4])) | std::uint32_t(std::uint8_t(file[5])) << 8;
}

struct ChangeCase {
    const char* name;
    std::function<void(Table&)> change;
};

// Moves to record r and returns its image with AMOUNT set to amount, for a store operation to
// write; record r stays current.
std::string withAmount(Table& t, std::uint32_t r, Money amount) {
    t.go(r);
    std::string image = t.image();
    t.setField(image, "AMOUNT", Value::num(amount));
    return image;
}

// An ASSERT inside these lambdas only returns from the lambda, so the test itself checks afterward
// that the file changed and that a sync followed the last write.
const ChangeCase kChanges[] = {
    {"deletion", [](Table& t) { ASSERT_TRUE(store::deleteRecord(t, 2).ok()); }},
    {"edit of a field no index holds",
     [](Table& t) {
         t.go(2);
         // The image is read before withAmount builds the changed one, so changeFields gets the
         // old and the new image of record 2 with the one field that differs.
         const std::string before = t.image();
         ASSERT_TRUE(store::changeFields(t, 2, before, withAmount(t, 2, 4321), {"AMOUNT"}).ok());
     }},
    {"whole record changed",
     [](Table& t) {
         t.go(3);
         ASSERT_TRUE(store::changeRecord(t, 3, t.image(), withAmount(t, 3, 99)).ok());
     }},
    {"run of late-payment marks",
     [](Table& t) {
         // The callback sets PAIDSTAT in each record image the run hands it; its result tells
         // changeRun whether that field was set.
         ASSERT_TRUE(t.changeRun(1, 3, [&](std::uint32_t, std::string& image) {
             return t.setField(image, "PAIDSTAT", Value("LATE"));
         }));
     }},
    {"field put under the record's lock",
     [](Table& t) {
         t.go(1);
         // put is used only under the record's lock; the change counts as reported when unlock
         // gives the lock back, so the sync has to come before it.
         ASSERT_TRUE(t.rlock());
         ASSERT_TRUE(t.put("NOTES", Value("CALLED THEM")));
         t.unlock();
     }},
    {"record added whole", [](Table& t) { ASSERT_TRUE(store::addRecord(t, withAmount(t, 1, 7)).ok()); }},
    {"blank record added and filled",
     [](Table& t) {
         // The blank record is appended, then filled under the lock append leaves held; the final
         // unlock is where the change is reported.
         ASSERT_TRUE(t.append());
         ASSERT_TRUE(t.put("AMOUNT", Value::num(55)));
         t.unlock();
     }},
};

}  // namespace

TEST(DurableChanges, EveryReportedChangeIsSyncedBeforeItReturns) {
    for (const ChangeCase& c : kChanges) {
        SCOPED_TRACE(c.name);
        // A fresh directory and three-bill table for each case keep one case's writes out of the
        // next one's snapshots.
        TempDir dir;
        makeTable(billsTable(), {bill("AA GAS", "1", 100), bill("BB POWER", "2", 200), bill("CC WATER", "3", 300)});
        auto t = openBills();
        const std::string before = slurp(billsTable().file);
        const std::vector<std::string> synced = filesAtSyncs([&] { c.change(*t); });
        const std::string after = slurp(billsTable().file);
        ASSERT_NE(after, before);
        ASSERT_FALSE(synced.empty()) << "no sync: a power cut undoes the change";
        // If any write followed the last sync, the final file would differ from that snapshot.
        EXPECT_EQ(synced.back(), after) << "written after the last sync";
    }
}

TEST(DurableChanges, AnAppendSyncsItsRecordBeforeTheCountThatShowsIt) {
    // Both ways of appending are held to the same order: record first, count after.
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "record added whole" : "blank record added");
        TempDir dir;
        makeTable(billsTable(), {bill("AA GAS", "1", 100), bill("BB POWER", "2", 200)});
        auto t = openBills();
        const std::string image = withAmount(*t, 1, 7);
        const std::vector<std::string> synced = filesAtSyncs([&] {
            if (whole) {
                ASSERT_TRUE(store::addRecord(*t, image).ok());
            } else {
                ASSERT_TRUE(t->append());
                t->unlock();
            }
        });
        // One sync for the record and at least one more for the raised count.
        ASSERT_GE(synced.size(), 2u);
        const std::size_t recLen = image.size();
        // The file ends in one octet after the records, so the third record starts recLen plus one
        // octets before the end.
        const std::size_t third = slurp(billsTable().file).size() - 1 - recLen;  // where record 3 starts
        // At the first sync the header must still say 2 while record 3 is already in the file.
        EXPECT_EQ(countIn(synced.front()), 2u) << "the count was raised before the record lasted";
        EXPECT_EQ(synced.front().substr(third, recLen), whole ? image : t->blankImage());
        EXPECT_EQ(countIn(synced.back()), 3u);
    }
}

TEST(DurableChanges, ACountAheadOfTheRecordsIsLoweredByTheNextOpening) {
    TempDir dir;
    makeTable(billsTable(), {bill("AA GAS", "1", 100), bill("BB POWER", "2", 200)});
    std::string file = slurp(billsTable().file);
    // Octet 4 is the low octet of the count: 3 with two records on disk is the state a cut between
    // the two writes would leave.
    file[4] = 3;  // the header reached the disk, the third record did not
    spit(billsTable().file, file);
    auto t = openBills();
    // Opening must both report 2 and write the lowered count back to the file.
    EXPECT_EQ(countIn(slurp(billsTable().file)), 2u);
    EXPECT_EQ(t->recCount(), 2u);
}
