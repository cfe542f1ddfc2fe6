// duekeep [--data DIR] [RUN-MODE-WORD] | --csv TABLE | --ics | --due | --help | --version
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/duekeep.h"
#include "app/options.h"
#include "console/console.h"
#include "core/cp437.h"
#include "core/version.h"
#include "dbf/table.h"
#include "os/secret.h"
#include "os/terminal.h"
#include "os/workdir.h"
#include "store/data_dir.h"
#include "store/export.h"
#include "store/program.h"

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
        std::string out = dk::textForTerminal(dk::trimRight(line));
        std::fputs(out.c_str(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

void complain(const std::string& what) { std::fprintf(stderr, "duekeep: %s\n", dk::visibleText(what).c_str()); }

// --data DIR, else DUEKEEP_DATA when set and not empty; "" when entered or
// none was named, otherwise why it cannot be used.
std::string enterDataDirectory(const dk::Options& o) {
    std::optional<std::string> dir = o.dataDir;
    if (!dir) {
        const char* env = std::getenv("DUEKEEP_DATA");
        if (env && *env) dir = env;
    }
    if (!dir) return {};
    const std::string why = dk::enterDirectory(*dir);
    return why.empty() ? why : "cannot work in the data directory " + why;
}

// Said instead of a password screen that could never be passed.
void notADataDirectory() {
    complain(dk::currentDirectory() + " is not a DUEKEEP! data directory");
    std::fputs("(it holds no DUEKEEPP.DTA and no tables). Start duekeep in yours, or name it:\n"
               "  duekeep --data DIR    or    DUEKEEP_DATA=DIR duekeep\n",
               stderr);
    const std::optional<std::string> prog = dk::programDirectory();
    const std::optional<std::string> shipped = prog ? dk::installedDataDirectory(*prog) : std::nullopt;
    std::fprintf(stderr, "A new data directory is a copy of the installed one:\n  mkdir -p ~/duekeep && cp -n %s/* ~/duekeep/\n",
                 shipped ? shipped->c_str() : "PREFIX/share/duekeep");
}

bool needsDataDirectory(const dk::Options& o) {
    if (o.exportRun) return true;
    const dk::RunMode mode = dk::runModeOf(dk::utf8ToCp437(o.word.value_or("")));
    return mode == dk::RunMode::Normal || mode == dk::RunMode::Index || mode == dk::RunMode::Check;
}

// The password of an export: from --password-file, else asked on the terminal.
std::optional<std::string> exportPassword(const dk::Options& o) {
    const dk::Secret s = o.passwordFile ? dk::readSecretFile(*o.passwordFile)
                                        : dk::askSecretOnTerminal("DUEKEEP! password: ");
    if (s.value) return dk::utf8ToCp437(*s.value);
    complain(s.problem + (s.noTerminal ? "; give it with --password-file FILE" : ""));
    return std::nullopt;
}

int runExportFromShell(const dk::Options& o) {
    const std::optional<std::string> password = exportPassword(o);
    if (!password) return dk::kExitFailed;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const dk::Date today = dk::Date::fromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    std::ios::sync_with_stdio(false);
    try {
        return dk::runExport(*o.exportRun, *password, today, now, std::cout, std::cerr);
    } catch (const std::exception& e) {
        complain(e.what());
        return dk::kExitFailed;
    }
}

// The full-screen program on the terminal.
int runOnTerminal(const std::optional<std::string>& word) {
    std::string problem;
    int status = dk::kExitFailed;
    {
        std::unique_ptr<dk::TerminalBackend> terminal;
        try {
            terminal = std::make_unique<dk::TerminalBackend>();
        } catch (const std::exception& e) {
            complain(std::string("cannot use this terminal: ") + e.what());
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
        complain(problem);
        return dk::kExitFailed;
    }
    printLastScreen();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    dk::Options o = dk::parseOptions(argc, argv);
    if (!o.error.empty()) {
        complain(o.error + " (try duekeep --help)");
        return dk::kExitUsage;
    }
    // Help and version touch no file.
    if (o.help || o.version) {
        std::fputs(o.help ? dk::kUsage : (std::string(dk::kNameVersion) + "\n").c_str(), stdout);
        return std::fflush(stdout) == 0 ? dk::kExitOk : dk::kExitFailed;
    }
    // A password file is named from where the user stands, not from the data.
    if (o.passwordFile) o.passwordFile = dk::absolutePath(*o.passwordFile);
    if (const std::string why = enterDataDirectory(o); !why.empty()) {
        complain(why);
        return dk::kExitFailed;
    }
    if (needsDataDirectory(o) && !dk::inDataDirectory()) {
        notADataDirectory();
        return dk::kExitFailed;
    }
    if (o.exportRun) return runExportFromShell(o);
    std::optional<std::string> word;
    if (o.word) word = dk::utf8ToCp437(*o.word);
    return runOnTerminal(word);
}
