// Screen memory primitives: saved rectangles and their handles, window moves,
// recolouring, joined vertical lines, colour strings, video class, Alt codes,
// make-directory. They work directly on the console's cell buffer.
#pragma once
#include <cstdint>
#include <string>
#include <variant>

namespace dk {

// A number or a text argument; monostate is an argument left out.
using NumOrText = std::variant<std::monostate, long, std::string>;

// Saves the cells of the rectangle; returns its handle, 0 when memory ran out
// (or the rectangle is not on the screen).
long C_WSAVE(int top, int left, int bottom, int right);
// Puts the saved cells back; release false keeps the region for another restore.
// Handle 0 or a released handle does nothing; one never handed out is a
// caller's fault (Debug builds stop there).
void C_WRESTORE(long handle, bool release = true);
// Moves the window shown over the region's saved background to newTop/newLeft;
// returns the new region's handle (0 for a bad handle, the old handle when the
// new rectangle would leave the screen: nothing moves then).
long C_WMOVE(long handle, int newTop, int newLeft);
// row/col: a number is an offset from the region's top/left, a text means
// centre, absent is 0. colour: a text colour string, a number an attribute;
// absent (or attribute 0) keeps the cells' attributes.
void C_WSAY(long handle, const NumOrText& row, const NumOrText& col, const std::string& text,
            const NumOrText& colour = {});
// Recolours top..bottom, left..right keeping the characters. A bottom/right
// that is not a number is taken equal to top/left; top/left that are not
// numbers count as 0. colour absent: the call does nothing (fewer than five
// arguments).
void C_SETATTR(const NumOrText& top, const NumOrText& left, const NumOrText& bottom,
               const NumOrText& right, const NumOrText& colour);
// Vertical line joining the box lines it crosses. Arguments that are not
// numbers take their defaults (top 0, bottom 24, style 1). Returns -1 and
// draws nothing when the column is not given, else 0.
int C_VLINE(const NumOrText& column = {}, const NumOrText& top = {}, const NumOrText& bottom = {},
            const NumOrText& style = {});
std::uint8_t C_CLRATTR(const std::string& colour);
// 0 monochrome, 3 a colour display.
int C_GETVIDEO();
// Alt-letter key code, 0 for no code.
int C_ALT(const std::string& letter);
// Makes the directory (DOS or host form); true when it was made.
bool C_MKDIR(const std::string& path);

}  // namespace dk
