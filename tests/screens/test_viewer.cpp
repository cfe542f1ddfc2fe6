// Text viewer and file editor: what they show, and what they write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdlib.h>

#include "screens/viewer.h"
#include "os/files.h"
#include "support/app_fixture.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

TEST(Viewer, WithoutTxtFilesGoesStraightToTheManual) {
    TempDir dir;
    spit("notes.doc", "x");
    HeadlessSession s;
    s.be().keys({key::Esc});  // the editor; no list was offered
    EXPECT_TRUE(VX7READ("DUEKEEP.TXT"));
    EXPECT_EQ(row(1).substr(0, 21), " Reading: DUEKEEP.TXT");
    EXPECT_EQ(con().charAt(2, 0), 218);
    EXPECT_EQ(con().charAt(24, 78), 217);
    EXPECT_EQ(con().row(), 24);
    EXPECT_EQ(con().col(), 0);
    EXPECT_FALSE(fs::exists("DUEKEEP.TXT"));
}

TEST(Viewer, EscInTheListOpensTheDefault) {
    TempDir dir;
    spit("A.TXT", "first file\r\n");
    spit("DUEKEEP.TXT", "Manual line one\r\n");
    HeadlessSession s;
    Probe probe;
    s.be().keys({kProbe, key::Esc, kProbe, key::Esc});
    VX7READ("DUEKEEP.TXT");
    ASSERT_EQ(probe.shots.size(), 2u);
    EXPECT_EQ(probe.text(0, 3).substr(4, 6), "Select");
    EXPECT_EQ(probe.text(0, 4)[2], char(196));  // the line under "Select"
    EXPECT_EQ(probe.text(0, 4)[13], char(196));
    EXPECT_EQ(probe.text(1, 1).substr(0, 21), " Reading: DUEKEEP.TXT");
    EXPECT_NE(probe.text(1, 3).find("Manual line one"), std::string::npos);
}

TEST(Viewer, PickedFileIsShownAndNeverWritten) {
    TempDir dir;
    spit("ONE.TXT", "alpha\r\n");
    spit("TWO.TXT", "beta\r\n");
    const std::vector<std::string> names = listDir(".", "*.TXT");
    ASSERT_EQ(names.size(), 2u);
    HeadlessSession s;
    Probe probe;
    // Second name; then type into the viewer and leave it with Ctrl-W.
    s.be().keys({key::Down, key::Enter, kProbe});
    s.be().type("CHANGED ");
    s.be().keys({key::Enter, key::CtrlW});
    VX7READ("DUEKEEP.TXT");
    ASSERT_EQ(probe.shots.size(), 1u);
    EXPECT_EQ(trimRight(probe.text(0, 1)).substr(0, 10 + names[1].size()), " Reading: " + names[1]);
    EXPECT_NE(probe.text(0, 3).find(names[1] == "ONE.TXT" ? "alpha" : "beta"), std::string::npos);
    EXPECT_EQ(slurp("ONE.TXT"), "alpha\r\n");
    EXPECT_EQ(slurp("TWO.TXT"), "beta\r\n");
    EXPECT_FALSE(fs::exists("DUEKEEP.TXT"));
}

// Host names are UTF-8; the list shows them in code page 437, and drops a
// character the code page has no place for.
TEST(Viewer, ListShowsUtf8NamesInCodePage437) {
    TempDir dir;
    spit("caf\xc3\xa9.TXT", "x");
    spit("\xe4\xb8\xadZ.TXT", "y");
    HeadlessSession s;
    Probe probe;
    s.be().keys({kProbe, key::Esc, key::Esc});
    VX7READ("DUEKEEP.TXT");
    ASSERT_EQ(probe.shots.size(), 1u);
    std::string list;
    for (int r = 5; r <= 8; ++r) list += probe.text(0, r) + "|";
    EXPECT_NE(list.find("caf\x82.TXT"), std::string::npos) << list;
    EXPECT_NE(list.find("\xb3Z.TXT"), std::string::npos) << list;  // right after the frame
    EXPECT_EQ(list.find('\xe4'), std::string::npos) << list;
}

TEST(Viewer, ListScrollsWithinFourRows) {
    TempDir dir;
    for (const char* n : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "F.TXT"}) spit(n, n);
    HeadlessSession s;
    Probe probe;
    s.be().keys({kProbe, key::End, kProbe, key::Esc, key::Esc});
    VX7READ("DUEKEEP.TXT");
    ASSERT_EQ(probe.shots.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(probe.text(i, 9)[1], char(192));  // the frame's bottom stays
        for (int c = 2; c <= 13; ++c) EXPECT_EQ(probe.text(i, 9)[std::size_t(c)], char(196));
    }
    EXPECT_NE(probe.shots[0], probe.shots[1]);  // the list moved
}

struct EditorRun {
    TempDir dir;
    HeadlessSession s;
    Probe probe;
    void name(const std::string& n) {
        s.be().type(n);
        s.be().keys({key::Enter});
    }
};

// Esc writes nothing, so it does not say the file was saved.
TEST(FileEditor, EscKeepsTheFile) {
    EditorRun e;
    spit("LETTER.TXT", "Dear Sir,\r\nPay me.\r\n");
    const auto before = fs::last_write_time("LETTER.TXT");
    e.name("letter.txt");
    e.s.be().type("XXXX");
    e.s.be().keys({key::Esc});
    EXPECT_TRUE(fileEditor());
    EXPECT_EQ(slurp("LETTER.TXT"), "Dear Sir,\r\nPay me.\r\n");
    EXPECT_EQ(fs::last_write_time("LETTER.TXT"), before);
    // The closing empty line scrolls the screen up by one row.
    EXPECT_EQ(row(23).substr(0, 19), "File save Aborted.\xc4");
    EXPECT_EQ(trimmedRow(24), "");
    EXPECT_EQ(row(0).substr(0, 20), " Editing: letter.txt");
    EXPECT_EQ(e.s.be().pending(), 0u);
}

TEST(FileEditor, CtrlWWritesTheEditedText) {
    EditorRun e;
    spit("LETTER.TXT", "Dear Sir,\r\n");
    e.name("LETTER.TXT");
    e.s.be().type("Hi ");
    e.s.be().keys({key::CtrlW});
    fileEditor();
    EXPECT_EQ(slurp("LETTER.TXT").substr(0, 12), "Hi Dear Sir,");
    EXPECT_EQ(row(23).substr(0, 11), "File Saved.");
}

// A UTF-8 file is shown and saved as UTF-8: é shows as its glyph, what
// code page 437 cannot show (€, a CJK letter) shows as a block and is kept,
// a typed é goes in as UTF-8, and each line keeps its own end.
TEST(FileEditor, Utf8FileStaysUtf8WithItsLineEnds) {
    EditorRun e;
    const std::string original = "# caf\xc3\xa9 \xe2\x82\xac \xe4\xb8\xad\nexport A=1\r\nB=2\n";
    spit("profile", original);
    e.name("profile");
    e.s.be().keys({kProbe});
    e.s.be().keys({'Z', 0x82 /* é typed */, key::CtrlW});
    EXPECT_TRUE(fileEditor());
    ASSERT_EQ(e.probe.shots.size(), 1u);
    EXPECT_EQ(e.probe.text(0, 3).substr(1, 12), std::string("# caf\x82 \xfe \xfe  "));
    EXPECT_EQ(slurp("profile"), "Z\xc3\xa9" + original);
    EXPECT_EQ(row(23).substr(0, 12), "File Saved.\xc4");
}

// A file that is not UTF-8 is code page 437 bytes, and stays so.
TEST(FileEditor, Cp437FileStaysCp437) {
    EditorRun e;
    spit("AUTOEXEC.BAT", "REM Gr\x81\xe1" "e \xcd\xcd\r\n");
    e.name("AUTOEXEC.BAT");
    e.s.be().keys({kProbe, 0x82, key::CtrlW});
    EXPECT_TRUE(fileEditor());
    EXPECT_EQ(e.probe.text(0, 3).substr(1, 12), "REM Gr\x81\xe1" "e \xcd\xcd");
    EXPECT_EQ(slurp("AUTOEXEC.BAT"), "\x82REM Gr\x81\xe1" "e \xcd\xcd\r\n");
}

// Saving through a symbolic link writes the file it points to and leaves
// the link; a file with a second hard link stays one file under both names.
TEST(FileEditor, LinksKeepPointingAtTheEditedFile) {
    EditorRun e;
    fs::create_directory("dotfiles");
    spit("dotfiles/profile", "PATH=/bin\n");
    fs::create_symlink("dotfiles/profile", ".profile");
    spit("shared.txt", "one\n");
    fs::create_hard_link("shared.txt", "other-name.txt");
    e.name(".profile");
    e.s.be().keys({'#', key::CtrlW});
    EXPECT_TRUE(fileEditor());
    EXPECT_TRUE(fs::is_symlink(".profile"));
    EXPECT_EQ(slurp("dotfiles/profile"), "#PATH=/bin\n");

    e.name("shared.txt");
    e.s.be().keys({'2', key::CtrlW});
    EXPECT_TRUE(fileEditor());
    EXPECT_EQ(fs::hard_link_count("shared.txt"), 2u);
    EXPECT_TRUE(fs::equivalent("shared.txt", "other-name.txt"));
    EXPECT_EQ(slurp("other-name.txt"), "2one\n");
}

// A save that cannot be written keeps the user in the editor with the text,
// saying so; Esc then leaves, and the run fails.
TEST(FileEditor, FailedSaveKeepsTheTextInTheEditor) {
    if (!fs::exists("/proc/version")) GTEST_SKIP() << "no /proc";
    EditorRun e;
    const std::string before = slurp("/proc/version");
    e.name("/proc/version");
    e.s.be().keys({'x', 'y', key::CtrlW, kProbe, key::Esc});
    EXPECT_FALSE(fileEditor());
    ASSERT_EQ(e.probe.shots.size(), 1u);
    EXPECT_NE(e.probe.text(0, 1).find("NOT SAVED: the file could not be written"), std::string::npos)
        << e.probe.text(0, 1);
    EXPECT_EQ(e.probe.text(0, 3).substr(1, 2), "xy") << "the text typed is still there";
    EXPECT_EQ(row(23).substr(0, 19), "File save Aborted.\xc4");
    EXPECT_EQ(slurp("/proc/version"), before);
}

// A file this user may not write is said to be read-only at once and
// opened for reading: typing changes nothing, and nothing is written.
TEST(FileEditor, ReadOnlyFileIsSaidSoAtOnce) {
    EditorRun e;
    spit("LOCKED.TXT", "keep\n");
    fs::permissions("LOCKED.TXT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const bool root = ::geteuid() == 0;
    if (root) {  // root may write anything: look as another user would
        fs::permissions(e.dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
        ASSERT_EQ(::seteuid(65534), 0);
    }
    e.name("LOCKED.TXT");
    e.s.be().keys({kProbe, 'z', key::CtrlW});
    const bool ok = fileEditor();
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    EXPECT_TRUE(ok);
    ASSERT_EQ(e.probe.shots.size(), 1u);
    EXPECT_NE(e.probe.text(0, 1).find("Editing: LOCKED.TXT  (read-only: cannot be saved)"), std::string::npos)
        << e.probe.text(0, 1);
    EXPECT_EQ(slurp("LOCKED.TXT"), "keep\n");
}

TEST(FileEditor, NameWithAccentsFindsTheHostFile) {
    EditorRun e;
    spit("caf\xc3\xa9.txt", "menu\r\n");  // the host name is UTF-8
    e.name(std::string("caf") + char(130) + ".txt");  // typed: code page 437
    e.s.be().type("new ");
    e.s.be().keys({key::CtrlW});
    fileEditor();
    EXPECT_EQ(slurp("caf\xc3\xa9.txt"), "new menu\r\n");
    EXPECT_EQ(row(0).substr(0, 18), std::string(" Editing: caf") + char(130) + ".txt");
}

TEST(FileEditor, MissingFileIsNotCreated) {
    struct Case { const char* typed; const char* shown; } cases[] = {
        {"NOPE.TXT", "File not found: NOPE.TXT"},
        {"", "File not found:"},
        {"Q:\\AUTOEXEC.BAT", "File not found: Q:\\AUTOEXEC.BAT"},
    };
    unsetenv("DUEKEEP_DRIVE_Q");
    for (const auto& c : cases) {
        EditorRun e;
        e.name(c.typed);
        fileEditor();
        bool shown = false;
        for (int r = 0; r < kRows; ++r) shown = shown || trimmedRow(r) == c.shown;
        EXPECT_TRUE(shown) << c.typed;
        EXPECT_TRUE(fs::is_empty(e.dir.path())) << c.typed;
    }
}

TEST(FileEditor, DosNameOnAMappedDrive) {
    EditorRun e;
    fs::create_directories(e.dir.path() / "drivec" / "work");
    spit(e.dir.path() / "drivec" / "work" / "letter.txt", "old\r\n");
    setenv("DUEKEEP_DRIVE_C", (e.dir.path() / "drivec").c_str(), 1);
    e.name("C:\\WORK\\LETTER.TXT");
    e.s.be().type("new ");
    e.s.be().keys({key::CtrlW});
    fileEditor();
    unsetenv("DUEKEEP_DRIVE_C");
    EXPECT_EQ(slurp(e.dir.path() / "drivec" / "work" / "letter.txt").substr(0, 7), "new old");
    EXPECT_EQ(row(23).substr(0, 11), "File Saved.");
}

TEST(FileEditor, PromptScreen) {
    EditorRun e;
    e.s.be().keys({kProbe, key::Enter});
    fileEditor();
    ASSERT_EQ(e.probe.shots.size(), 1u);
    EXPECT_EQ(trimRight(e.probe.text(0, 1)),
              " Enter file to edit:  EXAMPLE:  C:\\AUTOEXEC.BAT  or  C:\\WORK\\LETTER.TXT");
    EXPECT_EQ(trimRight(e.probe.text(0, 10)), " You can press Cntrl-W to Save,  ESC to Abort");
    EXPECT_EQ(trimRight(e.probe.text(0, 11)), " Read DUEKEEP.TXT for Editor commands");
}

}  // namespace
