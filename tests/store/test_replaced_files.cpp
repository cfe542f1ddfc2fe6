// Every file the program replaces (tables packed, index files and tables
// written afresh, saved variables, files of the editor and installer) goes
// through a temporary file that nobody can plant ahead of it, and keeps the
// mode of the file it replaces.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "os/files.h"
#include "os/replace_file.h"
#include "store/saved_vars.h"
#include "support/test_dbf_support.h"

using namespace dk;
using namespace dk::testsupport;
namespace fs = std::filesystem;

namespace {

// The umask of a test, put back afterwards.
struct Umask {
    mode_t old;
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
};

mode_t modeOf(const std::string& f) {
    struct stat st {};
    EXPECT_EQ(::lstat(f.c_str(), &st), 0) << f;
    return st.st_mode;
}

// Every file of the directory but those named.
std::vector<std::string> othersThan(std::initializer_list<std::string> names) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator("."))
        if (std::find(names.begin(), names.end(), e.path().filename()) == names.end())
            out.push_back(e.path().filename());
    return out;
}

struct Replacer {
    const char* name;
    const char* file;                 // the file it replaces
    std::function<void()> replace;    // does it
};

std::vector<Replacer> replacers() {
    return {
        {"pack", "T.DKT", [] { openTable("T.DKT", true)->pack(); }},
        {"index", "T.SRT", [] { openTable("T.DKT", true)->createIndex("T.SRT", "creditfirm"); }},
        {"saved variables", "S.DTA", [] { ASSERT_TRUE(saveSettings("S.DTA", Settings{.warnDays = SavedNumber{500, {}}})); }},
        {"editor", "E.TXT", [] { ASSERT_TRUE(writeFile("E.TXT", "new text")); }},
    };
}

void makeFiles() {
    makeFirmTable("T.DKT", {{"A"}, {"B", "", 0, {}, true}});
    openTable("T.DKT", true)->createIndex("T.SRT", "creditfirm");
    ASSERT_TRUE(saveSettings("S.DTA", Settings{.warnDays = SavedNumber{300, {}}}));
    spit("E.TXT", "old text");
}

TEST(ReplacedFiles, LinksPlantedUnderTemporaryNamesAreNeverWrittenThrough) {
    TempDir dir;
    makeFiles();
    spit("victim", "precious");
    for (const Replacer& r : replacers()) {
        SCOPED_TRACE(r.name);
        // The names the program once used, and names a guess would try.
        const std::string planted[] = {std::string(r.file) + ".tmp" + std::to_string(::getpid()),
                                       std::string(r.file) + ".tmp", std::string(r.file) + ".dkXXXXXX"};
        for (const auto& p : planted) ASSERT_EQ(::symlink("victim", p.c_str()), 0) << p;
        r.replace();
        EXPECT_EQ(slurp("victim"), "precious");
        EXPECT_TRUE(S_ISREG(modeOf(r.file))) << "the file itself became a link";
        for (const auto& p : planted) {
            EXPECT_TRUE(S_ISLNK(modeOf(p))) << p;
            fs::remove(p);
        }
    }
    // Nothing left behind beside the files.
    EXPECT_EQ(othersThan({"T.DKT", "T.SRT", "S.DTA", "E.TXT", "victim"}), std::vector<std::string>{});
}

TEST(ReplacedFiles, AReplacedFileKeepsItsMode) {
    TempDir dir;
    const Umask open(0);  // the mode must not come from the umask
    makeFiles();
    for (const Replacer& r : replacers()) {
        for (mode_t m : {0600, 0640, 0664}) {
            SCOPED_TRACE(std::string(r.name) + " " + std::to_string(m));
            ASSERT_EQ(::chmod(r.file, m), 0);
            r.replace();
            EXPECT_EQ(modeOf(r.file) & 07777, m);
        }
    }
}

TEST(ReplacedFiles, ANewFileTakesTheUmaskAndAFailureLeavesNothing) {
    TempDir dir;
    {
        const Umask strict(077);
        ASSERT_TRUE(replaceFile("NEW.DTA", "x"));
    }
    EXPECT_EQ(modeOf("NEW.DTA") & 07777, 0600u);
    EXPECT_EQ(slurp("NEW.DTA"), "x");
    // A directory in the way: the rename fails, no temporary file stays.
    fs::create_directory("DIR.DTA");
    spit("DIR.DTA/inside", "kept");
    EXPECT_FALSE(replaceFile("DIR.DTA", "y"));
    EXPECT_EQ(slurp("DIR.DTA/inside"), "kept");
    EXPECT_EQ(othersThan({"NEW.DTA", "DIR.DTA"}), std::vector<std::string>{});
    EXPECT_FALSE(replaceFile("no/such/dir/F", "z"));
}

}  // namespace
