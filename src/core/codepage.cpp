/*
 * Converts text between the supported single-byte code pages and code page 437. Each page gets a
 * table of its 128 upper bytes as Unicode, and matching those Unicode values gives byte-to-byte
 * maps. Code page 437's table comes from cp437ToUnicode, the others from iconv through
 * upperHalfOfCharset. upperHalf builds all five tables once, in a function-local static, on first
 * use. toCp437 and fromCp437 each build and keep five derived maps the same way, and
 * codePageToUtf8 reads the tables directly.
 */
#include "core/codepage.h"

#include <iconv.h>

#include <array>

#include "core/cp437.h"

namespace dk {

namespace {

const char* iconvName(CodePage cp) {
    switch (cp) {
    case CodePage::Cp437: return "IBM437";
    case CodePage::Cp850: return "IBM850";
    case CodePage::Cp852: return "IBM852";
    case CodePage::Cp866: return "IBM866";
    case CodePage::Cp1252: return "CP1252";
    }
    return "IBM437";
}

// The upper half of a code page, taken once from the C library's converters.
UpperHalf readUpperHalf(CodePage cp) {
    if (cp == CodePage::Cp437) {
        UpperHalf half{};
        for (int b = 0; b < 128; ++b) half[std::size_t(b)] = cp437ToUnicode(std::uint8_t(b + 128));
        return half;
    }
    return upperHalfOfCharset(iconvName(cp)).value_or(UpperHalf{});  // no converter: every upper byte unknown
}

const UpperHalf& upperHalf(CodePage cp) {
    static const std::array<UpperHalf, 5> halves = {readUpperHalf(CodePage::Cp437), readUpperHalf(CodePage::Cp850),
                                                    readUpperHalf(CodePage::Cp852), readUpperHalf(CodePage::Cp866),
                                                    readUpperHalf(CodePage::Cp1252)};
    // Indexing by the enum's value depends on the initializer listing the pages in the enum's
    // declaration order, Cp437 through Cp1252.
    return halves[std::size_t(cp)];
}

// A byte of `from` as a byte of `to`, through Unicode.
using ByteMap = std::array<char, 256>;

ByteMap makeMap(const UpperHalf& from, const UpperHalf& to) {
    ByteMap m{};
    for (int b = 0; b < 256; ++b) m[std::size_t(b)] = b < 128 ? char(b) : '?';
    // Bytes below 128 map to themselves, and each upper byte starts as '?'. It is replaced only
    // when some upper byte of the target decodes to the same nonzero code point, and the lowest
    // such byte wins; skipping zero keeps two undefined bytes from matching each other.
    for (int b = 0; b < 128; ++b)
        for (int c = 0; c < 128; ++c)
            if (from[std::size_t(b)] != 0 && from[std::size_t(b)] == to[std::size_t(c)]) {
                m[std::size_t(b + 128)] = char(c + 128);
                break;
            }
    return m;
}

std::string mapped(std::string_view s, const ByteMap& m) {
    std::string out(s.size(), ' ');
    for (std::size_t i = 0; i < s.size(); ++i) out[i] = m[std::uint8_t(s[i])];
    return out;
}

}  // namespace

std::optional<UpperHalf> upperHalfOfCharset(const char* charset) {
    iconv_t cd = iconv_open("UTF-32LE", charset);
    if (cd == iconv_t(-1)) return std::nullopt;
    UpperHalf half{};
    for (int b = 0; b < 128; ++b) {
        char in = char(b + 128);
        unsigned char out[4] = {};
        char* ip = &in;
        char* op = reinterpret_cast<char*>(out);
        std::size_t il = 1, ol = sizeof out;
        // Resetting the conversion state before each byte keeps a failed byte from affecting the
        // next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // A byte is recorded only when it converts completely and fills all four output bytes, one
        // little-endian UTF-32 unit; otherwise its entry stays 0, which means undefined.
        if (iconv(cd, &ip, &il, &op, &ol) != std::size_t(-1) && ol == 0)
            half[std::size_t(b)] = char32_t(out[0] | out[1] << 8 | out[2] << 16 | char32_t(out[3]) << 24);
    }
    iconv_close(cd);
    return half;
}

CodePage codePageOfDriver(std::uint8_t driver) {
    switch (driver) {
    case 0x02: return CodePage::Cp850;
    case 0x03:
    case 0x57: return CodePage::Cp1252;
    case 0x64: return CodePage::Cp852;
    case 0x65: return CodePage::Cp866;
    default: return CodePage::Cp437;
    }
}

const char* codePageName(CodePage cp) {
    switch (cp) {
    case CodePage::Cp437: return "cp437";
    case CodePage::Cp850: return "cp850";
    case CodePage::Cp852: return "cp852";
    case CodePage::Cp866: return "cp866";
    case CodePage::Cp1252: return "cp1252";
    }
    return "cp437";
}

std::string toCp437(std::string_view s, CodePage cp) {
    if (cp == CodePage::Cp437) return std::string(s);
    static const std::array<ByteMap, 5> maps = [] {
        std::array<ByteMap, 5> a{};
        // The Cp437 slot is built too, but the early return above means it is never read.
        for (int i = 0; i < 5; ++i) a[std::size_t(i)] = makeMap(upperHalf(CodePage(i)), upperHalf(CodePage::Cp437));
        return a;
    }();
    return mapped(s, maps[std::size_t(cp)]);
}

std::string fromCp437(std::string_view s, CodePage cp) {
    if (cp == CodePage::Cp437) return std::string(s);
    static const std::array<ByteMap, 5> maps = [] {
        std::array<ByteMap, 5> a{};
        for (int i = 0; i < 5; ++i) a[std::size_t(i)] = makeMap(upperHalf(CodePage::Cp437), upperHalf(CodePage(i)));
        return a;
    }();
    return mapped(s, maps[std::size_t(cp)]);
}

std::string codePageToUtf8(std::string_view s, CodePage cp) {
    const UpperHalf& half = upperHalf(cp);
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        const std::uint8_t b = std::uint8_t(ch);
        // An upper byte indexes the table at b - 128, so 0x80 reads entry 0 and 0xFF reads entry
        // 127.
        if (b < 128) out += ch;
        else appendUtf8(out, half[b - 128] ? half[b - 128] : char32_t(0xFFFD));
    }
    return out;
}

}  // namespace dk
