// duekeep [RUN-MODE-WORD] | --help | --version
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/duekeep.h"
#include "store/program.h"
#include "core/version.h"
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

const char* const kUsage =
    "Usage: duekeep [RUN-MODE-WORD]\n"
    "       duekeep --help | --version\n"
    "\n"
    "A personal bill tracker for an 80x25 terminal. Start it in its data\n"
    "directory (the tables, DUEKEEPP.DTA and DUEKEEP.TXT).\n"
    "\n"
    "Run-mode words (any case, matched by their beginning):\n"
    "  (none)   the password, then the main menu\n"
    "  READ     view a *.TXT file of this directory (the manual DUEKEEP.TXT)\n"
    "  MODIFY   edit a file whose name you type\n"
    "  INSTALL  copy the program to a drive and add the due-bills reminder\n"
    "  INDEX    the password, clean-up of all tables, then the main menu\n"
    "  CHECK    the password, then list or print the bills falling due\n"
    "\n"
    "Environment: DUEKEEP_PRINTER, DUEKEEP_PRINTER_ENCODING, DUEKEEP_DRIVE_C ..\n"
    "DUEKEEP_DRIVE_Z, NO_COLOR; see DUEKEEP.TXT.\n"
    "Exit status: 0 done, 1 failed (bad password, missing or busy file,\n"
    "unwritable file, unusable terminal), 2 command line not understood.\n";

// Options are read before the terminal is taken; they touch no file. A
// run-mode word never begins with a dash.
std::optional<int> handleOption(const char* arg) {
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        std::fputs(kUsage, stdout);
        return dk::kExitOk;
    }
    if (std::strcmp(arg, "--version") == 0) {
        std::printf("%s\n", dk::kNameVersion);
        return dk::kExitOk;
    }
    if (arg[0] == '-') {
        std::fprintf(stderr, "duekeep: unknown option %s (try duekeep --help)\n", dk::visibleText(arg).c_str());
        return dk::kExitUsage;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> word;
    if (argc > 1) {
        if (auto status = handleOption(argv[1])) return std::fflush(stdout) == 0 ? *status : dk::kExitFailed;
        word = dk::utf8ToCp437(argv[1]);
    }

    std::string problem;
    int status = dk::kExitFailed;
    {
        std::unique_ptr<dk::TerminalBackend> terminal;
        try {
            terminal = std::make_unique<dk::TerminalBackend>();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "duekeep: cannot use this terminal: %s\n", dk::visibleText(e.what()).c_str());
            return dk::kExitFailed;
        }
        dk::con().setBackend(terminal.get());
        try {
            status = dk::DUEKEEP(word);
        } catch (const dk::ProgramEnd& end) {
            // An orderly end from deep inside: the screen is as the routine left it.
            status = end.status;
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
        std::fprintf(stderr, "duekeep: %s\n", dk::visibleText(problem).c_str());
        return dk::kExitFailed;
    }
    printLastScreen();
    return status;
}
