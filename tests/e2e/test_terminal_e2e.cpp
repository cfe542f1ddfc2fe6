// The program among other programs: options, exit statuses, terminals it
// cannot use, NO_COLOR and job control, as a user meets them in a shell.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "../support/temp_dir.h"
#include "../support/tmux_driver.h"

namespace fs = std::filesystem;

namespace {

using namespace dk::testsupport;

struct Outcome {
    int status;
    std::string out;
};

// The program run from a shell without a terminal, stderr with stdout.
Outcome runProgram(const std::string& args) {
    const std::string cmd = shellQuote((distDir() / "duekeep").string()) + " " + args + " </dev/null 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// READ, Esc at the file list: the manual in the viewer. The same line prints
// DK_RC_ and the exit status when the program ends, so nothing need be typed
// at the shell after the last key, which could still reach the program.
void readTheManual(TmuxTerminal& t) {
    t.run("./duekeep READ; echo DK_RC_$?");
    t.expectToShow({"Select"});
    t.send("Escape");
    t.expectToShow({"Reading: DUEKEEP.TXT", "User's Manual"});
}

TEST(TerminalEndToEnd, HelpAndVersionPrintAndTouchNoFile) {
    ASSERT_TRUE(fs::exists(distDir() / "duekeep")) << distDir();
    TempDir dir;  // empty: no password file, no tables
    const Outcome help = runProgram("--help");
    EXPECT_EQ(help.status, 0) << help.out;
    EXPECT_TRUE(contains(help.out, "Usage: duekeep [--data DIR] [RUN-MODE-WORD]")) << help.out;
    EXPECT_TRUE(contains(help.out, "CHECK")) << help.out;
    const Outcome version = runProgram("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "DUEKEEP! v1.99s\n");
    const Outcome unknown = runProgram("--frobnicate");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(contains(unknown.out, "unknown option --frobnicate")) << unknown.out;
    // Without a terminal the program says so and fails.
    const Outcome noTerminal = runProgram("READ");
    EXPECT_EQ(noTerminal.status, 1);
    EXPECT_TRUE(contains(noTerminal.out, "must be run in a terminal")) << noTerminal.out;
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(TerminalEndToEnd, ExitStatusesAndTerminalsItCannotUse) {
    if (!haveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
    TempDir dir(Start::Dist);
    TmuxTerminal t(dir.path());
    ASSERT_TRUE(t.ok());
    t.run("TERM=dumb ./duekeep READ; echo DK_RC_$?");
    std::string s = t.expectToShow({"DK_RC_1"});
    EXPECT_TRUE(contains(s, "TERM=dumb cannot place the cursor")) << s;
    // Each run answers with its own mark, so the previous answer still on the
    // screen is never taken for this one.
    t.run("clear; TERM=no-such-terminal ./duekeep READ; echo DK_RC2_$?");
    s = t.expectToShow({"DK_RC2_1"});
    EXPECT_TRUE(contains(s, "no-such-terminal is not a terminal type")) << s;

    t.run("clear; ./duekeep");
    t.expectToShow({"PLEASE ENTER YOUR PASSWORD:"});
    t.send("WRONG Enter");
    t.expectToShow({"Bad Password"});
    t.run("echo DK_RC3_$?");
    t.expectToShow({"DK_RC3_1"});
}

// NO_COLOR: the monochrome scheme, no colour in any cell.
TEST(TerminalEndToEnd, NoColorGivesTheMonochromeScheme) {
    if (!haveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
    TempDir dir(Start::Dist);
    const std::regex colour("\x1b\\[([0-9;]*;)?(3[0-7]|4[0-7]|9[0-7]|10[0-7]|38;5;[0-9]+|48;5;[0-9]+)(;[0-9]*)*m");
    for (const bool noColour : {false, true}) {
        TmuxTerminal t(dir.path());
        ASSERT_TRUE(t.ok());
        t.run(std::string(noColour ? "NO_COLOR=1 " : "") + "./duekeep");
        t.expectToShow({"PLEASE ENTER YOUR PASSWORD:"});
        t.send("DUEKEEP Enter");
        t.expectToShow({"Main Menu", "Exit to DOS"});
        const std::string s = t.screenWithAttributes();
        EXPECT_EQ(std::regex_search(s, colour), !noColour) << s;
        t.send("Escape");
        t.expectToShow({"Please type: DUEKEEP READ"});
    }
}

// The program's Caps Lock in a real terminal: F9 switches it, CAPS shows at
// the top right while it is on, and letters typed without Shift arrive as
// capitals.
TEST(TerminalEndToEnd, CapsLockIsSeenAndSwitchedWithF9) {
    if (!haveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
    TempDir dir(Start::Dist);
    TmuxTerminal t(dir.path());
    ASSERT_TRUE(t.ok());
    readTheManual(t);
    t.send("F9");
    t.send("Hello");
    std::string s = t.expectToShow({"HELLO"});
    EXPECT_EQ(s.substr(0, s.find('\n')).substr(76), "CAPS") << s;
    t.send("F9");
    t.send("Wo");
    s = t.expectToShow({"HELLOWo"});
    EXPECT_FALSE(contains(s.substr(0, s.find('\n')), "CAPS")) << s;
    t.send("Escape");
    t.expectToShow({"DK_RC_0"});
}

// Ctrl-Z gives the shell back like any full-screen program; fg draws the
// screen again and the program goes on where it was.
TEST(TerminalEndToEnd, CtrlZSuspendsAndFgRedraws) {
    if (!haveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
    TempDir dir(Start::Dist);
    TmuxTerminal t(dir.path());
    ASSERT_TRUE(t.ok());
    readTheManual(t);
    t.send("C-z");
    std::string s = t.expectToShow({"Stopped"});
    EXPECT_FALSE(contains(s, "Reading: DUEKEEP.TXT")) << s;
    t.run("clear; fg");
    s = t.expectToShow({"Reading: DUEKEEP.TXT", "User's Manual"});
    EXPECT_FALSE(contains(s, "Stopped")) << s;
    // Stopped from outside without warning, then continued: drawn again too.
    const std::string shell = commandOutput("tmux -L " + t.socket() + " display -p -t dk '#{pane_pid}'");
    const std::string pid = commandOutput("pgrep -P " + shell);
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(std::system(("kill -STOP " + pid).c_str()), 0);
    t.expectToShow({"Stopped"});
    // No clear: the program itself must draw over the shell's lines. The
    // stopped line of the first run printed its status already.
    t.run("fg; echo DK_RC_FG_$?");
    for (int i = 0; i < 100 && contains(s = t.screen(), "Stopped"); ++i) pause(50);
    EXPECT_FALSE(contains(s, "Stopped")) << s;
    EXPECT_TRUE(contains(s, "Reading: DUEKEEP.TXT")) << s;
    t.send("Escape");
    t.expectToShow({"DK_RC_FG_0"});
}

}  // namespace

namespace {

// Under a Latin-1 locale the keys arrive in Latin-1: a typed u umlaut (the
// byte 0xFC) reaches the text whole instead of being dropped as broken UTF-8.
TEST(TerminalEndToEnd, Latin1LocaleKeysArriveWhole) {
    if (!haveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
    if (commandOutput("locale -a | grep -ix de_DE.iso88591").empty())
        GTEST_SKIP() << "the de_DE.ISO-8859-1 locale is missing (bash tools/test.sh makes it)";
    TempDir dir(Start::Dist);
    spit("NOTE.TXT", "Hello\n");
    TmuxTerminal t(dir.path());
    ASSERT_TRUE(t.ok());
    t.run("LANG=de_DE.ISO-8859-1 ./duekeep MODIFY; echo DK_RC_$?");
    t.expectToShow({"Enter file to edit"});
    t.send("NOTE.TXT Enter");
    t.expectToShow({"Editing: NOTE.TXT"});
    t.send("J");
    t.send("-H fc");  // the Latin-1 byte, as a Latin-1 terminal sends it
    t.send("rgen C-w");
    t.expectToShow({"DK_RC_0"});
    EXPECT_EQ(slurp("NOTE.TXT"), "J\xc3\xbcrgenHello\n");
}

}  // namespace
