#include "screens/setup.h"

#include <stdexcept>
#include <string>

#include "store/program.h"
#include "store/netuse.h"
#include "store/saved_vars.h"
#include "store/stepping.h"
#include "console/console.h"
#include "dbf/table.h"
#include "os/files.h"
#include "widgets/ui.h"

namespace dk {

namespace {

constexpr int kOwnerWidth = 20;

// Confirm mode is on only while this screen runs, whichever way it is left.
struct ConfirmOn {
    ConfirmOn() { setConfirm(true); }
    ~ConfirmOn() { setConfirm(false); }
    ConfirmOn(const ConfirmOn&) = delete;
    ConfirmOn& operator=(const ConfirmOn&) = delete;
};

// A setting the file does not hold (or a file from elsewhere left out) gets
// its first-visit value, so the fields always have something to show.
void settingDefaults(Settings& s) {
    const Money days = s.warnDays ? s.warnDays->cents : 0;
    if (!s.warnDays) s.warnDays = SavedNumber{};
    if (days < 100 || days > 900 || days % 100 != 0) s.warnDays->cents = 400;  // the field holds one digit, 1 to 9
    if (!s.owner) s.owner = std::string(kOwnerWidth, ' ');
    if (!s.checkIn) s.checkIn = SavedNumber{100, {}};
    if (!s.checkBalance) s.checkBalance = SavedNumber{10000, {}};
}

// The settings file as the loading rule reads it; one that cannot be read
// at all is said, and the screen goes on from the first-visit values.
Settings loadSettingsFile() {
    if (!fileExists(kSettingsFile)) return {};
    try {
        return loadSettings(hostPath(kSettingsFile).value_or(kSettingsFile));
    } catch (const std::runtime_error& e) {
        con().say(10, 1, e.what());
        pressAnyKey();
        con().clear();
        return {};
    }
}

// Shows the settings, takes them and writes the settings file, whatever
// state the old one was in.
void settings() {
    Settings s = loadSettingsFile();
    settingDefaults(s);

    con().boxSingle(1, 1, 3, 18);
    con().say(2, 2, "Duekeep Setup");

    Money days = s.warnDays->cents;
    std::string owner = padRight(*s.owner, kOwnerWidth);
    const std::string ownerLabel = "Whose bills are being entered in DUEKEEP!: ";
    con().say(6, 1, "Payment Due Warning:");
    con().say(6, 24, "days before payment is due.");
    con().say(8, 1, ownerLabel);

    FieldInput f;
    f.number(6, 22, days, "#", [&days] { return days >= 100; });
    f.text(8, 1 + int(ownerLabel.size()) + 1, owner, "", kOwnerWidth);
    f.read();

    s.warnDays->cents = days;
    s.owner = owner;
    if (!saveSettings(hostPath(kSettingsFile).value_or(kSettingsFile), s)) {
        con().say(10, 1, std::string(kSettingsFile) + " could not be written; the settings hold for this run only.");
        pressAnyKey();
    }
}

int subjectWidth(const Table& subjects) {
    for (const auto& fd : subjects.fields())
        if (fd.name == "THESUBJECT") return fd.width;
    return 30;
}

// Takes a subject at 4,12 and writes it to the current record under its lock.
void takeSubject(Table& subjects, std::string text) {
    const int width = subjectWidth(subjects);
    text = padRight(text, width);
    {
        FieldInput f;
        f.text(4, 12, text, "", width);
        f.read();
    }
    if (VX7RECLOCK(subjects)) {
        subjects.put("THESUBJECT", Value(text));
        subjects.unlock();
    }
}

void subjectSetup(Table& subjects) {
    con().clear();
    con().boxSingle(3, 1, 5, 54);
    const std::vector<Prompt> prompts = {
        {7, 1, " FF ", ""},    {7, 5, " REW ", ""},     {7, 10, " Add ", ""},
        {7, 15, " Edit ", ""}, {7, 21, " Delete ", ""}, {7, 29, " Quit ", ""},
    };
    int last = 1;
    for (;;) {
        con().say(2, 2, "Subject Setup");
        con().say(4, 2, "Subject : " + subjects.str("THESUBJECT"));
        const int choice = promptMenu(prompts, last);
        if (choice == 0 || choice == 6) return;
        last = choice;
        switch (choice) {
        case 1: VX7VIEW(subjects); break;
        case 2: VX7BACKUP(subjects); break;
        case 3:
            if (!subjects.append()) {
                con().qout("Error adding - Network");
                con().waitKey();
                return;
            }
            takeSubject(subjects, "");
            break;
        case 4:
            // At the end of an empty table there is no record to change.
            if (!subjects.eof()) takeSubject(subjects, subjects.str("THESUBJECT"));
            break;
        case 5: VX7DELETE(subjects); break;
        default: break;
        }
    }
}

}  // namespace

void BILLSET() {
    con().clear();
    Table* subjects = openShared(subjectsTable());
    if (!subjects) {
        VX7NOUSE("SUBJECT FILE");
        con().waitKey();
        closingCleanup();
        endProgram();
    }
    ConfirmOn confirmOn;
    settings();
    subjectSetup(*subjects);
}

}  // namespace dk
