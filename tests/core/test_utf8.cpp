// The one UTF-8 decoder under the code page conversion, the well-formedness
// test and the key parser.
#include <gtest/gtest.h>

#include <string>

#include "core/cp437.h"

using namespace dk;

namespace {

TEST(Utf8, DecodesOnlyWellFormedSequences) {
    struct Case { std::string bytes; std::size_t len; char32_t c; } cases[] = {
        {"\xC3\xA9", 2, U'\u00E9'},          // é
        {"\xE2\x95\x94x", 3, U'\u2554'},     // ╔, then more text
        {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
        {"\xC0\xAF", 0, 0},                  // overlong "/"
        {"\xE0\x80\xAF", 0, 0},              // overlong "/"
        {"\xED\xA0\x80", 0, 0},              // surrogate
        {"\xF4\x90\x80\x80", 0, 0},          // past U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0},          // no lead byte
        {"\x80", 0, 0},                      // continuation byte alone
        {"\xE2\x95", 0, 0},                  // not all there yet
        {"\xE2\x41\x94", 0, 0},              // broken by ASCII
    };
    for (const auto& k : cases) {
        char32_t c = 0;
        EXPECT_EQ(decodeUtf8At(k.bytes, 0, c), k.len) << testing::PrintToString(k.bytes);
        if (k.len > 0) {
            EXPECT_EQ(c, k.c);
        }
        EXPECT_EQ(isUtf8(k.bytes.substr(0, k.len == 0 ? k.bytes.size() : k.len)), k.len > 0);
    }
    EXPECT_EQ(utf8SequenceLength(0xC1), 0);
    EXPECT_EQ(utf8SequenceLength(0xC2), 2);
    EXPECT_EQ(utf8SequenceLength(0xEF), 3);
    EXPECT_EQ(utf8SequenceLength(0xF4), 4);
}

TEST(Utf8, BrokenBytesAreDroppedOneByOneAndTheRestConverted) {
    EXPECT_EQ(utf8ToCp437("a\xC0\xAF" "b"), "ab");
    EXPECT_EQ(utf8ToCp437("\xE2\x95" "x\xC3\xA9"), "x\x82");  // cut ╔, then é
    EXPECT_EQ(utf8ToCp437("\xED\xA0\x80z"), "z");
}

}  // namespace
