// duekeep [RUN-MODE-WORD]
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/duekeep.h"
#include "app/program.h"
#include "console/console.h"
#include "core/cp437.h"
#include "dbf/table.h"
#include "os/terminal.h"

namespace {

// The terminal's alternate screen goes away when the program gives the
// terminal back, so the last screen is printed again on the normal one, as
// it stood: rows down to the last one written or the cursor, blanks trimmed.
void printLastScreen() {
    dk::Console& c = dk::con();
    int last = c.row();
    for (int r = dk::kRows - 1; r > last; --r) {
        if (!dk::trimRight(c.rowText(r)).empty()) {
            last = r;
            break;
        }
    }
    for (int r = 0; r <= last; ++r) {
        std::string line = c.rowText(r);
        for (char& ch : line)
            if (ch == '\0') ch = ' ';
        std::string out = dk::cp437ToUtf8(dk::trimRight(line));
        std::fputs(out.c_str(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> word;
    if (argc > 1) word = dk::utf8ToCp437(argv[1]);

    std::string problem;
    {
        std::unique_ptr<dk::TerminalBackend> terminal;
        try {
            terminal = std::make_unique<dk::TerminalBackend>();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "duekeep: cannot use this terminal: %s\n", e.what());
            return 1;
        }
        dk::con().setBackend(terminal.get());
        try {
            dk::DUEKEEP(word);
        } catch (const dk::ProgramEnd&) {
            // An orderly end from deep inside: the screen is as the routine left it.
        } catch (const dk::TableError& e) {
            problem = std::string("table file problem: ") + e.what();
        } catch (const std::exception& e) {
            problem = e.what();
        } catch (...) {
            problem = "unexpected internal error";
        }
        // Hand the terminal back before anything is printed.
        dk::restoreTerminal();
        dk::con().setBackend(nullptr);
        terminal.reset();
    }

    if (!problem.empty()) {
        std::fprintf(stderr, "duekeep: %s\n", problem.c_str());
        return 1;
    }
    printLastScreen();
    return 0;
}
