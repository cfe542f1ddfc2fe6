// Work areas: each holds and owns one table, named by its letter; nothing is
// selected, so opening or closing one never touches another.
#include <gtest/gtest.h>

#include <stdexcept>

#include "store/tables.h"
#include "support/test_dbf_support.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

TEST(WorkAreas, HoldOneTableEach) {
    TempDir dir;
    makeFirmTable("ONE.DKT", {{"A"}});
    makeFirmTable("TWO.DKT", {{"B"}, {"C"}});
    WorkAreas& w = db();
    EXPECT_EQ(w.area('A'), nullptr);
    Table* one = w.use('a', "ONE.DKT", false);  // either case names the area
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(w.area('A'), one);
    EXPECT_EQ(one->alias(), "ONE");
    Table* two = w.use('A', "TWO.DKT", true);  // replaces ONE in the same area
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(w.area('A')->alias(), "TWO");

    EXPECT_EQ(w.use('B', "TWO.DKT", false), nullptr);  // A holds it exclusively
    EXPECT_EQ(w.area('B'), nullptr);
    ASSERT_NE(w.use('B', "ONE.DKT", false), nullptr);
    EXPECT_THROW(w.use('B', "NONE.DKT", false), TableError);
    EXPECT_EQ(w.area('B'), nullptr) << "the failed open closed what was there";
    EXPECT_EQ(w.area('A')->recCount(), 2u);

    w.close('A');
    EXPECT_EQ(w.area('A'), nullptr);
    ASSERT_NE(w.use('F', "TWO.DKT", true), nullptr) << "closing A let go of TWO";
    for (char bad : {'G', '@', 'g'}) EXPECT_THROW(w.area(bad), std::invalid_argument) << bad;
    w.closeAll();
    EXPECT_EQ(w.area('F'), nullptr);
}

}  // namespace
