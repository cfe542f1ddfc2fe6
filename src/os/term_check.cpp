/*
 * Reads the terminfo entry for TERM, without writing to the terminal, to check that the type is
 * known and can address the cursor.
 */
#include "os/term_check.h"

#include <unistd.h>

#include <cstdlib>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace dk {

std::string fullScreenProblem() {
    const char* term = std::getenv("TERM");
    const std::string name = term && *term ? std::string("TERM=") + term : std::string("TERM (not set)");
    int err = 0;
    // The terminal database is only read here; the terminal itself is not touched.
    if (setupterm(nullptr, STDOUT_FILENO, &err) != OK)
        return name + " is not a terminal type this system knows; set TERM to your terminal's "
                      "type (xterm-256color, screen, linux ...)";
    const char* cup = tigetstr(const_cast<char*>("cup"));
    // tigetstr gives null for an absent capability and (char*)-1 for a name that is not a string
    // capability; both count as unable.
    const bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (!addressable)
        return name + " cannot place the cursor; DUEKEEP! needs a full-screen terminal "
                      "(xterm, screen, tmux, the Linux console ...)";
    return {};
}

}  // namespace dk
