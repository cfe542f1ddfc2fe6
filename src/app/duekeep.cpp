#include "app/duekeep.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/version.h"
#include "screens/check.h"
#include "screens/installer.h"
#include "app/mainmenu.h"
#include "screens/password.h"
#include "store/program.h"
#include "screens/viewer.h"
#include "store/cleanup.h"
#include "store/netuse.h"
#include "store/saved_vars.h"
#include "widgets/calendar.h"
#include "console/console.h"
#include "os/files.h"
#include "os/share.h"
#include "core/keys.h"
#include "widgets/ui.h"

namespace dk {

namespace {

bool beginsWith(const std::string& s, const char* keyword) { return s.rfind(keyword, 0) == 0; }

// What the whole run assumes of the console and the tables. Deleted records
// are always hidden by the engine, dates are always MM/DD/YYYY, menus always
// wrap with their messages on row 24 and field entry always ignores Esc, so
// the one setting left to fix is confirm mode.
void applyEnvironment() { setConfirm(false); }

// Each screen reads the settings file as it opens; at start-up a file that
// cannot be read at all is said once (Program Setup writes a new one).
void checkSettingsFile() {
    if (!fileExists(kSettingsFile)) return;
    try {
        loadSettings(hostPath(kSettingsFile).value_or(kSettingsFile));
    } catch (const std::runtime_error& e) {
        con().say(0, 0, e.what());
        pressAnyKey();
    }
}

// Words of text on lines of at most width columns.
std::vector<std::string> wrapWords(const std::string& text, std::size_t width) {
    std::vector<std::string> lines(1);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width) lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + word;
        at = end + 1;
    }
    return lines;
}

// What the data directory's share may get wrong, said once at start; the
// program goes on (a single station needs none of it).
void shareNotice() {
    const std::vector<std::string> found = shareWarnings(".");
    if (found.empty()) return;
    con().clear();
    int row = 2;
    con().say(row++, 1, "Notice: the data directory may not be safe to share between stations.");
    for (const std::string& w : found) {
        ++row;
        for (const std::string& line : wrapWords(w, 76)) con().say(row++, 3, line);
    }
    con().say(row + 1, 1, "The program goes on; the README says how to mount a share for several stations.");
    pressAnyKey();
}

void bindHotKeys() {
    con().bindHotKey(key::AltC, [] { CALENDAR(); });
    con().bindHotKey(key::F1, [] { HELPME(); });
    con().bindHotKey(key::F8, [] { CREDITS(); });
    con().bindHotKey(key::AltH, [] { HELPFILE(); });
}

}  // namespace

RunMode runModeOf(const std::string& word) {
    const std::string w = upper(word);
    if (beginsWith(w, "READ")) return RunMode::Read;
    if (beginsWith(w, "MODIFY")) return RunMode::Modify;
    if (beginsWith(w, "INSTALL")) return RunMode::Install;
    if (beginsWith(w, "INDEX")) return RunMode::Index;
    if (beginsWith(w, "CHECK")) return RunMode::Check;
    return RunMode::Normal;
}

void programEnd() {
    closingCleanup();
    con().setColor("W");
    con().clear();
    con().qout(kNameVersion);
    con().qout("");
    con().qout("Please type: DUEKEEP READ    to read DOCUMENTATION");
    con().qout("");
    closingCleanup();
}

int DUEKEEP(const std::optional<std::string>& word) {
    if (!word) con().tone(100, 2);
    con().clear();
    const std::string w = upper(word.value_or(""));
    applyEnvironment();

    const RunMode mode = runModeOf(w);
    switch (mode) {
    case RunMode::Read: VX7READ("DUEKEEP.TXT"); return kExitOk;
    case RunMode::Modify: return fileEditor() ? kExitOk : kExitFailed;
    case RunMode::Install: installer(); return kExitOk;
    default: break;
    }

    std::string fileProblem;
    if (!CHECKPASS(kPasswordFile, &fileProblem)) {
        closingCleanup();
        con().setColor("W");
        con().clear();
        // The last words say why: a password never asked was not a bad one.
        con().qout(fileProblem.empty() ? std::string("Bad Password") : fileProblem);
        return kExitFailed;
    }
    if (mode == RunMode::Index) INDEXS();
    if (mode == RunMode::Check) {
        dueBillsCheck();
        return kExitOk;
    }

    checkSettingsFile();
    shareNotice();

    if (!openShared(subjectsTable())) {
        VX7NOUSE("SUBJECT FILE");
        con().waitKey();
        closingCleanup();
        return kExitFailed;
    }

    // Keyboard repeat rate: a terminal offers no control of it.
    bindHotKeys();

    con().setColor("BG+/R");
    con().clear();
    mainMenu();
    programEnd();
    return kExitOk;
}

}  // namespace dk
