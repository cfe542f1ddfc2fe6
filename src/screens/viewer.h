// Text viewer, file editor and the help screens.
#pragma once
#include <string>

namespace dk {

// Picks a *.TXT file of the current directory (defaultFile on Esc or when
// there are none) and shows it in the editor; never writes. True.
bool VX7READ(const std::string& defaultFile);
// Alt-H: the manual in the viewer over a saved screen. True.
bool HELPFILE();
// F1: one page of help over a saved screen.
void HELPME();
// Run mode MODIFY: edit a file whose name the user types. False when the
// file was not there or could not be written.
bool fileEditor();

}  // namespace dk
