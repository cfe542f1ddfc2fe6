// The main menu: its screen, messages, letter picks, the remembered
// highlight and the hot-key screens over it.
#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "widgets/ui.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

// The seven prompt texts as drawn at column 31 of rows 9 to 15, each 17 characters wide with its
// padding; their order gives the 1-based numbers that highlighted() returns.
const char* const kPrompts[7] = {
    " Payable Firms   ", " Bills to pay    ", " Closed bills    ", " Program Setup   ",
    " System Password ", " Clean-up file   ", " Exit to DOS     ",
};
// Row 24 text for each prompt, in the same order as kPrompts; Exit has an empty message, so that
// row trims to nothing.
const char* const kMessages[7] = {
    "                     These are the firms that you owe money to.",
    "                     Enter any pending bills into this section.",
    "                      Keeps track of all previously paid bills.",
    "                              Specify program attributes.",
    "                     Allows you to change the program password.",
    "                    Cleans file and removes old deleted records",
    "",
};

// A ready-to-run directory with the password DUEKEEP, and the keys that get
// past the password screen.
struct MenuRun {
    // Members are built in declaration order, so the directory exists before the session and the
    // probe are made, and the constructor body can write the password file into it.
    TempDir dir{Start::DistData};
    HeadlessSession s;
    Probe probe;
    // Filled by the probe hook at each shot, so tests can compare cells against the console's
    // standard and enhanced colours at that moment.
    std::uint8_t std_ = 0, enh_ = 0;
    MenuRun() {
        writePasswordFile("DUEKEEP");
        // The password and its Enter are queued first, so every key a test adds with keys() is
        // read only after the password screen.
        s.be().type("DUEKEEP");
        s.be().keys({key::Enter});
        probe.also = [this] {
            std_ = con().standardAttr();
            enh_ = con().enhancedAttr();
        };
    }
    void keys(std::initializer_list<int> k) { s.be().keys(k); }
    // "RE" is too short to match READ, so runModeOf gives the normal start that goes through the
    // password screen to the menu.
    void run() { runDuekeep("RE"); }
    // Which prompt of shot i is highlighted (0 when none is).
    int highlighted(std::size_t i) const {
        // Each prompt row is compared at column 32 with the "Main Menu" title cell, which is drawn
        // in the plain colour. One differing row n gives n + 1, for example 3 for row 11. A second
        // differing row turns the result into -1, and -1 stays once set.
        int found = 0;
        for (int n = 0; n < 7; ++n)
            if (probe.attr(i, 9 + n, 32) != probe.attr(i, 7, 36)) found = found ? -1 : n + 1;
        return found;
    }
};

TEST(MainMenu, ScreenLayout) {
    MenuRun m;
    m.keys({kProbe, key::Esc});
    m.run();
    ASSERT_EQ(m.probe.shots.size(), 1u);
    const auto& p = m.probe;
    EXPECT_EQ(p.text(0, 2).substr(32, 16), " DUEKEEP! v1.99s");
    // The title at column 33 uses attribute 0x4E.
    EXPECT_EQ(p.attr(0, 2, 33), 0x4E);  // yellow on red
    const std::string ident = trimLeft(trimRight(p.text(0, 23)));
    ASSERT_FALSE(ident.empty());
    // The identity line is centred: a 20-character text must begin at column (80 - 20) / 2 = 30.
    EXPECT_EQ(p.text(0, 23).find(ident), std::size_t((80 - ident.size()) / 2));
    EXPECT_EQ(p.attr(0, 23, int((80 - ident.size()) / 2)), 0x4E);
    EXPECT_EQ(p.text(0, 1)[0], char(218));  // frame over rows 1 to 3, columns 0 to 79
    EXPECT_EQ(p.text(0, 3)[79], char(217));
    EXPECT_EQ(p.attr(0, 1, 0), 0x4B);       // bright cyan on red
    EXPECT_EQ(p.attr(0, 20, 5), 0x4B);
    EXPECT_EQ(p.text(0, 7).substr(35, 9), "Main Menu");
    for (int n = 0; n < 7; ++n) EXPECT_EQ(p.text(0, 9 + n).substr(31, 17), kPrompts[n]) << n;
    EXPECT_EQ(m.highlighted(0), 1);
    // The highlighted prompt is drawn in the enhanced attribute captured at the same shot.
    EXPECT_EQ(p.attr(0, 9, 32), m.enh_);
    EXPECT_EQ(trimRight(p.text(0, 24)), kMessages[0]);
}

TEST(MainMenu, MessageRowFollowsTheHighlightAndWraps) {
    MenuRun m;
    // Seven Downs walk from the first prompt past the last, and one Up follows.
    m.keys({key::Down, kProbe, key::Down, kProbe, key::Down, kProbe, key::Down, kProbe, key::Down,
            kProbe, key::Down, kProbe, key::Down, kProbe, key::Up, kProbe, key::Esc});
    m.run();
    ASSERT_EQ(m.probe.shots.size(), 8u);
    // Down on Exit (7) wraps to 1, and Up on 1 wraps back to 7.
    const int expected[8] = {2, 3, 4, 5, 6, 7, 1, 7};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(m.highlighted(i), expected[i]) << i;
        EXPECT_EQ(trimRight(m.probe.text(i, 24)), kMessages[expected[i] - 1]) << i;
    }
}

TEST(MainMenu, ExitByLetterOrEsc) {
    for (int k : {int('E'), int('e'), key::Esc}) {
        MenuRun m;
        m.keys({k});
        m.run();
        EXPECT_EQ(trimmedRow(1), "DUEKEEP! v1.99s") << k;
        // Nothing queued is left unread after the menu ends.
        EXPECT_EQ(m.s.be().pending(), 0u);
    }
    MenuRun m;  // arrows onto Exit and Enter
    // Up from the first prompt wraps onto Exit.
    m.keys({key::Up, key::Enter});
    m.run();
    EXPECT_EQ(trimmedRow(1), "DUEKEEP! v1.99s");
}

TEST(MainMenu, LetterSRunsThePasswordChange) {
    for (int k : {int('S'), int('s')}) {
        MenuRun m;
        m.keys({k});
        // The change screen's masked entry waits with the script empty.
        EXPECT_THROW(m.run(), ScriptExhausted);
        EXPECT_EQ(row(2).substr(28, 21), "PASSWORD MODIFICATION");
    }
}

TEST(MainMenu, LetterThatBeginsNoPromptDoesNothing) {
    MenuRun m;
    // Keys that begin no prompt leave the screen byte-for-byte the same between the two shots.
    m.keys({kProbe, 'X', 'z', '1', kProbe, key::Esc});
    m.run();
    ASSERT_EQ(m.probe.shots.size(), 2u);
    EXPECT_EQ(m.probe.shots[0], m.probe.shots[1]);
}

TEST(MainMenu, HighlightRestsOnTheRoutineThatRan) {
    MenuRun m;
    // System Password, given up at its password; then Program Setup by arrows.
    m.keys({'S', key::Esc, kProbe, key::Up, key::Enter, key::Enter, key::Enter, key::Esc, kProbe,
            key::Esc});
    m.run();
    ASSERT_EQ(m.probe.shots.size(), 2u);
    EXPECT_EQ(m.highlighted(0), 5);
    EXPECT_EQ(trimRight(m.probe.text(0, 24)), kMessages[4]);
    EXPECT_EQ(m.highlighted(1), 4);
    EXPECT_EQ(trimRight(m.probe.text(1, 24)), kMessages[3]);
    for (std::size_t i = 0; i < 2; ++i) {  // the main screen drawn afresh
        EXPECT_EQ(m.probe.text(i, 7).substr(35, 9), "Main Menu");
        EXPECT_EQ(m.probe.text(i, 2).substr(32, 16), " DUEKEEP! v1.99s");
        EXPECT_EQ(m.probe.attr(i, 20, 5), 0x4B);
        // No password-screen text is left on row 5, which shows the menu was redrawn.
        EXPECT_EQ(m.probe.text(i, 5).find("PASSWORD"), std::string::npos);
    }
    EXPECT_TRUE(fs::exists("BILLSET.DTA"));
}

TEST(MainMenu, CreditsShowAndLeaveTheScreenUnchanged) {
    {
        MenuRun m;
        m.keys({key::F8});
        EXPECT_THROW(m.run(), ScriptExhausted);  // waiting in the credits
        EXPECT_EQ(row(1).substr(1, 15), "DUEKEEP! v1.99s");
        EXPECT_EQ(row(7).find("Main Menu"), std::string::npos);
    }
    MenuRun m;
    // 'q' dismisses the credits; the cursor and the highlight on prompt 2 must come back as they
    // were.
    m.keys({key::Down, kProbe, key::F8, 'q', kProbe, key::Esc});
    m.run();
    ASSERT_EQ(m.probe.shots.size(), 2u);
    EXPECT_EQ(m.probe.shots[0], m.probe.shots[1]);
    EXPECT_EQ(m.probe.cursors[0], m.probe.cursors[1]);
    EXPECT_EQ(m.highlighted(1), 2);
}

TEST(MainMenu, HelpScreenShowsAndLeavesTheScreenUnchanged) {
    {
        MenuRun m;
        m.keys({key::F1});
        EXPECT_THROW(m.run(), ScriptExhausted);
        EXPECT_EQ(trimmedRow(1), " Press Alt-H to read Help file    Press F8 for credits");
        EXPECT_EQ(trimmedRow(2), " Press Alt-C for a calendar");
        EXPECT_EQ(trimmedRow(10),
                  " Students can manage their finances with simplicity.  No more check register!");
        EXPECT_EQ(row(5)[1], '"');
        EXPECT_EQ(trimmedRow(12),
                  " Press F9 to switch Caps Lock on or off (CAPS shows at the top right while on)");
    }
    MenuRun m;
    m.keys({kProbe, key::F1, key::F8, kProbe, key::Esc});  // F8 is just a key in that wait
    m.run();
    ASSERT_EQ(m.probe.shots.size(), 2u);
    EXPECT_EQ(m.probe.shots[0], m.probe.shots[1]);
}

TEST(MainMenu, ManualViewerFromTheMenuGivesTheMenuBack) {
    MenuRun m;
    ASSERT_TRUE(fs::exists("DUEKEEP.TXT"));
    // Two Downs highlight Closed bills. Alt-H opens the manual, and the two Escs close the file
    // list and then the viewer.
    m.keys({key::Down, key::Down, kProbe, key::AltH, key::Esc, key::Esc, kProbe, key::Esc});
    m.run();
    ASSERT_EQ(m.probe.shots.size(), 2u);
    EXPECT_EQ(m.probe.shots[0], m.probe.shots[1]);
    EXPECT_EQ(m.highlighted(1), 3);
}

TEST(MainMenu, HotKeysAreBoundAtANormalStart) {
    MenuRun m;
    std::vector<bool> bound;
    // Replacing the hook means std_ and enh_ are not filled in this test.
    m.probe.also = [&bound] {
        for (int k : {key::AltC, key::F1, key::F8, key::AltH}) bound.push_back(con().isHotKey(k));
    };
    m.keys({kProbe, key::Esc});
    m.run();
    EXPECT_EQ(bound, std::vector<bool>(4, true));
}

}  // namespace
