// The index order invariant the Debug build checks after every change of an
// index: one entry per covered record, sorted by key and record number.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dbf/srt.h"

using dk::dbf::orderFault;

namespace {

TEST(IndexInvariant, EachKindOfBrokenOrderIsNamed) {
    // Keys of records 1..4, two letters each: B, A, B, C.
    const std::string keys = "B A B C ";
    struct Case { std::vector<std::uint32_t> order; std::uint32_t covered; std::string fault; } cases[] = {
        {{2, 1, 3, 4}, 4, ""},
        {{}, 0, ""},
        {{2, 3, 1, 4}, 4, "order not sorted by key and record number"},  // equal keys, 3 before 1
        {{1, 2, 3, 4}, 4, "order not sorted by key and record number"},  // B before A
        {{2, 1, 3}, 4, "order does not hold one entry per covered record"},
        {{2, 1, 1, 4}, 4, "order holds a record twice or one not covered"},
        {{2, 1, 3, 5}, 4, "order holds a record twice or one not covered"},
        {{0, 2, 1, 3}, 4, "order holds a record twice or one not covered"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orderFault(c.order, keys, 2, c.covered), c.fault) << ::testing::PrintToString(c.order);
}

}  // namespace
