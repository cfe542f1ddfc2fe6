/*
 * Tests that DOS-style names, with a drive letter or relative to the working directory, resolve
 * case-insensitively onto existing host entries, and that reading, writing, erasing, copying,
 * making directories and wildcard listing all go through that mapping. Drive letters map to
 * directories named by environment variables; a letter with no variable has no mapping and every
 * operation on it fails. Each test builds its own Drives fixture, and the relative-name cases only
 * resolve because the fixture's temporary directory is the working directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "os/files.h"
#include "support/platform_tmp.h"

using namespace dk;
using namespace dk::testsupport;
namespace fs = std::filesystem;

namespace {

// Two drive mappings and a small tree. C holds mixed-case names at its root and nested below it, D
// exists but is empty, and Data/ReadMe.txt sits outside both drives so relative names have
// something to find. The EnvVar members are declared after tmp, so they are destroyed and restore
// the variables before the directory goes.
struct Drives {
    TempDir tmp;
    EnvVar c{"DUEKEEP_DRIVE_C", tmp.file("c")};
    // The mapping for D ends in a slash, so the cases check that no doubled separator appears, as
    // in "d:\\DUEKEEP" becoming the D directory plus "/DUEKEEP".
    EnvVar d{"DUEKEEP_DRIVE_D", tmp.file("d") + "/"};
    Drives() {
        spit(tmp.file("c/AutoExec.Bat"), "@ECHO OFF\r\n");
        spit(tmp.file("c/Sub/Dir/File.TXT"), "f");
        fs::create_directories(tmp.file("d"));
        spit(tmp.file("Data/ReadMe.txt"), "r");
    }
};

// Directory order is not fixed, so listings are compared as sorted copies.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(Files, DosNamesToHostPaths) {
    Drives d;
    const std::string c = d.tmp.file("c");
    struct Case {
        const char* dos;
        // An empty optional means the name has no mapping at all.
        std::optional<std::string> host;
    } cases[] = {
        {"C:\\AUTOEXEC.BAT", c + "/AutoExec.Bat"},
        {"c:\\autoexec.bat", c + "/AutoExec.Bat"},
        {"C:AUTOEXEC.BAT", c + "/AutoExec.Bat"},
        {"C:\\SUB\\DIR\\FILE.TXT", c + "/Sub/Dir/File.TXT"},
        {"C:/sub/dir/file.txt", c + "/Sub/Dir/File.TXT"},
        {"C:\\SUB\\NEW\\X.TXT", c + "/Sub/NEW/X.TXT"},   // the new part stays as typed
        {"C:\\AUTOEXEC.OLD", c + "/AUTOEXEC.OLD"},
        {"C:\\", c},
        {"d:\\DUEKEEP", d.tmp.file("d") + "/DUEKEEP"},
        {"Q:\\AUTOEXEC.BAT", std::nullopt},                // no mapping
        {"DATA\\README.TXT", "Data/ReadMe.txt"},           // relative to the current directory
        {"data/readme.TXT", "Data/ReadMe.txt"},
        {"NOSUCH.TXT", "NOSUCH.TXT"},
        {".\\Data\\..\\DATA\\readme.txt", "./Data/../Data/ReadMe.txt"},
        // A drive's names never leave its directory: ".." at the root stays there.
        {"C:\\..\\..\\..\\etc\\passwd", c + "/etc/passwd"},
        {"C:..\\AUTOEXEC.BAT", c + "/AutoExec.Bat"},
        {"C:\\SUB\\..\\..\\SUB\\.\\DIR\\FILE.TXT", c + "/Sub/Dir/File.TXT"},
        {"C:\\SUB\\DIR\\..\\..\\..", c},
        {"d:/../../../", d.tmp.file("d") + "/"},
    };
    // The DOS name is printed with any failure so the failing case can be told apart.
    for (const auto& k : cases) EXPECT_EQ(hostPath(k.dos), k.host) << k.dos;
    // A name already in host form is matched the same way, taking the on-disk case of "Sub".
    EXPECT_EQ(hostPath(d.tmp.file("c/sub")), c + "/Sub");  // host paths too
}

// A name planted in a shared directory may be a FIFO or a device: reading
// it must neither wait for ever nor read without end.
TEST(Files, OnlyPlainFilesAreRead) {
    Drives d;
    // A FIFO that a blocking open for reading would wait on, and a link to an endless device, both
    // reached through the C mapping.
    ASSERT_EQ(::mkfifo(d.tmp.file("c/PIPE.TXT").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", d.tmp.file("c/ZERO.TXT").c_str()), 0);
    for (const char* name : {"C:\\PIPE.TXT", "C:\\ZERO.TXT"}) {
        EXPECT_FALSE(fileExists(name)) << name;
        EXPECT_EQ(readFile(name), std::nullopt) << name;
    }
    EXPECT_EQ(readFile("C:\\AUTOEXEC.BAT"), "@ECHO OFF\r\n");
    // Both special entries match the pattern but are still left out of the listing.
    EXPECT_EQ(listDir("C:\\", "*.TXT"), std::vector<std::string>{});  // not offered to the viewer
}

TEST(Files, ReadWriteThroughDosNames) {
    Drives d;
    EXPECT_TRUE(fileExists("C:\\AUTOEXEC.BAT"));
    EXPECT_FALSE(fileExists("C:\\SUB"));  // a directory is not a file
    EXPECT_FALSE(fileExists("Q:\\AUTOEXEC.BAT"));
    EXPECT_EQ(readFile("c:\\autoexec.bat"), "@ECHO OFF\r\n");
    EXPECT_EQ(readFile("C:\\NONE.BAT"), std::nullopt);
    EXPECT_EQ(readFile("C:\\SUB"), std::nullopt);

    // Replacing keeps the name on disk and leaves no temporary file behind.
    ASSERT_TRUE(writeFile("C:\\AUTOEXEC.BAT", "new"));
    EXPECT_EQ(slurp(d.tmp.file("c/AutoExec.Bat")), "new");
    // Exactly two entries after the write means replacing the file left nothing extra in the C
    // directory.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(d.tmp.file("c"))) ++entries;
    EXPECT_EQ(entries, 2);  // AutoExec.Bat and Sub

    // A relative name lands in the working directory, and the embedded NUL checks that content is
    // written and read byte for byte.
    ASSERT_TRUE(writeFile("NOTES.TXT", std::string("a\0b", 3)));
    EXPECT_EQ(readFile("notes.txt"), std::string("a\0b", 3));
    EXPECT_FALSE(writeFile("Q:\\X.TXT", "x"));
    // A write into a directory that does not exist fails instead of creating the directory.
    EXPECT_FALSE(writeFile("C:\\NODIR\\X.TXT", "x"));

    EXPECT_TRUE(eraseFile("notes.TXT"));
    EXPECT_FALSE(fileExists("NOTES.TXT"));
    // A second erase of the same name reports failure, since nothing is left to remove.
    EXPECT_FALSE(eraseFile("NOTES.TXT"));
}

TEST(Files, CopyAndMakeDir) {
    Drives d;
    spit(d.tmp.file("duekeep"), "program");
    ::chmod(d.tmp.file("duekeep").c_str(), 0755);
    EXPECT_TRUE(makeDir("D:\\DUEKEEP"));
    EXPECT_FALSE(makeDir("d:\\duekeep"));  // already there
    EXPECT_FALSE(makeDir("Q:\\DUEKEEP"));
    ASSERT_TRUE(copyFile("DUEKEEP", "D:\\DUEKEEP\\DUEKEEP"));
    const std::string copy = d.tmp.file("d/DUEKEEP/DUEKEEP");
    EXPECT_EQ(slurp(copy), "program");
    // The copy keeps the owner's execute bit that chmod set on the source.
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_FALSE(copyFile("MISSING", "D:\\DUEKEEP\\M"));
    // A failed copy leaves no destination file behind.
    EXPECT_FALSE(fs::exists(d.tmp.file("d/DUEKEEP/M")));
}

TEST(Files, ListByWildcard) {
    TempDir tmp;
    for (const char* n : {"DUEKEEP.TXT", "readme.txt", "Notes.Txt", "a.txtx", "TXT", "noext", "b.dkt"})
        spit(tmp.file(n), "x");
    // A directory whose name matches "*.txt" must never appear in a listing.
    fs::create_directory(tmp.file("dir.txt"));
    using V = std::vector<std::string>;
    EXPECT_EQ(sorted(listDir("", "*.TXT")), (V{"DUEKEEP.TXT", "Notes.Txt", "readme.txt"}));
    EXPECT_EQ(sorted(listDir(".", "*.txt")), (V{"DUEKEEP.TXT", "Notes.Txt", "readme.txt"}));
    // "?" stands for exactly one character, so only one-letter base names match.
    EXPECT_EQ(sorted(listDir("", "?.*")), (V{"a.txtx", "b.dkt"}));
    EXPECT_EQ(sorted(listDir("", "NO*.*")), (V{"Notes.Txt", "noext"}));
    // "*.*" also matches names with no dot, giving all seven plain files and leaving out the
    // directory.
    EXPECT_EQ(listDir("", "*.*").size(), 7u);
    EXPECT_EQ(sorted(listDir("", "*e*.t?t")), (V{"DUEKEEP.TXT", "Notes.Txt", "readme.txt"}));
    EXPECT_TRUE(listDir("", "*.ZIP").empty());
    // A directory that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(listDir("NODIR", "*.*").empty());
}
