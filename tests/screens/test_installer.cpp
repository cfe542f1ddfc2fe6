// Installer against temporary drive directories.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "screens/installer.h"
#include "store/password_hash.h"
#include "store/program.h"
#include "store/saved_vars.h"
#include "console/console.h"
#include "console/headless.h"
#include "core/keys.h"
#include "support/temp_dir.h"

using namespace dk::testsupport;

namespace fs = std::filesystem;
using namespace dk;

namespace {

// Reads the whole file in binary, so CR LF pairs come back unchanged.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Binary, so strings with "\r\n" land on disk exactly as given. An existing file is truncated.
void spit(const fs::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary);
    out << s;
}

class Install : public ::testing::Test {
protected:
    // src holds the files the installer copies, and the DUEKEEP_DRIVE_C and DUEKEEP_DRIVE_D
    // variables map drives C: and D: onto the c and d directories. E has no mapping, which the
    // refused-drive test relies on. The working directory becomes src, so relative names such as
    // DUEKEEPP.DTA are written there.
    void SetUp() override {
        root_ = tmp_.path();
        fs::create_directories(root_ / "src");
        fs::create_directories(root_ / "c");
        fs::create_directories(root_ / "d");
        spit(root_ / "src" / "DUEKEEP.DKT", "table bytes");
        spit(root_ / "src" / "DUEKEEP.TXT", "manual");
        spit(root_ / "src" / "duekeep", "program");
        // The test that checks the copy for the owner execute bit needs it set here.
        fs::permissions(root_ / "src" / "duekeep", fs::perms::owner_exec, fs::perm_options::add);
        setenv("DUEKEEP_DRIVE_C", (root_ / "c").c_str(), 1);
        setenv("DUEKEEP_DRIVE_D", (root_ / "d").c_str(), 1);
        unsetenv("DUEKEEP_DRIVE_E");
        fs::current_path(root_ / "src");
    }
    void TearDown() override {
        unsetenv("DUEKEEP_DRIVE_C");
        unsetenv("DUEKEEP_DRIVE_D");
    }
    // A fresh session per run, with a fixed date so reminderBlock can be rebuilt for comparison.
    // The installer always ends with ProgramEnd, and all 25 rows of the last screen are kept in
    // screen_ for the checks.
    void run(std::initializer_list<int> keys) {
        HeadlessSession s(Date::fromYmd(1994, 6, 10));
        s.be().keys(keys);
        EXPECT_THROW(installer(), ProgramEnd);
        screen_.clear();
        for (int r = 0; r < 25; ++r) screen_.push_back(con().rowText(r));
    }
    TempDir tmp_;
    fs::path root_;
    std::vector<std::string> screen_;
};

// The block opens with an empty CR LF line, and thirteen CR LFs in all means twelve lines follow
// that empty one. It must also end with CR LF so the old startup file can follow directly.
TEST(ReminderBlock, TwelveCrLfLinesAfterAnEmptyOne) {
    const std::string b = reminderBlock("D:", Date::fromYmd(1994, 6, 10));
    EXPECT_EQ(b.substr(0, 2), "\r\n");
    EXPECT_NE(b.find("\r\nECHO OFF\r\nCLS\r\nREM *************\r\nREM Placed here by DUEKEEP"),
              std::string::npos);
    EXPECT_NE(b.find(" on 06/10/1994\r\nD:\r\nCD\\DUEKEEP\r\n"), std::string::npos);
    EXPECT_NE(b.find("\r\nDUEKEEP CHECK\r\nCD\\\r\nREM *************\r\n"), std::string::npos);
    int lines = 0;
    // Each find resumes two bytes past the previous match, so every CR LF pair is counted once.
    for (std::size_t p = 0; (p = b.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
    EXPECT_EQ(lines, 13);
    EXPECT_EQ(b.substr(b.size() - 2), "\r\n");
}

TEST_F(Install, FirstInstallWithReminderKeepsOldStartupFile) {
    spit(root_ / "c" / "AUTOEXEC.BAT", "PROMPT $P$G\r\nPATH C:\\DOS\r\n");
    // The keys: drive d, Enter, Y to add the reminder, Y to go ahead.
    run({'d', key::Enter, 'Y', 'Y'});
    EXPECT_EQ(slurp(root_ / "d" / "DUEKEEP" / "DUEKEEP.DKT"), "table bytes");
    EXPECT_EQ(slurp(root_ / "d" / "DUEKEEP" / "DUEKEEP.TXT"), "manual");
    EXPECT_TRUE((fs::status(root_ / "d" / "DUEKEEP" / "duekeep").permissions() & fs::perms::owner_exec) !=
                fs::perms::none);
    EXPECT_EQ(slurp(root_ / "c" / "AUTOEXEC.OLD"), "PROMPT $P$G\r\nPATH C:\\DOS\r\n");
    const std::string bat = slurp(root_ / "c" / "AUTOEXEC.BAT");
    // The new startup file is the reminder followed by the whole old file, and AUTOEXEC.OLD holds
    // the old file as it was.
    EXPECT_EQ(bat, reminderBlock("D:", Date::fromYmd(1994, 6, 10)) + "PROMPT $P$G\r\nPATH C:\\DOS\r\n");
    EXPECT_FALSE(fs::exists(root_ / "c" / "TEMP.TXT"));
    EXPECT_EQ(trimRight(screen_[1]), " Please read documentation by typing:  DUEKEEP READ");
    EXPECT_EQ(trimRight(screen_[3]), " To start program: D:, then CD\\DUEKEEP, then DUEKEEP");
    EXPECT_EQ(trimRight(screen_[4]), " No password file here: copy DUEKEEPP.DTA to the new directory");
}

// The last screen names the password only when the copied file holds it.
TEST_F(Install, PasswordNamedOnlyWhenTheCopiedFileHoldsIt) {
    // Only a password file holding the hash of the initial password gets the password named on
    // screen. With any other hash the screen points to the copied file, which must arrive byte for
    // byte.
    spit("DUEKEEPP.DTA", encodeSavedVars({{"MCOMPPASS", Value(hashPassword(DUEKEEP_INITIAL_PASSWORD))}}));
    run({'d', key::Enter, 'N', 'Y'});
    EXPECT_EQ(trimRight(screen_[4]), std::string(" Password is:  ") + DUEKEEP_INITIAL_PASSWORD);
    spit("DUEKEEPP.DTA", encodeSavedVars({{"MCOMPPASS", Value(hashPassword("CHANGED"))}}));
    run({'d', key::Enter, 'N', 'Y'});
    EXPECT_EQ(trimRight(screen_[4]), " Password is:  the one you use here (its DUEKEEPP.DTA was copied)");
    EXPECT_EQ(slurp(root_ / "d" / "DUEKEEP" / "DUEKEEPP.DTA"), slurp("DUEKEEPP.DTA"));
}

// The second run backs up the file the first run wrote, so the two reminder blocks end up stacked
// above the original lines.
TEST_F(Install, SecondInstallStacksTwoBlocks) {
    spit(root_ / "c" / "AUTOEXEC.BAT", "PROMPT $P$G\r\n");
    run({'d', key::Enter, 'Y', 'Y'});
    const std::string afterFirst = slurp(root_ / "c" / "AUTOEXEC.BAT");
    run({'d', key::Enter, 'Y', 'Y'});
    EXPECT_EQ(slurp(root_ / "c" / "AUTOEXEC.OLD"), afterFirst);
    const std::string block = reminderBlock("D:", Date::fromYmd(1994, 6, 10));
    EXPECT_EQ(slurp(root_ / "c" / "AUTOEXEC.BAT"), block + block + "PROMPT $P$G\r\n");
}

TEST_F(Install, NoStartupFileGetsTheWholeBlock) {
    // Without C:\AUTOEXEC.BAT the block is followed by what C:\AUTOEXEC.OLD
    // holds, or by a REM line when there is no such file either.
    struct Case { const char* old; const char* tail; } cases[] = {
        {nullptr, "REM"},
        {"PROMPT $P$G\r\n", "PROMPT $P$G\r\n"},
    };
    // Both files are removed before each case so the cases do not see each other's results. A bare
    // Enter accepts drive C.
    for (const auto& c : cases) {
        fs::remove(root_ / "c" / "AUTOEXEC.BAT");
        fs::remove(root_ / "c" / "AUTOEXEC.OLD");
        if (c.old) spit(root_ / "c" / "AUTOEXEC.OLD", c.old);
        run({key::Enter, 'Y', 'Y'});  // default drive C
        const std::string bat = slurp(root_ / "c" / "AUTOEXEC.BAT");
        EXPECT_EQ(bat, reminderBlock("C:", Date::fromYmd(1994, 6, 10)) + c.tail);
        EXPECT_EQ(fs::exists(root_ / "c" / "AUTOEXEC.OLD"), c.old != nullptr);
        EXPECT_TRUE(fs::exists(root_ / "c" / "DUEKEEP" / "DUEKEEP.DKT"));
    }
}

TEST_F(Install, StartupFileIsKeptWhenItsBackupFails) {
    spit(root_ / "c" / "AUTOEXEC.BAT", "PROMPT $P$G\r\n");
    // A directory under the backup's name makes the backup fail. The startup file must then stay
    // as it was, while the program files are still copied.
    fs::create_directories(root_ / "c" / "AUTOEXEC.OLD");  // cannot be written as a file
    run({'d', key::Enter, 'Y', 'Y', ' '});  // the failure waits for a key
    EXPECT_EQ(slurp(root_ / "c" / "AUTOEXEC.BAT"), "PROMPT $P$G\r\n");
    EXPECT_TRUE(fs::exists(root_ / "d" / "DUEKEEP" / "DUEKEEP.DKT"));
    EXPECT_EQ(trimRight(screen_[1]), " Please read documentation by typing:  DUEKEEP READ");
}

TEST_F(Install, NoReminderLeavesStartupFileAlone) {
    spit(root_ / "c" / "AUTOEXEC.BAT", "PROMPT $P$G\r\n");
    run({'d', key::Enter, 'N', 'Y'});
    EXPECT_TRUE(fs::exists(root_ / "d" / "DUEKEEP" / "DUEKEEP.DKT"));
    EXPECT_EQ(slurp(root_ / "c" / "AUTOEXEC.BAT"), "PROMPT $P$G\r\n");
    EXPECT_FALSE(fs::exists(root_ / "c" / "AUTOEXEC.OLD"));
}

TEST_F(Install, EscAtAreYouSureChangesNothing) {
    // Esc at the final question leaves both drives untouched.
    run({'d', key::Enter, 'Y', key::Esc});
    EXPECT_FALSE(fs::exists(root_ / "d" / "DUEKEEP"));
    EXPECT_FALSE(fs::exists(root_ / "c" / "AUTOEXEC.BAT"));
}

TEST_F(Install, DriveOutsideCToZIsRefused) {
    // B and 1 keep the user in the field; E is taken, but has no mapping.
    run({'b', key::Enter, key::Home, '1', key::Enter, key::Home, 'e', key::Enter, 'N', 'Y'});
    EXPECT_EQ(trimRight(screen_[1]), " Drive E: is not available.");
    EXPECT_EQ(trimRight(screen_[2]), " Set DUEKEEP_DRIVE_E to the directory that stands for it.");
    EXPECT_EQ(trimRight(screen_[3]), " Nothing was installed.");
    EXPECT_TRUE(fs::is_empty(root_ / "c"));
    EXPECT_TRUE(fs::is_empty(root_ / "d"));
}

// Links planted at the installer's fixed temporary file and at the names it
// copies to lead nowhere: the files they point to keep their bytes (a
// dangling one makes no file), and the names end up as plain files.
TEST_F(Install, PlantedLinksAreReplacedNotWrittenThrough) {
    // Runs once with links to real files and once with dangling links. Each pass rebuilds the
    // directories and links first, so the two passes stay independent.
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling links" : "links to files outside");
        const fs::path outside = root_ / "outside";
        fs::remove_all(outside);
        fs::remove_all(root_ / "d" / "DUEKEEP");
        fs::remove(root_ / "c" / "TEMP.TXT");
        fs::create_directories(outside);
        fs::create_directories(root_ / "d" / "DUEKEEP");
        if (!dangling) {
            spit(outside / "temp", "not yours");
            spit(outside / "manual", "not yours either");
        }
        fs::create_symlink(outside / "temp", root_ / "c" / "TEMP.TXT");
        fs::create_symlink(outside / "manual", root_ / "d" / "DUEKEEP" / "DUEKEEP.TXT");
        run({'d', key::Enter, 'Y', 'Y'});
        EXPECT_EQ(fs::exists(outside / "temp"), !dangling);
        EXPECT_EQ(fs::exists(outside / "manual"), !dangling);
        if (!dangling) {
            EXPECT_EQ(slurp(outside / "temp"), "not yours");
            EXPECT_EQ(slurp(outside / "manual"), "not yours either");
        }
        EXPECT_FALSE(fs::is_symlink(root_ / "d" / "DUEKEEP" / "DUEKEEP.TXT"));
        EXPECT_EQ(slurp(root_ / "d" / "DUEKEEP" / "DUEKEEP.TXT"), "manual");
        // symlink_status, unlike status, does not follow the link, so this checks that no TEMP.TXT
        // entry of any kind is left, link included.
        EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "c" / "TEMP.TXT")));
    }
}

}  // namespace
