/*
 * Saves the screen, asks the printer once, shows whether it is ready in a falling window until OK
 * or Esc, then puts the screen back.
 */
#include "widgets/printer_check.h"

#include "console/console.h"
#include "os/printer.h"
#include "widgets/ui.h"
#include "widgets/windows.h"

namespace dk {

bool VX7CHKPRN(int) {
    Console& c = con();
    const ScreenImage saved = c.saveScreen();
    const bool ready = Printer::instance().ready();
    VX7FALLWIN(10, 10, 14, 48, 50, 176, 2);
    c.say(12, 12, ready ? "Printer is ON-LINE and READY" : "Printer is NOT ready to print");
    promptMenu({{12, 42, " OK ", ""}}, 1);
    c.restoreScreen(saved);
    return ready;
}

}  // namespace dk
