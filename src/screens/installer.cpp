// Run mode INSTALL: copy the program and its files to <drive>\DUEKEEP and,
// when wanted, put the due-bills reminder in front of C:\AUTOEXEC.BAT. The
// copies are made by the program itself; no command shell is run.
#include "screens/installer.h"

#include <filesystem>
#include <system_error>

#include "store/password_file.h"
#include "store/saved_vars.h"
#include "store/program.h"
#include "console/console.h"
#include "os/files.h"
#include "widgets/ui.h"
#include "widgets/memory.h"

#ifndef DUEKEEP_INITIAL_PASSWORD
#define DUEKEEP_INITIAL_PASSWORD "DUEKEEP"
#endif

namespace fs = std::filesystem;

namespace dk {

std::string reminderBlock(const std::string& drive, Date today) {
    const char* lines[] = {
        "ECHO OFF",
        "CLS",
        "REM *************",
        nullptr,  // the notice with today's date
        nullptr,  // the drive
        "CD\\DUEKEEP",
        "REM ** If you ever wish to remove the reminder feature of DUEKEEP!,",
        "REM delete the line DUEKEEP CHECK",
        // This build's run-time support reads no start-up options.
        "REM DUEKEEP! needs no run-time options",
        "DUEKEEP CHECK",
        "CD\\",
        "REM *************",
    };
    std::string out = "\r\n";
    for (int i = 0; i < 12; ++i) {
        std::string line;
        if (i == 3)
            line = "REM Placed here by DUEKEEP! installation on " + today.text();
        else if (i == 4)
            line = drive;
        else
            line = lines[i];
        out += line + "\r\n";
    }
    return out;
}

namespace {

// Copies every regular file of the current directory into target (DOS form),
// showing each name as it goes. A link planted at a name in target is
// replaced, never written through. False when a file could not be copied.
bool copyProgramFiles(const std::string& target) {
    auto& c = con();
    int copied = 0;
    bool allCopied = true;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(".", ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string name = entry.path().filename().string();
        c.qout(name);
        if (copyFile(name, target + "\\" + name))
            ++copied;
        else {
            c.qout("Cannot copy " + name);
            allCopied = false;
        }
    }
    c.qout("        " + std::to_string(copied) + " file(s) copied");
    return allCopied;
}

bool driveMapped(const std::string& drive) { return hostPath(drive + "\\").has_value(); }

void noMapping(const std::string& drive) {
    auto& c = con();
    c.clear();
    c.say(1, 1, "Drive " + drive + " is not available.");
    c.say(2, 1, "Set DUEKEEP_DRIVE_" + drive.substr(0, 1) + " to the directory that stands for it.");
    c.say(3, 1, "Nothing was installed.");
    c.setCursor(4, 0);
}

// The start-up file is replaced in one step (written aside, then renamed),
// and only once its backup exists, so a failed copy never loses it. False
// when the reminder could not be put in place.
bool addReminder(const std::string& drive) {
    auto& c = con();
    const std::string bat = "C:\\AUTOEXEC.BAT", old = "C:\\AUTOEXEC.OLD", temp = "C:\\TEMP.TXT";
    if (fileExists(bat)) {
        if (!copyFile(bat, old)) {
            c.qout("Cannot copy " + bat + " to " + old + "; the reminder was not added.");
            return false;
        }
    } else if (!writeFile(bat, "REM")) {
        c.qout("Cannot write " + bat);
        return false;
    }
    // Without an earlier start-up file the block is followed by the REM line.
    const std::string previous = fileExists(old) ? readFile(old).value_or("") : "REM";
    const std::string block = reminderBlock(drive, c.today());
    writeFresh(temp, block);  // a fixed name: whatever is planted there is replaced
    std::size_t start = 0;
    while (start < block.size()) {
        const std::size_t end = block.find("\r\n", start);
        c.qout(block.substr(start, end - start));
        start = end + 2;
    }
    const bool written = writeFile(bat, block + previous);
    if (!written) c.qout("Cannot write " + bat);
    eraseFile(temp);
    return written;
}

}  // namespace

// What the copy's password is: the copied password file holds this
// directory's password, which may no longer be the one the program came with.
std::string passwordLine() {
    if (!fileExists(kPasswordFile)) return "No password file here: copy DUEKEEPP.DTA to the new directory";
    if (passwordRefusal(DUEKEEP_INITIAL_PASSWORD).empty())
        return std::string("Password is:  ") + DUEKEEP_INITIAL_PASSWORD;
    return "Password is:  the one you use here (its DUEKEEPP.DTA was copied)";
}

void installer() {
    auto& c = con();
    c.clear();
    std::string drive = "C";
    setConfirm(true);
    c.say(1, 1, "Duekeep! Installation");
    c.say(3, 1, "Enter drive to install to: (C - Z) ");
    FieldInput().text(3, 36, drive, "!", 1, [&] { return drive[0] >= 'C' && drive[0] <= 'Z'; }).read();
    drive = drive.substr(0, 1) + ":";

    c.say(5, 1, "Would you like to be reminded of bills to pay every time the computer boots?");
    const bool remind = promptMenu({{6, 1, " Yes ", ""}, {6, 6, " No ", ""}}, 1) == 1;
    if (remind) {
        c.setColor("R+");
        c.say(8, 1, "IMPORTANT: If you ever wish to remove the reminder feature from your");
        c.say(9, 1, "           computer, enter:  DUEKEEP MODIFY  and specify file C:\\AUTOEXEC.BAT");
        c.say(10, 1, "           Then remove the line that reads:  DUEKEEP CHECK");
        c.setColor("w");
    }
    c.say(12, 1, "Are you sure?");
    const bool sure = promptMenu({{12, 25, " Yes ", ""}, {12, 30, " No ", ""}}, 1) == 1;
    setConfirm(false);
    if (!sure) endProgram();

    // Nothing is written unless every drive the install touches is mapped.
    if (!driveMapped(drive)) { noMapping(drive); endProgram(kExitFailed); }
    if (remind && !driveMapped("C:")) { noMapping("C:"); endProgram(kExitFailed); }

    c.clear();
    const std::string target = drive + "\\DUEKEEP";
    c.qout(C_MKDIR(target) ? "Directory created" : "Directory already exists");
    bool ok = copyProgramFiles(target);
    if (remind) ok = addReminder(drive) && ok;
    // A failure stays on the screen until it has been seen.
    if (!ok) pressAnyKey();

    c.clear();
    c.say(1, 1, "Please read documentation by typing:  DUEKEEP READ");
    c.say(3, 1, "To start program: " + drive + ", then CD\\DUEKEEP, then DUEKEEP");
    c.say(4, 1, passwordLine());
    c.setCursor(5, 0);
    endProgram(ok ? kExitOk : kExitFailed);
}

}  // namespace dk
