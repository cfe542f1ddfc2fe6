// Windows, boxes and shadows.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "screen/memory.h"

namespace dk {

void VX7FALLWIN(int top, int left, int bottom, int right, int pause, int fill, int style);
bool VX7QWINDOW(int top, int left, int bottom, int right, int pause);
void VX7FILLWIN(int top, int left, int bottom, int right, int fill = 0, int pause = 0);
// side: absent, 1 or "L" left; colour absent = current foreground on black.
int C_SHADOWIT(int top, int left, int bottom, int right, const NumOrText& side = {},
               const std::string& colour = "");
// type 0 (absent) -> 2; colour "" -> current; clearInside nullopt -> true;
// sepStyle 0 (absent) -> 1; separator rows in order.
int C_BOX(int top, int left, int bottom, int right, int type = 0, const std::string& colour = "",
          std::optional<bool> clearInside = std::nullopt, int sepStyle = 0,
          const std::vector<int>& separators = {});
std::string C_FGCOLOR(const std::string& colour);
// Start column that centres text on 80 columns ((80 - n) / 2, rounded down).
int VX7YCENTER(const std::string& text);
// value already turned into text by the caller (numbers without leading blanks).
int C_BCENTER(int row, int startCol, int endCol, const std::string& colour, const std::string& value);

}  // namespace dk
