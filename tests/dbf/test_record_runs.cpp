// Changing a run of records under one lock: another station's lock on any
// record of the run refuses all of it and nothing is written; a key changed
// in a run reaches every station's index order as a single change would.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbf/table.h"
#include "store/tables.h"
#include "support/other_station.h"
#include "support/tables.h"
#include "support/temp_dir.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

const char* const kFirms[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT"};

void makeFirms() {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < std::size(kFirms); ++i)
        rows.push_back({{"CREDITFIRM", Value(kFirms[i])}, {"BALANCE", Value::num(Money(i + 1) * 100)}});
    makeTable(firmsTable(), rows);
}

std::unique_ptr<Table> openFirms() {
    bool busy = false;
    auto t = Table::open(firmsTable().file, false, busy);
    if (!t) throw std::runtime_error("firms busy");
    t->setIndex(firmsTable().mainIndex);
    return t;
}

// Sets BALANCE of every record in the run to its record number.
bool balanceIsRecno(const Table& t, std::uint32_t r, std::string& image) {
    return t.setField(image, "BALANCE", Value::num(Money(r)));
}

std::vector<std::pair<std::string, Money>> walk(Table& t) {
    std::vector<std::pair<std::string, Money>> out;
    for (t.goTop(); !t.eof(); t.skip(1)) out.emplace_back(trimRight(t.str("CREDITFIRM")), t.num("BALANCE"));
    return out;
}

}  // namespace

TEST(RecordRuns, ARecordHeldAnywhereRefusesTheWholeRunAndWritesNothing) {
    for (const bool here : {false, true}) {
        SCOPED_TRACE(here ? "held by this station" : "held by another station");
        TempDir dir;
        makeFirms();
        const std::string before = slurp(firmsTable().file);
        auto t = openFirms();
        std::unique_ptr<OtherStation> other;
        if (here) {
            t->go(3);
            ASSERT_TRUE(t->rlock());
        } else {
            other = std::make_unique<OtherStation>(firmsTable().file, Hold{.record = 3});
            ASSERT_TRUE(other->ready());
        }
        int called = 0;
        EXPECT_FALSE(t->changeRun(2, 3, [&](std::uint32_t r, std::string& image) {
            ++called;
            return balanceIsRecno(*t, r, image);
        }));
        EXPECT_EQ(called, 0);
        EXPECT_EQ(slurp(firmsTable().file), before);
        // Refused runs leave no lock behind; a lock held here stays held.
        OtherStation probe2(firmsTable().file, Hold{.record = 2});
        EXPECT_TRUE(probe2.ready());
        if (here) {
            OtherStation probe3(firmsTable().file, Hold{.record = 3});
            EXPECT_FALSE(probe3.ready());
            t->unlock();
        } else {
            other->release();
        }
        probe2.release();
        ASSERT_TRUE(t->changeRun(2, 3, [&](std::uint32_t r, std::string& image) {
            return balanceIsRecno(*t, r, image);
        }));
        auto fresh = openFirms();
        for (std::uint32_t r = 1; r <= 6; ++r) {
            fresh->go(r);
            EXPECT_EQ(fresh->num("BALANCE"), r >= 2 && r <= 4 ? Money(r) : Money(r) * 100) << r;
        }
        // After the run every one of its locks is free again.
        OtherStation after(firmsTable().file, Hold{.record = 4});
        EXPECT_TRUE(after.ready());
    }
}

// Records 2..5: 2 and 4 get new firm names (keys), 3 a new balance, 5 stays.
// A station that had the index open before, and one opening it after, both
// walk the new order.
TEST(RecordRuns, KeysChangedInARunReachEveryStationsOrder) {
    TempDir dir;
    makeFirms();
    auto watcher = openFirms();
    ASSERT_EQ(walk(*watcher).size(), 6u);
    auto t = openFirms();
    ASSERT_TRUE(t->changeRun(2, 4, [&](std::uint32_t r, std::string& image) {
        if (r == 2) return t->setField(image, "CREDITFIRM", Value("ZULU"));
        if (r == 4) return t->setField(image, "CREDITFIRM", Value("AARDVARK"));
        if (r == 3) return t->setField(image, "BALANCE", Value::num(999));
        return false;
    }));
    const std::vector<std::pair<std::string, Money>> want = {
        {"AARDVARK", 400}, {"ALPHA", 100}, {"CHARLIE", 999}, {"ECHO", 500}, {"FOXTROT", 600}, {"ZULU", 200}};
    EXPECT_EQ(walk(*watcher), want);
    auto fresh = openFirms();
    EXPECT_EQ(walk(*fresh), want);
    EXPECT_EQ(walk(*t), want);
}
