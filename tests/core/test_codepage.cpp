// Code pages a table header may name, against code page 437.
#include <gtest/gtest.h>

#include "core/codepage.h"

using namespace dk;

namespace {

TEST(CodePages, LanguageDriverBytes) {
    const struct { std::uint8_t driver; CodePage cp; } cases[] = {
        {0x00, CodePage::Cp437}, {0x01, CodePage::Cp437}, {0x02, CodePage::Cp850}, {0x03, CodePage::Cp1252},
        {0x57, CodePage::Cp1252}, {0x64, CodePage::Cp852}, {0x65, CodePage::Cp866}, {0x7A, CodePage::Cp437},
    };
    for (const auto& c : cases) EXPECT_EQ(codePageOfDriver(c.driver), c.cp) << int(c.driver);
}

TEST(CodePages, ToAndFromCodePage437) {
    const struct { CodePage cp; std::string theirs, ours, utf8; } cases[] = {
        {CodePage::Cp1252, "J\xfcrgen", "J\x81rgen", "J\xc3\xbcrgen"},        // u umlaut
        {CodePage::Cp1252, "\xc9t\xe9", "\x90t\x82", "\xc3\x89t\xc3\xa9"},    // E and e acute
        {CodePage::Cp850, "\x9a\x81", "\x9a\x81", "\xc3\x9c\xc3\xbc"},        // the same bytes in both
        {CodePage::Cp852, "\xa6", "?", "\xc5\xbd"},                           // Z caron: not in 437
        {CodePage::Cp866, "\x80", "?", "\xd0\x90"},                           // Cyrillic A
        {CodePage::Cp437, "\x81", "\x81", "\xc3\xbc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(codePageName(c.cp) + (" " + c.theirs));
        EXPECT_EQ(toCp437(c.theirs, c.cp), c.ours);
        EXPECT_EQ(codePageToUtf8(c.theirs, c.cp), c.utf8);
        if (c.ours.find('?') == std::string::npos) {
            EXPECT_EQ(fromCp437(c.ours, c.cp), c.theirs);
        }
    }
    // What the other side lacks becomes '?', never another letter; ASCII and
    // the length stay; an undefined byte of 1252 is U+FFFD in UTF-8.
    EXPECT_EQ(fromCp437("\xc4\xb3 x", CodePage::Cp1252), "?? x");
    EXPECT_EQ(toCp437("\x80 A", CodePage::Cp1252), "? A");  // the euro sign
    EXPECT_EQ(codePageToUtf8("\x80\x81", CodePage::Cp1252), "\xe2\x82\xac\xef\xbf\xbd");
}

}  // namespace
