#include <gtest/gtest.h>

#include "core/cp437.h"

using namespace dk;

namespace {

TEST(VisibleText, ControlBytesAndStrayBytesAreShownNotSent) {
    struct Case { std::string in; std::string out; } cases[] = {
        {"CARDS.DKT: missing", "CARDS.DKT: missing"},
        {"\x1B]0;title\x07", "^[]0;title^G"},
        {std::string("a\0b", 3), "a^@b"},
        {"\x7F\x1F", "^?^_"},
        {"caf\xC3\xA9 \xE2\x94\x80", "caf\xC3\xA9 \xE2\x94\x80"},  // UTF-8 stays
        {"\xC2\x9B" "31m", "\\xC2\\x9B31m"},                       // C1 CSI in UTF-8 form
        {"\x9B" "2J", "\\x9B2J"},                                  // C1 CSI as one byte
        {"\xE9t\xE9", "\\xE9t\\xE9"},                              // code page bytes, not UTF-8
        {"\xE2\x94", "\\xE2\\x94"},                                // cut sequence
    };
    for (const auto& c : cases) EXPECT_EQ(visibleText(c.in), c.out) << c.in;
}

}  // namespace
