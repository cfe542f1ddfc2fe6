// Letter case in code page 437 checked against the C library's Unicode
// tables: a byte is raised exactly when its glyph has a capital that code
// page 437 also holds.
#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>

#include "core/cp437.h"

using namespace dk;

namespace {

struct Utf8Ctype {
    std::string old;
    bool ok;
    Utf8Ctype() : old(std::setlocale(LC_CTYPE, nullptr)), ok(std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {}
    ~Utf8Ctype() { std::setlocale(LC_CTYPE, old.c_str()); }
};

// The partner of b in the other case, as Unicode says, when code page 437 holds it.
std::uint8_t unicodePartner(std::uint8_t b, bool toCapital) {
    const char32_t g = cp437ToUnicode(b);
    if (b < 0x20 || b == 0x7F) return b;  // control glyphs have no case
    const char32_t p = char32_t(toCapital ? std::towupper(wint_t(g)) : std::towlower(wint_t(g)));
    const int back = unicodeToCp437(p);
    return p != g && back >= 0 ? std::uint8_t(back) : b;
}

}  // namespace

TEST(Cp437Case, EveryByteAgreesWithUnicode) {
    Utf8Ctype loc;
    if (!loc.ok) GTEST_SKIP() << "no C.UTF-8 locale";
    int raised = 0;
    for (int i = 0; i < 256; ++i) {
        const auto b = std::uint8_t(i);
        EXPECT_EQ(cp437Upper(b), unicodePartner(b, true)) << "byte " << i;
        EXPECT_EQ(cp437Lower(b), unicodePartner(b, false)) << "byte " << i;
        if (b >= 0x20 && b != 0x7F) {
            EXPECT_EQ(cp437IsLetter(b), std::iswalpha(wint_t(cp437ToUnicode(b))) != 0) << "byte " << i;
        }
        if (cp437Upper(b) != b) ++raised;
    }
    EXPECT_EQ(raised, 26 + 10);  // a-z and ç ü é ä å æ ö ñ σ φ
}
