/*
 * Runs the main screen as a loop: draw it, let promptMenu pick one of seven prompts, run that
 * screen's routine, then clear in bright cyan on red and draw again. The menu opens on the choice
 * picked last time. The loop ends on choice 0 or on the exit prompt. CREDITS pops up over whatever
 * is on the screen and puts back both the screen and the cursor.
 */
#include "app/mainmenu.h"

#include <string>
#include <vector>

#include "core/version.h"
#include "screens/password.h"
#include "screens/bills_screen.h"
#include "screens/setup.h"
#include "store/cleanup.h"
#include "store/saved_vars.h"
#include "screens/closed_screen.h"
#include "screens/firms_screen.h"
#include "console/console.h"
#include "widgets/ui.h"
#include "widgets/windows.h"

namespace dk {

namespace {

// Number of the " Exit to DOS     " prompt, counted from 1, the last of mainPrompts.
constexpr int kExit = 7;

// Built once. The order of the rows fixes the choice numbers that runChoice and kExit depend on,
// so a prompt added or moved must be matched there.
const std::vector<Prompt>& mainPrompts() {
    static const std::vector<Prompt> prompts = {
        {9, 31, " Payable Firms   ",
         "                     These are the firms that you owe money to."},
        {10, 31, " Bills to pay    ",
         "                     Enter any pending bills into this section."},
        {11, 31, " Closed bills    ",
         "                      Keeps track of all previously paid bills."},
        {12, 31, " Program Setup   ", "                              Specify program attributes."},
        {13, 31, " System Password ",
         "                     Allows you to change the program password."},
        {14, 31, " Clean-up file   ",
         "                    Cleans file and removes old deleted records"},
        {15, 31, " Exit to DOS     ", ""},
    };
    return prompts;
}

// Expects the screen cleared in bright cyan on red.
void drawMainScreen() {
    // Draws onto the cleared screen without clearing it, so mainMenu must clear in "BG+/R" before
    // each call.
    con().boxSingle(1, 0, 3, 79);
    con().setColor("GR+/R");
    const std::string title = std::string(" ") + kNameVersion;
    con().say(2, VX7YCENTER(title), title);
    const std::string ident = "DUEKEEP! - a personal bill tracker";
    con().say(23, VX7YCENTER(ident), ident);
    con().setColor("BG+/R");
    VX7QWINDOW(6, 29, 17, 50, 1);
    con().say(7, 35, "Main Menu");
}

// Choices 1 to 6 only; the exit prompt and 0 never get here because mainMenu returns first.
void runChoice(int choice) {
    switch (choice) {
    case 1: MYCARDS(); break;
    case 2: CLBILLS(); break;
    case 3: CLOSED(); break;
    case 4: BILLSET(); break;
    case 5: VX7PASSWRD(kPasswordFile); break;
    case 6: INDEXS(); break;
    default: break;
    }
}

}  // namespace

void mainMenu() {
    // Starts on the first prompt, then follows the last choice made, so returning from a screen
    // lands on its own prompt.
    int remembered = 1;
    for (;;) {
        drawMainScreen();
        const int choice = promptMenu(mainPrompts(), remembered);
        if (choice == 0 || choice == kExit) return;
        runChoice(choice);
        remembered = choice;
        // Called routines may leave any colour and content; this restores what drawMainScreen
        // expects.
        con().setColor("BG+/R");
        con().clear();
    }
}

void CREDITS() {
    // Bound to F8 in duekeep.cpp, so it can open over any screen; the saved image and cursor undo
    // its clear.
    const ScreenImage saved = con().saveScreen();
    const int row = con().row(), col = con().col();
    con().clear();
    const char* lines[] = {
        kNameVersion,
        "",
        "Program design:   the DUEKEEP! designers",
        "Programming:      the DUEKEEP! programmer",
        "",
        "Thanks to everyone who tried it out and sent in their bills.",
    };
    int r = 1;
    for (const char* line : lines) con().say(r++, 1, line);
    con().waitKey();
    con().restoreScreen(saved);
    con().setCursor(row, col);
}

}  // namespace dk
