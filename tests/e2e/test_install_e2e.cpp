// cmake --install under a prefix, then a data directory made and the
// program started with the README's own words.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../support/temp_dir.h"
#include "../support/tmux_driver.h"

namespace fs = std::filesystem;

namespace {

using namespace dk::testsupport;

TEST(InstallEndToEnd, PrefixHoldsTheProgramAndADataDirectoryToCopy) {
    if (!haveCommand("cmake")) GTEST_SKIP() << "cmake is not on PATH";
    TempDir dir;
    const fs::path prefix = dir.path() / "P";
    // The trailing echo puts the exit status of cmake into the captured text as DK_RC_<status>, so
    // a failed install shows up as a missing DK_RC_0 together with cmake's own messages.
    const std::string out = commandOutput("cmake --install " + shellQuote(DK_BINARY_DIR) + " --prefix " +
                                          shellQuote(prefix.string()) + " 2>&1; echo DK_RC_$?");
    ASSERT_TRUE(contains(out, "DK_RC_0")) << out;

    const fs::path program = prefix / "bin" / "duekeep";
    ASSERT_TRUE(fs::exists(program)) << out;
    // Checks the owner execute bit: the installed file must be runnable, not only present.
    EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
    const fs::path data = prefix / "share" / "duekeep";
    // Every table, index, password and manual file must land in share/duekeep, because that whole
    // directory is what a user copies to make a data directory.
    for (const char* f : {"DUEKEEP.DKT", "CARDS.DKT", "CLOSEOUT.DKT", "SUBJECTS.DKT", "DUEKEEP.SRT",
                          "CARDS.SRT", "CLOSEOUT.SRT", "SUBJECTS.SRT", "MYDATE.SRT", "CLOSEDAT.SRT",
                          "DUEKEEPP.DTA", "DUEKEEP.TXT"})
        EXPECT_TRUE(fs::is_regular_file(data / f)) << f;
    // A copy of the program inside the data directory would be copied into every user's data
    // directory by the cp below.
    EXPECT_FALSE(fs::exists(data / "duekeep")) << "the program belongs in bin/";
    EXPECT_TRUE(fs::is_regular_file(prefix / "share" / "doc" / "duekeep" / "DUEKEEP.TXT"));

    // The skip comes after the install checks, so they still run where tmux is missing.
    if (!haveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
    // With HOME set to the test directory, ~/duekeep lands inside the temporary directory and is
    // checked after the run.
    TmuxTerminal t(dir.path());  // HOME is the test directory
    ASSERT_TRUE(t.ok());
    const std::string p = prefix.string();
    t.run("export PATH=" + shellQuote(p + "/bin") + ":$PATH");
    // The README's words: cp -n never overwrites files already in ~/duekeep, so a second copy
    // keeps a user's tables.
    t.run("mkdir -p ~/duekeep && cp -n " + shellQuote(p) + "/share/duekeep/* ~/duekeep/");
    // The program is found through the PATH set above and runs with the copied data directory as
    // its working directory.
    t.run("cd ~/duekeep && duekeep");
    t.expectToShow({"PLEASE ENTER YOUR PASSWORD:"});
    t.send("DUEKEEP Enter");
    t.expectToShow({"Main Menu", "Exit to DOS"});
    t.send("Escape");
    t.expectToShow({"Please type: DUEKEEP READ"});
    // $? here is the status of duekeep, which has just left after the hint line.
    t.run("echo DK_RC_$?");
    t.expectToShow({"DK_RC_0"});
    // The copied tables must still be in the data directory under HOME after the program has run.
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "duekeep" / "SUBJECTS.DKT"));
}

// Installed with --strip: the program carries no debugging sections, man
// finds its page under the prefix, and a start outside a data directory names
// the installed one to copy.
TEST(InstallEndToEnd, StrippedProgramManPageAndTheDataDirectoryToCopy) {
    if (!haveCommand("cmake")) GTEST_SKIP() << "cmake is not on PATH";
    TempDir dir;
    const fs::path prefix = dir.path() / "P";
    const std::string out = commandOutput("cmake --install " + shellQuote(DK_BINARY_DIR) + " --prefix " +
                                          shellQuote(prefix.string()) + " --strip 2>&1; echo DK_RC_$?");
    ASSERT_TRUE(contains(out, "DK_RC_0")) << out;
    const std::string program = (prefix / "bin" / "duekeep").string();
    // Only the installed copy must lack .debug_info; the build tree's copy must keep it, which
    // shows that --strip removed it and the build did not.
    if (haveCommand("readelf")) {
        EXPECT_FALSE(contains(commandOutput("readelf -S " + shellQuote(program)), ".debug_info"));
        EXPECT_TRUE(contains(commandOutput("readelf -S " + shellQuote(std::string(DK_BINARY_DIR) + "/duekeep")),
                             ".debug_info"))
            << "the build itself keeps them";
    }
    EXPECT_TRUE(fs::is_regular_file(prefix / "share" / "man" / "man1" / "duekeep.1"));
    if (haveCommand("man")) {
        // MANPATH limited to the prefix makes man find only the installed page, MANWIDTH=80 fixes
        // the line wrapping so the phrases stay whole, and -P cat prints without a pager.
        const std::string page = commandOutput("MANPATH=" + shellQuote((prefix / "share" / "man").string()) +
                                               " MANWIDTH=80 man -P cat duekeep 2>&1");
        EXPECT_TRUE(contains(page, "duekeep - a personal bill tracker for the terminal")) << page;
        EXPECT_TRUE(contains(page, "--password-file FILE")) << page;
    }
    // A directory with no tables in it, so CHECK must refuse to start there.
    fs::create_directory("empty");
    const std::string said = commandOutput("cd empty && " + shellQuote(program) + " CHECK 2>&1; echo DK_RC_$?");
    EXPECT_TRUE(contains(said, "is not a DUEKEEP! data directory")) << said;
    // The refusal names the installed share/duekeep under this prefix as the directory to copy, in
    // the README's cp -n form.
    EXPECT_TRUE(contains(said, "cp -n " + (prefix / "share" / "duekeep").string() + "/* ~/duekeep/")) << said;
    EXPECT_TRUE(contains(said, "DK_RC_1")) << said;
}

}  // namespace
