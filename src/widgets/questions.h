// The "Continue?" question, masked line input, display class and colour scheme.
#pragma once
#include <string>

namespace dk {
// Falling window with "Continue?" and a Yes/No bar; 1 for Yes, 0 for No or Esc.
// The window stays on the screen.
int VX7ASK(int lang = 2);
// One-line input of length positions at row/col (cut so it ends by column 78).
// mask ""/blank = show typed characters, else each typed character shows as
// mask's first character. Returns the buffer blank-padded to the length, "" after Esc.
std::string C_QINPUT(int row, int col, int length, const std::string& mask = "");
int VX7VIDEO();
// "W+/B,B/W" on a colour display, "W/N" on a monochrome one; true.
bool VX7COLORS();
}  // namespace dk
