#include "app/duekeep.h"

#include <stdexcept>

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

    if (!CHECKPASS(kPasswordFile)) {
        closingCleanup();
        con().setColor("W");
        con().clear();
        con().qout("Bad Password");
        return kExitFailed;
    }
    if (mode == RunMode::Index) INDEXS();
    if (mode == RunMode::Check) {
        dueBillsCheck();
        return kExitOk;
    }

    checkSettingsFile();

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
