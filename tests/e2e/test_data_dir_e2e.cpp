// The data directory as a user names it: --data DIR, DUEKEEP_DATA, or the
// directory the program is started in, and what a start outside one says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "support/tmux_driver.h"

namespace fs = std::filesystem;

namespace {

using namespace dk::testsupport;

// A data directory beside an empty one, the user standing in the empty one.
struct TwoDirs {
    TempDir home;  // empty: the user's current directory
    fs::path data = home.path() / "money";
    std::string program = shellQuote((distDir() / "duekeep").string());
    TwoDirs() {
        fs::create_directory(data);
        for (const auto& e : fs::directory_iterator(distDir()))
            if (e.path().filename() != "duekeep") fs::copy_file(e.path(), data / e.path().filename());
    }
};

TEST(DataDirectory, OutsideOneTheProgramSaysSoAndHowToNameOne) {
    if (!haveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
    TwoDirs d;
    TmuxTerminal t(d.home.path());
    ASSERT_TRUE(t.ok());
    for (const char* word : {"", " CHECK", " INDEX"}) {
        SCOPED_TRACE(word);
        t.run("clear; " + d.program + word + "; echo DK_RC_$?");
        const std::string s = t.expectToShow({"DK_RC_1"});
        EXPECT_TRUE(contains(s, "is not a DUEKEEP! data directory")) << s;
        EXPECT_TRUE(contains(s, "duekeep --data DIR    or    DUEKEEP_DATA=DIR duekeep")) << s;
        EXPECT_FALSE(contains(s, "Bad Password")) << s;
        EXPECT_FALSE(contains(s, "Password file is missing")) << s;
    }
}

TEST(DataDirectory, DataOptionAndVariableNameTheDirectoryForEveryRun) {
    if (!haveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
    TwoDirs d;
    for (const std::string how : {"--data money", "--data=money", "DUEKEEP_DATA=money"}) {
        SCOPED_TRACE(how);
        TmuxTerminal t(d.home.path());
        ASSERT_TRUE(t.ok());
        const bool env = how.rfind("DUEKEEP_DATA", 0) == 0;
        const std::string prefix = env ? how + " " + d.program : d.program + " " + how;
        // The full-screen start finds the password file there ...
        t.run(prefix + "; echo DK_RC_$?");
        t.expectToShow({"PLEASE ENTER YOUR PASSWORD:"});
        t.send("DUEKEEP Enter");
        t.expectToShow({"Main Menu"});
        t.send("Escape");
        t.expectToShow({"DK_RC_0"});
        // ... and so does an export.
        t.run("clear; " + prefix + " --csv subjects; echo DK_RC2_$?");
        t.expectToShow({"DUEKEEP! password:"});
        t.send("DUEKEEP Enter");
        t.expectToShow({"THESUBJECT", "DK_RC2_0"});
    }
    // Nothing was made where the user stands.
    EXPECT_EQ(std::distance(fs::directory_iterator(d.home.path()), fs::directory_iterator()), 1);
}

}  // namespace
