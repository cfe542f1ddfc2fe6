/*
 * Converts between code page 437 bytes and Unicode, decodes and encodes UTF-8, and renders any
 * bytes as terminal-safe text. Byte to Unicode reads kGlyph directly. The reverse searches a
 * sorted table built once from kGlyph and kAlias. decodeUtf8At is the one validating decoder:
 * isUtf8, utf8ToCp437 and visibleText step through text with it. Case changes and letter tests
 * work on bytes alone, from the ASCII ranges and kCasePairs.
 */
#include "core/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace dk {

namespace {

// Glyph of every byte. 0 and 255 show as blanks; 1-31 and 127 as the glyphs
// the PC display draws for them.
constexpr std::array<char32_t, 256> kGlyph = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U' ',
};

// Characters typed in a form the table does not hold, and what they mean.
constexpr std::pair<char32_t, int> kAlias[] = {
    {U'\u00A0', 255},  // no-break space: the byte 255
    {U'β', 225}, {U'μ', 230}, {U'Ω', 234}, {U'ϕ', 237}, {U'∈', 238}, {U'€', -1},
};

// Small and capital forms of the letters above 127 that have both.
constexpr std::pair<std::uint8_t, std::uint8_t> kCasePairs[] = {
    {0x87, 0x80},  // ç Ç
    {0x81, 0x9A},  // ü Ü
    {0x82, 0x90},  // é É
    {0x84, 0x8E},  // ä Ä
    {0x86, 0x8F},  // å Å
    {0x91, 0x92},  // æ Æ
    {0x94, 0x99},  // ö Ö
    {0xA4, 0xA5},  // ñ Ñ
    {0xE5, 0xE4},  // σ Σ
    {0xED, 0xE8},  // φ Φ
};

// Sorted (character, byte) pairs for unicodeToCp437. map has room for every byte and every alias,
// and n counts the pairs filled. Bytes 0 and 255 are left out because their glyph is the blank,
// which belongs to byte 32. Aliases marked -1 are never stored.
struct Reverse {
    std::array<std::pair<char32_t, int>, 256 + std::size(kAlias)> map{};
    std::size_t n = 0;
    Reverse() {
        for (int b = 255; b >= 0; --b) {
            if (b == 0 || b == 255) continue;  // their glyph is the plain blank
            map[n++] = {kGlyph[std::size_t(b)], b};
        }
        for (auto a : kAlias)
            if (a.second >= 0) map[n++] = a;
        std::sort(map.begin(), map.begin() + long(n));
    }
};

// Built on first use and shared by later calls; a function-local static is initialised once.
const Reverse& reverse() {
    static const Reverse r;
    return r;
}


}  // namespace

char32_t cp437ToUnicode(std::uint8_t b) { return kGlyph[b]; }

int unicodeToCp437(char32_t c) {
    // ASCII code points return themselves without the table, so U+0001 gives 1, and the glyph ☺ is
    // found in the table and also gives 1.
    if (c < 0x80) return int(c);
    const Reverse& r = reverse();
    auto end = r.map.begin() + long(r.n);
    // (c, -1) sorts before every stored pair with character c, since every stored byte is at least
    // 1, so lower_bound lands on the first of them. The € alias was never stored and gives -1.
    auto it = std::lower_bound(r.map.begin(), end, std::pair<char32_t, int>{c, -1});
    return (it != end && it->first == c) ? it->second : -1;
}

int utf8SequenceLength(std::uint8_t lead) {
    // C0 and C1 are left out: as leads they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

std::size_t decodeUtf8At(std::string_view s, std::size_t i, char32_t& c) {
    if (i >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i]);
    const int len = utf8SequenceLength(b);
    if (len == 0 || i + std::size_t(len) > s.size()) return 0;
    // The lead keeps 5, 4 or 3 payload bits and each continuation adds 6. For é, C3 A9: 0x03 << 6
    // | 0x29 = 0xE9.
    char32_t v = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (int k = 1; k < len; ++k) {
        const auto n = static_cast<unsigned char>(s[i + std::size_t(k)]);
        if ((n & 0xC0) != 0x80) return 0;
        v = (v << 6) | (n & 0x3F);
    }
    // Rejects overlong three- and four-byte forms, values past U+10FFFF and surrogates. c is
    // written only on success.
    if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    c = v;
    return std::size_t(len);
}

bool isUtf8(std::string_view s) {
    // Any non-ASCII byte must start a whole sequence, so a lone continuation byte fails. An empty
    // text is well-formed.
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t c;
        const std::size_t len = decodeUtf8At(s, i, c);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::uint8_t cp437Upper(std::uint8_t b) {
    if (b >= 'a' && b <= 'z') return std::uint8_t(b - 'a' + 'A');
    // Only bytes listed in kCasePairs change above 127; ÿ has no capital in the code page and
    // stays as it is.
    for (auto [small, capital] : kCasePairs)
        if (b == small) return capital;
    return b;
}

std::uint8_t cp437Lower(std::uint8_t b) {
    if (b >= 'A' && b <= 'Z') return std::uint8_t(b - 'A' + 'a');
    for (auto [small, capital] : kCasePairs)
        if (b == capital) return small;
    return b;
}

// ¢ £ ¥ ₧ (0x9B-0x9E), ∞ (0xEC) and ∩ (0xEF) lie between these ranges and are not letters.
bool cp437IsLetter(std::uint8_t b) {
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) return true;
    // Accented Latin letters, ƒ, the ordinals ª º, the Greek letters, ⁿ.
    return (b >= 0x80 && b <= 0x9A) || b == 0x9F || (b >= 0xA0 && b <= 0xA7) ||
           (b >= 0xE0 && b <= 0xEB) || b == 0xED || b == 0xEE || b == 0xFC;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

std::string cp437ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) appendUtf8(out, kGlyph[static_cast<unsigned char>(ch)]);
    return out;
}

std::string utf8ToCp437(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // ASCII bytes, control bytes included, are copied unchanged. Only decoded characters go
    // through unicodeToCp437.
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(char(b));
            ++i;
            continue;
        }
        char32_t c;
        const std::size_t len = decodeUtf8At(s, i, c);
        if (len == 0) {  // a broken sequence: drop its first byte and go on
            ++i;
            continue;
        }
        i += len;
        const int code = unicodeToCp437(c);
        // Keeping codes of 0x80 and up drops unmapped characters (-1) and glyphs that map back to
        // 1-31 or 127, such as ⌂. The decoder never yields a character below 0x80. Example: é
        // gives 0x82.
        if (code >= 0x80) out.push_back(char(code));
    }
    return out;
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i] that is not a C1
// control; 0 when there is none.
std::size_t printableUtf8At(std::string_view s, std::size_t i) {
    // The first length that reads as well-formed is the sequence's own: a shorter try fails while
    // the lead needs more bytes. A lead with too few bytes left matches none.
    for (std::size_t len = 2; len <= 4 && i + len <= s.size(); ++len) {
        const std::string_view seq = s.substr(i, len);
        if (!isUtf8(seq)) continue;
        // C2 80 to C2 9F encode the C1 controls U+0080-U+009F. They fall through to \x escapes,
        // one byte at a time.
        const bool c1 = len == 2 && std::uint8_t(seq[0]) == 0xC2 && std::uint8_t(seq[1]) < 0xA0;
        return c1 ? 0 : len;
    }
    return 0;
}

}  // namespace

std::string visibleText(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = std::uint8_t(s[i]);
        // Example: 0x01 becomes ^A, 0x1B becomes ^[ and 0x00 becomes ^@.
        if (b < 0x20 || b == 0x7F) {
            out += '^';
            out += b == 0x7F ? '?' : char(b + 0x40);
            ++i;
        } else if (b < 0x80) {
            out += char(b);
            ++i;
        } else if (const std::size_t n = printableUtf8At(s, i)) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            // A byte that starts no printable sequence, such as FF or a lone continuation byte,
            // becomes \xFF. The byte after it is looked at afresh.
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
            ++i;
        }
    }
    return out;
}

}  // namespace dk
