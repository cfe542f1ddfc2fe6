// Code page 437 <-> Unicode.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace dk {
// Glyph of each byte (0-31 as their graphic glyphs, 255 as a blank).
char32_t cp437ToUnicode(std::uint8_t b);
// 0..255, or -1 when code page 437 has no such character.
int unicodeToCp437(char32_t c);
std::string cp437ToUtf8(std::string_view s);
// Characters code page 437 cannot hold are dropped, and so are the glyphs
// of the control bytes (1-31, 127): they never turn into control bytes.
std::string utf8ToCp437(std::string_view s);
// Text quoted from a file, made safe to show on any terminal: control bytes
// as ^@ .. ^_ and ^?, well-formed UTF-8 kept (but not its C1 controls), any
// other byte as \xNN. A crafted file cannot send the terminal a command.
std::string visibleText(std::string_view s);
// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isUtf8(std::string_view s);
// The one UTF-8 decoder. The length a sequence has by its first byte (2 to
// 4); 0 for a byte that cannot begin one (ASCII, a continuation byte, C0,
// C1, F5 to FF).
int utf8SequenceLength(std::uint8_t lead);
// Length of the well-formed sequence at s[i] (no overlong form, no
// surrogate, nothing past U+10FFFF), with c set to its character; 0 when the
// bytes there are not one, or not all there yet.
std::size_t decodeUtf8At(std::string_view s, std::size_t i, char32_t& c);
// Appends the UTF-8 form of c.
void appendUtf8(std::string& out, char32_t c);
// Letter case within code page 437: a letter the code page holds in both
// cases (the ASCII letters, Ç ü é ä å æ ö ñ σ φ and their partners) changes
// case; every other byte stays as it is.
std::uint8_t cp437Upper(std::uint8_t b);
std::uint8_t cp437Lower(std::uint8_t b);
// ASCII letters and the letters above 127 (accented, Greek, ƒ ª º ⁿ), either case.
bool cp437IsLetter(std::uint8_t b);
}  // namespace dk
