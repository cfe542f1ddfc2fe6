// The single-byte code pages a dBASE table's header may name (byte 29, the
// language driver), and conversion between them and code page 437, the
// program's own (every text in memory and every screen cell is in it).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dk {

enum class CodePage { Cp437, Cp850, Cp852, Cp866, Cp1252 };

// The code page a language driver byte stands for: 0x02 850, 0x03 and 0x57
// Windows 1252, 0x64 852, 0x65 866; 0x01, none (0) and any other 437.
CodePage codePageOfDriver(std::uint8_t driver);
const char* codePageName(CodePage cp);  // "cp1252"

// Bytes of cp as code page 437 bytes; ASCII stays as it is, a character
// code page 437 lacks becomes '?'. Length is kept.
std::string toCp437(std::string_view s, CodePage cp);
// Code page 437 bytes as bytes of cp, the same way.
std::string fromCp437(std::string_view s, CodePage cp);
// Bytes of cp in UTF-8; ASCII (control bytes too) stays as it is, a byte
// the code page leaves undefined becomes U+FFFD.
std::string codePageToUtf8(std::string_view s, CodePage cp);

// The upper half (bytes 0x80-0xFF) of a single-byte character set the C
// library can convert (iconv's name: "ISO-8859-1", "IBM850" ...) as
// Unicode, 0 where the set leaves a byte undefined; nothing when there is
// no converter for it.
using UpperHalf = std::array<char32_t, 128>;
std::optional<UpperHalf> upperHalfOfCharset(const char* charset);

}  // namespace dk
