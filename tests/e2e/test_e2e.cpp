// The real program in a real terminal: tmux at 80x25, the date fixed with
// libfaketime, driven with send-keys and read with capture-pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "store/saved_vars.h"
#include "dbf/table.h"
#include "support/temp_dir.h"
#include "support/tmux_driver.h"

namespace fs = std::filesystem;

namespace {

using namespace dk;
using namespace dk::testsupport;

// Walks one session in the real program: the password screen, the main menu and its help line, the
// calendar on Alt-C at the faked month, then two Escapes back to the shell and the closing notice.
TEST(EndToEnd, PasswordMainMenuCalendarAndClosingNotice) {
    if (!haveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
    ASSERT_FALSE(fakeTimeLibrary().empty()) << "libfaketime is needed: bash tools/test.sh installs it";
    ASSERT_TRUE(fs::exists(distDir() / "duekeep")) << distDir();

    TempDir dir(Start::Dist);
    {
        // Declared in the inner block so the terminal ends before dir does.
        TmuxTerminal t(dir.path());
        ASSERT_TRUE(t.ok());
        // The faked date is what the calendar check below expects: 1994-06-10 must open on "Jun,
        // 1994".
        t.startDuekeep("1994-06-10 12:00:00");

        std::string s = t.waitFor({"PLEASE ENTER YOUR PASSWORD:"});
        EXPECT_TRUE(contains(s, "PASSWORD")) << s;
        EXPECT_TRUE(contains(s, "PLEASE ENTER YOUR PASSWORD:")) << s;

        // send-keys takes the word as typed text and Enter as the key.
        t.send("DUEKEEP Enter");
        s = t.waitFor({"Main Menu", "Exit to DOS"});
        EXPECT_TRUE(contains(s, "DUEKEEP! v1.99s")) << s;
        EXPECT_TRUE(contains(s, "Main Menu")) << s;
        for (const char* p : {"Payable Firms", "Bills to pay", "Closed bills", "Program Setup",
                              "System Password", "Clean-up file", "Exit to DOS"})
            EXPECT_TRUE(contains(s, p)) << p << "\n" << s;
        EXPECT_TRUE(contains(s, "These are the firms that you owe money to.")) << s;
        // The password is echoed as asterisks while typed; the menu screen must have cleared them.
        EXPECT_FALSE(contains(s, "******")) << "the password must not stay on screen";

        // The calendar opens on the faked month.
        t.send("M-c");
        s = t.waitFor({"1994"});
        EXPECT_TRUE(contains(s, "1994")) << s;
        std::string lower = s;
        // Lowercased so the check holds whatever case the calendar heading uses.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_TRUE(contains(lower, "jun, 1994")) << s;
        // The second Esc only once the first has closed the calendar: two at
        // once would read as Alt and Esc.
        t.send("Escape");
        s = t.waitFor({"Exit to DOS"});
        // Waiting for the heading to vanish, not just for the menu, is what keeps the next Escape
        // apart from this one.
        s = t.waitUntilGone({"Jun, 1994"});

        t.send("Escape");
        // Both the notice and the version line must be on screen before the shell marker is looked
        // for.
        s = t.waitFor({"DUEKEEP! v1.99s", "Please type: DUEKEEP READ    to read DOCUMENTATION"});
        EXPECT_TRUE(contains(s, "Please type: DUEKEEP READ    to read DOCUMENTATION")) << s;
        EXPECT_FALSE(contains(s, "Main Menu")) << s;

        // Back at the shell: the program has ended.
        s = t.waitFor({"DK_DONE_0"});
        EXPECT_TRUE(contains(s, "DK_DONE_0")) << s;
        EXPECT_TRUE(contains(s, "DUEKEEP! v1.99s")) << "closing notice still visible\n" << s;
    }
}

// Bills written straight into the shipped bills table, kept in its index.
void addBills(const fs::path& dir, const std::vector<std::pair<std::string, dk::Date>>& bills) {
    bool busy = false;
    auto t = dk::Table::open((dir / "DUEKEEP.DKT").string(), true, busy);
    // An ASSERT in a helper ends only addBills; the calling test goes on.
    ASSERT_TRUE(t) << "busy=" << busy;
    // Set before appending, so each new bill enters the index as well as the table.
    t->setIndex((dir / "DUEKEEP.SRT").string());
    for (const auto& [firm, due] : bills) {
        ASSERT_TRUE(t->append());
        t->put("CREDITFIRM", dk::Value(firm));
        // 12345 is in hundredths: the check lists it as 123.45.
        t->put("AMOUNT", dk::Value::num(12345));
        t->put("DUEDATE", dk::Value(due));
        // Each appended bill is released before the next append.
        t->unlock();
    }
}

// Reads PAIDSTAT per firm after the program has ended; a firm named twice keeps its last record's
// state, and an unopenable table gives an empty map.
std::map<std::string, std::string> paidStates(const fs::path& dir) {
    bool busy = false;
    auto t = dk::Table::open((dir / "DUEKEEP.DKT").string(), false, busy);
    std::map<std::string, std::string> out;
    if (!t) return out;
    for (t->goTop(); !t->eof(); t->skip())
        out[dk::trimRight(t->str("CREDITFIRM"))] = dk::trimRight(t->str("PAIDSTAT"));
    return out;
}

// The boot-time check as a user meets it: the password, the output menu with
// Test printer, the display of the due bills, the marks left in the table.
TEST(EndToEnd, CheckMarksAndListsTheDueBills) {
    if (!haveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
    ASSERT_FALSE(fakeTimeLibrary().empty()) << "libfaketime is needed: bash tools/test.sh installs it";
    ASSERT_TRUE(fs::exists(distDir() / "duekeep")) << distDir();

    TempDir dir(Start::Dist);
    // Against the faked 1994-06-10: ALPHA is 2 days ahead, BETA 10, CITY already past, DELTA has
    // no date.
    addBills(dir.path(), {{"ALPHA POWER", dk::Date::fromYmd(1994, 6, 12)},
                   {"BETA PHONE", dk::Date::fromYmd(1994, 6, 20)},
                   {"CITY WATER", dk::Date::fromYmd(1994, 5, 1)},
                   {"DELTA GAS", dk::Date()}});
    dk::Settings settings;
    settings.warnDays = dk::SavedNumber{400, {}};
    // Written before the program starts, so the check reads this warning setting.
    ASSERT_TRUE(dk::saveSettings((dir.path() / "BILLSET.DTA").string(), settings));
    {
        TmuxTerminal t(dir.path());
        ASSERT_TRUE(t.ok());
        // The "check" word runs the boot-time check; printer output is sent to a file so the test
        // can see whether anything was printed.
        t.startDuekeep("1994-06-10 12:00:00", "check", "DUEKEEP_PRINTER=printer.out");
        std::string s = t.waitFor({"PLEASE ENTER YOUR PASSWORD:"});
        // Lowercase here, uppercase in the first test: both get past the prompt.
        t.send("duekeep Enter");
        s = t.waitFor({"Will now check for payments due in 4 days.", "Test printer"});
        EXPECT_TRUE(contains(s, "Check if printer is ready print")) << s;

        t.send("Enter");  // Test printer is highlighted first
        s = t.waitFor({"Printer is ready."});
        EXPECT_TRUE(contains(s, " Printer is ready.")) << s;
        t.send("Escape");  // Esc displays the list
        s = t.waitFor({"Press any key"});
        std::vector<std::string> lines;
        // Splits the capture at newlines; a trailing piece without one is dropped.
        for (std::size_t a = 0, b; (b = s.find('\n', a)) != std::string::npos; a = b + 1)
            lines.push_back(s.substr(a, b - a));
        ASSERT_GE(lines.size(), 4u) << s;
        // BETA is missing from the list because it falls outside the warning window, while the
        // dateless DELTA is listed with a blank date.
        EXPECT_EQ(lines[0], " ALPHA POWER                                  123.45        06/12/1994");
        EXPECT_EQ(lines[1], " CITY WATER                                   123.45        05/01/1994");
        EXPECT_EQ(lines[2], " DELTA GAS                                    123.45          /  /");
        EXPECT_EQ(lines[3], "Press any key");
        EXPECT_FALSE(contains(s, "BETA PHONE")) << s;

        t.send("x");
        s = t.waitFor({"DK_DONE_0"});
        EXPECT_TRUE(contains(s, "DK_DONE_0")) << s;
    }
    // ALPHA, due soon, is marked pending; CITY, already past, and DELTA, with no date, are marked
    // late; BETA is left untouched.
    const std::map<std::string, std::string> expected = {
        {"ALPHA POWER", "PAYMENT PENDING - PAY NOW!"},
        {"BETA PHONE", ""},
        {"CITY WATER", "LATE PAYMENT - PAY NOW!"},
        {"DELTA GAS", "LATE PAYMENT - PAY NOW!"},
    };
    EXPECT_EQ(paidStates(dir.path()), expected);
    // Test printer only reports readiness, so the printer file must not exist.
    EXPECT_FALSE(fs::exists(dir.path() / "printer.out")) << "Test printer prints nothing";
}

}  // namespace
