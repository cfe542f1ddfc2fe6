// The "Continue?" question, masked line input, display class and colour scheme.
#pragma once
#include <string>

namespace dk {
int VX7ASK(int lang = 2);
// mask "" = show typed characters.
std::string C_QINPUT(int row, int col, int length, const std::string& mask = "");
int VX7VIDEO();
bool VX7COLORS();
}  // namespace dk
