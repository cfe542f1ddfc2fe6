// Windows, boxes and shadows. None of them saves what it covers.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/value.h"
#include "widgets/memory.h"

namespace dk {

// Falling window: the outline grows from row 0 and slides down into place,
// then the frame, the fill and the left shadow. Style 1 single frame, else double.
void VX7FALLWIN(int top, int left, int bottom, int right, int pause, int fill, int style);
// Falling window with fill 255 and a single frame, plus the line under the title row.
bool VX7QWINDOW(int top, int left, int bottom, int right, int pause);
// Traced window: double frame drawn cell by cell, then the fill. fill 0 -> 178, pause 0 -> 30.
void VX7FILLWIN(int top, int left, int bottom, int right, int fill = 0, int pause = 0);
// side: absent (monostate, 0, blank text), 1 or "L" is the left side, anything
// else the right. colour "" (or blank) = current foreground on black.
int C_SHADOWIT(int top, int left, int bottom, int right, const NumOrText& side = {},
               const std::string& colour = "");
// type 0 (absent) -> 2; colour ""/blank -> current; clearInside nullopt -> true;
// sepStyle 0 (absent) -> 1; separator rows in order (at most nine are drawn).
int C_BOX(int top, int left, int bottom, int right, int type = 0, const std::string& colour = "",
          std::optional<bool> clearInside = std::nullopt, int sepStyle = 0,
          const std::vector<int>& separators = {});
// Whether an optional argument counts as absent: left out (nil or monostate),
// or, unless it is a logical, empty (0, blank text, blank date). A logical,
// true or false, always counts as given.
bool C_NOPARM(const Value& arg);
bool C_NOPARM(const NumOrText& arg);
// First foreground of a colour string: the text before the first "/", trailing
// blanks removed; "" when there is no "/".
std::string C_FGCOLOR(const std::string& colour);
// Start column that centres text on 80 columns ((80 - n) / 2, rounded down).
int VX7YCENTER(const std::string& text);
// Writes value centred between startCol and endCol in colour (""/blank =
// current), leaving the colour setting as it was. The value is already text
// (numbers without leading blanks, logicals ".T."/".F.", dates MM/DD/YYYY).
int C_BCENTER(int row, int startCol, int endCol, const std::string& colour, const std::string& value);

}  // namespace dk
