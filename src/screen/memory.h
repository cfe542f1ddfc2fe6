// Screen memory primitives: saved rectangles and their handles, window moves,
// recolouring, joined vertical lines, colour strings, video class, Alt codes,
// make-directory.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace dk {

// A number or a text argument; monostate is absent.
using NumOrText = std::variant<std::monostate, long, std::string>;

long C_WSAVE(int top, int left, int bottom, int right);  // handle, 0 when out of memory
void C_WRESTORE(long handle, bool release = true);
long C_WMOVE(long handle, int newTop, int newLeft);
// row/col: a number is an offset from the region's top/left, a text means centre.
void C_WSAY(long handle, const NumOrText& row, const NumOrText& col, const std::string& text,
            const NumOrText& colour = {});
// With fewer than five arguments given (any of them monostate among the first
// five counts as "not given" only for bottom/right/colour as the rules say).
void C_SETATTR(const NumOrText& top, const NumOrText& left, const NumOrText& bottom,
               const NumOrText& right, const NumOrText& colour);
// Returns -1 when called without arguments (column absent).
int C_VLINE(const NumOrText& column = {}, const NumOrText& top = {}, const NumOrText& bottom = {},
            const NumOrText& style = {});
std::uint8_t C_CLRATTR(const std::string& colour);
int C_GETVIDEO();
int C_ALT(const std::string& letter);
bool C_MKDIR(const std::string& path);

}  // namespace dk
