// Key codes the program works with.
#pragma once

namespace dk::key {
constexpr int None = 0;  // no key (a timed wait ran out)
constexpr int Home = 1;
constexpr int PgDn = 3;
constexpr int Right = 4;
constexpr int Up = 5;
constexpr int End = 6;
constexpr int Backspace = 8;
constexpr int Tab = 9;
constexpr int Enter = 13;
constexpr int PgUp = 18;
constexpr int Left = 19;
constexpr int Ins = 22;
constexpr int CtrlW = 23;
constexpr int Down = 24;
constexpr int Esc = 27;
constexpr int F1 = 28;
constexpr int Del = 7;
constexpr int CtrlLeft = 26;
constexpr int CtrlRight = 2;
constexpr int CtrlHome = 29;
constexpr int CtrlEnd = 23;  // same code as Ctrl-W, as on the original keyboard
constexpr int CtrlY = 25;
constexpr int F2 = -1, F3 = -2, F4 = -3, F5 = -4, F6 = -5, F7 = -6, F8 = -7, F9 = -8, F10 = -9;
// F9 switches the program's Caps Lock (a terminal never sends the Caps Lock
// key itself); the console takes it, no screen sees it.
constexpr int CapsLock = F9;
// Alt with a letter, either case: 256 plus the letter key's scan code; 0 for
// D (it has no code) and for anything but a letter. The one Alt table.
constexpr int alt(char letter) {
    constexpr int codes[26] = {286, 304, 302, 0,   274, 289, 290, 291, 279, 292, 293, 294, 306,
                               305, 280, 281, 272, 275, 287, 276, 278, 303, 273, 301, 277, 300};
    if (letter >= 'a' && letter <= 'z') return codes[letter - 'a'];
    if (letter >= 'A' && letter <= 'Z') return codes[letter - 'A'];
    return 0;
}
constexpr int AltC = alt('C');
constexpr int AltH = alt('H');
// Printable characters arrive as their code page 437 byte (32..255).
}  // namespace dk::key
