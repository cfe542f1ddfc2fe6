// The index order invariant the Debug build checks after every change of an
// index: one entry per covered record, sorted by key and record number.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dbf/srt.h"

using dk::dbf::KeyStore;
using dk::dbf::orderFault;

namespace {

KeyStore storeOf(const std::string& keys, std::size_t len) {
    KeyStore k;
    k.reset(len);
    const auto n = std::uint32_t(keys.size() / len);
    k.grow(n);
    for (std::uint32_t r = 1; r <= n; ++r) keys.copy(k.at(r), len, (r - 1) * len);
    return k;
}

TEST(IndexInvariant, EachKindOfBrokenOrderIsNamed) {
    // Keys of records 1..4, two letters each: B, A, B, C.
    const KeyStore keys = storeOf("B A B C ", 2);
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

// Keys written while the store grows record by record and block by block
// stay where they were written, whatever size it was first grown to.
TEST(IndexInvariant, KeysSurviveGrowthAcrossBlocks) {
    const std::uint32_t perBlock = 1u << KeyStore::kBlockShift;
    const auto keyOf = [](std::uint32_t r) {
        std::string s = std::to_string(r * 2654435761u % 9999991u);
        s.resize(7, '.');
        return s;
    };
    for (std::uint32_t firstSize : {1u, perBlock + 3}) {
        SCOPED_TRACE(firstSize);
        KeyStore k;
        k.reset(7);
        for (std::uint32_t n : {firstSize, firstSize + 1, 2 * perBlock - 1, 2 * perBlock, 2 * perBlock + 1,
                                5 * perBlock + 5}) {
            const std::uint32_t from = k.size() + 1;
            k.grow(n);
            ASSERT_EQ(k.size(), n);
            for (std::uint32_t r = from; r <= n; ++r) keyOf(r).copy(k.at(r), 7);
        }
        k.grow(2);  // never shrinks
        ASSERT_EQ(k.size(), 5 * perBlock + 5);
        for (std::uint32_t r = 1; r <= k.size(); ++r) ASSERT_EQ(std::string(k.at(r), 7), keyOf(r)) << r;
        KeyStore other;
        other.swap(k);
        EXPECT_EQ(other.size(), 5 * perBlock + 5);
        EXPECT_EQ(k.size(), 0u);
        EXPECT_EQ(std::string(other.at(perBlock + 4), 7), keyOf(perBlock + 4));
    }
}

}  // namespace
