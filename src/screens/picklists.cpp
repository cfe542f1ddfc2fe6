// Firm and subject pick lists: one record at a time in a falling window,
// stepped with the arrows or jumped to by first letter; the choice is handed
// back, and kept in the caller's PickMemory for a list left without one.
#include "screens/picklists.h"

#include <vector>

#include "console/console.h"
#include "dbf/table.h"
#include "core/keys.h"
#include "widgets/windows.h"

namespace dk {

namespace {

// Drawn at rows 15 and 16 on every pass of the browse loop, below the rows the show function
// writes.
const char* const kHelp1 = "Use left & right arrows or press 1st Letter in Firm Name";
const char* const kHelp2 = "Press ENTER to select Credit Firm. Press ESC if NOT found";

// Shown when the firm list is left with Esc, one line per screen row from row 1. showNotice
// neither pages nor scrolls, so the list must fit within the console's rows.
const std::vector<std::string> kFirmNotice = {
    "You did not select a credit firm.  A Payable Firm is required if you are ",
    "keeping a running balance on this payment. ",
    "",
    "",
    "",
    "IF THE ENTRY REQUIRES A CREDIT FIRM:",
    "",
    "(Make sure you correct this before you select PAID from the menu selections.)",
    "Go to the Credit Firms section of the program and add it.  Then return to ",
    "this section (Bills) and EDIT this entry to select the required Credit Frim.",
    "",
    "",
    "IF THE ENTRY DOES NOT REQUIRE A CREDIT FIRM:",
    "",
    "Leave it blank, or enter a person's name, a one time bill's ID name, etc...",
};

// The subject counterpart, shown the same way when the subject list is left with Esc.
const std::vector<std::string> kSubjectNotice = {
    "You did not select a subject.  A subject is required if plan to retrieve ",
    "\"total expenses\" in a particular subject.",
    "",
    "",
    "IF THE ENTRY REQUIRES A SUBJECT",
    "",
    "(Make sure you correct this before you select PAID from the menu selections.)",
    "Select Setup from the main menu to access the Subject Area  Then return to ",
    "this section (Bills) and EDIT this entry to select the required Subject.",
    "",
    "",
    "IF THE ENTRY DOES NOT REQUIRE A SUBJECT:",
    "",
    "The program will automatically assign it \"A. No subject required\"",
};

// What differs between the two lists.
struct Browser {
    // The field compared with start on entry, and whose first character the letter jump tests.
    const char* nameField;
    const char* title;
    // Draws the current record and is called again after every key.
    void (*show)(const Table&);
};

void showFirm(const Table& t) {
    con().say(12, 12, "Firm   : ");
    // Padding to 30 blanks out the tail of a longer name shown earlier, because the window is not
    // cleared between records.
    con().say(12, 21, padRight(t.str("CREDITFIRM"), 30));
    con().say(13, 12, "Account: " + padRight(t.str("ACCOUNT"), 30));
}

void showSubject(const Table& t) {
    con().say(12, 12, "Subject: " + padRight(t.str("THESUBJECT"), 30));
}

// Runs the browser from the record named start; true when Enter picked the
// record left current.
bool browse(Table& t, const Browser& b, const std::string& start) {
    // Both sides lose their trailing blanks, so a padded start such as "ACME" followed by blanks
    // still finds the record named ACME. With no match, the browse starts at the first record.
    const std::string want = trimRight(start);
    const std::string field = b.nameField;
    if (!t.locate([&](const Table& r) { return trimRight(r.str(field)) == want; })) t.goTop();

    VX7FALLWIN(8, 10, 19, 70, 1, 255, 1);
    con().say(10, 12, b.title);
    con().cursorOn(false);

    for (;;) {
        b.show(t);
        con().say(15, 12, kHelp1);
        con().say(16, 12, kHelp2);
        const int k = con().waitKey();
        if (k == key::Left) {
            // Stepping back from the first record reaches the beginning of the file; the low tone
            // marks the wrap, and the browse goes on from the last record.
            t.skip(-1);
            if (t.bof()) {
                con().tone(100, 1);
                t.goBottom();
            }
        } else if (k == key::Right) {
            // Past the last record the table is at end of file, which has no record to show, so
            // the browse wraps to the first record after a tone.
            t.skip(1);
            if (t.eof()) {
                con().tone(50, 2);
                t.goTop();
            }
        } else if (k >= 'A' && k <= 'Z') {
            // Only capital letters jump, and both callers turn Caps Lock on first. A letter that
            // no name begins with returns to the first record.
            const char letter = char(k);
            if (!t.locate([&](const Table& r) {
                    const std::string s = r.str(field);
                    return !s.empty() && s[0] == letter;
                }))
                t.goTop();
        } else if (k == key::Enter) {
            // Enter leaves the chosen record current, and the callers read their fields from it.
            con().tone(100, 1);
            con().tone(150, 1);
            return true;
        } else if (k == key::Esc) {
            // Esc leaves the table on the record shown last. Any key not handled above only
            // redraws that record.
            return false;
        }
    }
}

void showNotice(const std::vector<std::string>& lines) {
    con().clear();
    for (std::size_t i = 0; i < lines.size(); ++i) con().say(int(i) + 1, 0, lines[i]);
    con().waitKey();
}

}  // namespace

FirmHandBack FIRMSCAN(Table& firms, const std::string& start, PickMemory& memory) {
    // The screen is saved before the window and the notice draw over it, and it is restored
    // whichever way the list ends.
    const ScreenImage saved = con().saveScreen();
    con().setCapsLock(true);

    const Browser b{"CREDITFIRM", "Please select a Credit Firm:", showFirm};
    if (browse(firms, b, start)) {
        // A pick replaces all three memory fields at once, from the record that Enter left
        // current.
        memory.firm = {firms.str("CREDITFIRM"), firms.str("ACCOUNT"), firms.num("BALANCE")};
    } else {
        showNotice(kFirmNotice);
        // The account and balance stay those of the last firm picked.
        memory.firm.firm = padRight(start, 30);
    }
    con().restoreScreen(saved);
    con().cursorOn(true);
    // The value handed back is a copy of memory.firm, so after an Esc the caller sees the account
    // and balance of an earlier pick.
    return memory.firm;
}

std::string GETSUBJECT(Table& subjects, const std::string& start, PickMemory& memory) {
    const ScreenImage saved = con().saveScreen();
    con().setCapsLock(true);

    const Browser b{"THESUBJECT", "Please assign this bill to a category:", showSubject};
    // Unlike the firm list, an Esc here does not put start into memory.
    if (browse(subjects, b, start)) {
        memory.subject = subjects.str("THESUBJECT");
    } else {
        showNotice(kSubjectNotice);
        // The subject last handed back stays.
        if (!memory.subject) memory.subject = std::string(30, ' ');
    }
    con().restoreScreen(saved);
    con().cursorOn(true);
    // Here memory.subject always holds a string, set either by the pick or by the blank fallback.
    return *memory.subject;
}

}  // namespace dk
