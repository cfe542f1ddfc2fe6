// Intent files planted in the shared directory by someone who can write it:
// whatever they name, hold or claim, nothing outside the tables changes, no
// start crashes or stays blocked, and a refused file is named and kept aside
// for inspection under another name. Tag files that are links or FIFOs are
// neither written through nor waited on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "dbf/intent.h"
#include "dbf/internal.h"
#include "dbf/table.h"
#include "store/tables.h"
#include "support/short_waits.h"
#include "support/intent_bytes.h"
#include "support/tables.h"
#include "support/temp_dir.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

const std::string kData = "data";
const std::string kPlanted = "DK-00000000DEADBEEF.JNL";

std::string inData(const std::string& name) { return kData + "/" + name; }

// The bills table in data/, and beside data/ a copy of it: a file outside
// the directory that a replay could write, had it a name leading there.
void makeShare() {
    fs::create_directory(kData);
    fs::current_path(kData);
    makeTable(billsTable(), {{{"CREDITFIRM", Value("AA GAS")}, {"AMOUNT", Value::num(100)}},
                             {{"CREDITFIRM", Value("BB POWER")}, {"AMOUNT", Value::num(200)}}});
    fs::current_path("..");
    fs::copy_file(inData(billsTable().file), "VICTIM.DKT");
    spit(inData("DUEKEEPP.DTA"), std::string(40, 'p') + "password file");
    spit(inData("DUEKEEP.TXT"), std::string(3000, 'm'));
}

std::string billsPath() { return inData(billsTable().file); }

// Runs fn in a child process; its exit status, or 128 + the signal that
// ended it (a crash must not end the test run). Ten seconds at most.
int inChild(const std::function<int()>& fn) {
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        int rc = 0;
        try {
            rc = fn();
        } catch (...) {
            rc = 99;
        }
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Opens the bills table as a station starting up would; 0 when it opened,
// 2 when refused (the message goes to message.txt).
int openBills() {
    try {
        bool busy = false;
        auto t = Table::open(billsPath(), false, busy);
        return t ? 0 : 1;
    } catch (const TableError& e) {
        spit("message.txt", e.what());
        return 2;
    }
}

// Every file of the test directory with its size and a hash of its bytes,
// but the intent files, their set-aside copies, the log and the tag:
// nothing else may change.
std::map<std::string, std::string> otherFiles() {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(".")) {
        const std::string n = e.path().filename().string();
        if (!e.is_regular_file() || n.rfind("DK-", 0) == 0 || n.rfind("DKINTENT.", 0) == 0 || n == "message.txt")
            continue;
        const std::string bytes = slurp(e.path());
        out[e.path().string()] = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return out;
}

std::string setAsideName() { return kPlanted.substr(0, kPlanted.size() - 4) + ".BAD"; }

// A record image of the given length, as a table holds it.
std::string image(std::size_t len) {
    std::string s(len, 'X');
    if (len) s[0] = ' ';
    return s;
}

std::uint16_t le16At(const std::string& file, std::size_t at) {
    const std::string b = slurp(file);
    return b.size() < at + 2 ? 0 : std::uint16_t(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Plants bytes as an intent file, then: the start that finds it is refused
// with a message naming it or goes on, but never crashes; nothing outside the
// tables changed; the file is kept aside; the next start opens the table.
void expectRefusedAndSetAside(const std::string& bytes) {
    const auto before = otherFiles();
    spit(inData(kPlanted), bytes);
    const int first = inChild(openBills);
    EXPECT_TRUE(first == 0 || first == 2) << "the start ended with " << first;
    if (first == 2) {
        EXPECT_NE(slurp("message.txt").find(kPlanted), std::string::npos) << slurp("message.txt");
    }
    EXPECT_EQ(otherFiles(), before);
    EXPECT_FALSE(fs::exists(inData(kPlanted)));
    EXPECT_TRUE(slurp(inData(setAsideName())) == bytes) << "kept for inspection";
    EXPECT_EQ(inChild(openBills), 0) << slurp("message.txt");
}

}  // namespace

// Names that lead out of the directory, or to files that are not tables:
// the file a name leads to keeps every byte, even when its bytes 10-11
// give the length the planted image has.
TEST(PlantedIntents, NamesOutsideTheTablesWriteNothing) {
    const std::string planted = kPlanted;
    const struct {
        const char* what;
        std::function<std::string()> name;
        std::string lengthFrom;  // the file whose bytes 10-11 give the image length
    } cases[] = {
        {"a parent directory", [] { return std::string("../VICTIM.DKT"); }, "VICTIM.DKT"},
        {"an absolute path", [] { return fs::absolute("VICTIM.DKT").string(); }, "VICTIM.DKT"},
        {"the password file", [] { return std::string("DUEKEEPP.DTA"); }, inData("DUEKEEPP.DTA")},
        {"the manual", [] { return std::string("DUEKEEP.TXT"); }, inData("DUEKEEP.TXT")},
        {"an index file", [] { return std::string(billsTable().mainIndex); }, inData(billsTable().mainIndex)},
        {"the intent file itself", [planted] { return planted; }, ""},
    };
    const std::pair<const char*, std::string (*)(const std::vector<PlantedWrite>&)> forms[] = {
        {"an earlier build's file", plantedIntent}, {"a station's file, waiting for its witness", stationIntent}};
    for (const auto& [form, plant] : forms)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(form) + ": " + c.what);
            TempDir dir;
            makeShare();
            const std::size_t len = c.lengthFrom.empty() ? 0 : le16At(c.lengthFrom, 10);
            expectRefusedAndSetAside(plant({{c.name(), 1, image(len), true, {}}}));
        }
}

// Images, record numbers, sizes and checksums that no station writes.
TEST(PlantedIntents, ImpossibleContentsAreRefusedAndSetAside) {
    const std::string table = billsTable().file;
    TempDir probe;
    makeShare();
    const std::size_t len = le16At(billsPath(), 10);
    std::string badSum = plantedIntent({{table, 1, image(len), false, {}}});
    badSum[12] ^= 0x40;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"an image too short", plantedIntent({{table, 1, image(len - 1), false, {}}})},
        {"an image too long", plantedIntent({{table, 1, image(len + 7), false, {}}})},
        {"record 0", plantedIntent({{table, 0, image(len), false, {}}})},
        {"a record far past the end", plantedIntent({{table, 40, image(len), true, {}}})},
        {"a deletion flag that is neither blank nor star", plantedIntent({{table, 1, std::string(len, 'X'), false, {}}})},
        {"an index that leads out", plantedIntent({{table, 1, image(len), false, {"../VICTIM.DKT"}}})},
        {"a bad checksum", badSum},
        {"no entries", plantedIntent({})},
        {"millions of entries announced", sealIntent(std::string("DKINT\x1A\x02\x00\xFF\xFF\xFF\x7F", 12))},
        {"garbage", sealIntent("DKINT\x1A\x02\x00garbage")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        makeShare();
        expectRefusedAndSetAside(c.bytes);
    }
}

// A file far larger than any operation writes is refused without being read.
TEST(PlantedIntents, HugeFileIsRefusedUnread) {
    TempDir dir;
    makeShare();
    const auto before = otherFiles();
    {
        const int fd = ::open(inData(kPlanted).c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(8) << 40), 0) << "8 TiB, sparse";
        ::close(fd);
    }
    EXPECT_EQ(inChild(openBills), 2);
    EXPECT_NE(slurp("message.txt").find(kPlanted), std::string::npos);
    EXPECT_EQ(otherFiles(), before);
    EXPECT_TRUE(fs::exists(inData(setAsideName())));
    EXPECT_EQ(inChild(openBills), 0);
}

// A planted file that is well formed cannot be told from a station's own,
// so it is finished, but it leaves a line naming it and what it wrote.
TEST(PlantedIntents, FinishedOperationIsLoggedBesideTheTables) {
    TempDir dir;
    makeShare();
    std::string img;
    {
        bool busy = false;
        auto t = Table::open(billsPath(), false, busy);
        t->go(2);
        img = t->image();
        t->setField(img, "AMOUNT", Value::num(999999));
    }
    spit(inData(kPlanted), plantedIntent({{billsTable().file, 2, img, false, {billsTable().mainIndex}}}));
    ASSERT_EQ(inChild(openBills), 0);
    EXPECT_FALSE(fs::exists(inData(kPlanted)));
    const std::string log = slurp(inData("DKINTENT.LOG"));
    EXPECT_NE(log.find(kPlanted), std::string::npos) << log;
    EXPECT_NE(log.find("DUEKEEP.DKT record 2"), std::string::npos) << log;
}

// The tag file is replaced on every operation: a link there is never written
// through (nor, dangling, made at its target), and a FIFO there neither
// hangs a station nor stops it.
TEST(PlantedTagFile, LinkOrFifoIsNeitherFollowedNorWaitedOn) {
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link to a file outside", [] { spit("OUTSIDE.BIN", "outside!contents"); fs::create_symlink("../OUTSIDE.BIN", inData("DKINTENT.TAG")); }},
        {"a dangling link", [] { fs::create_symlink("../OUTSIDE.BIN", inData("DKINTENT.TAG")); }},
        {"a FIFO", [] { ASSERT_EQ(::mkfifo(inData("DKINTENT.TAG").c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        makeShare();
        c.plant();
        const bool outsideBefore = fs::exists("OUTSIDE.BIN");
        const std::string outside = slurp("OUTSIDE.BIN");
        const int rc = inChild([] {
            bool busy = false;
            auto t = Table::open(billsPath(), false, busy);
            t->go(1);
            if (!t->rlock()) return 3;
            t->unlock();
            dbf::Intent intent(kData, {{t->path(), 1, t->image(), false, {}}});
            intent.done();
            t->go(2);
            if (!t->rlock()) return 4;
            return 0;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(fs::exists("OUTSIDE.BIN"), outsideBefore);
        EXPECT_EQ(slurp("OUTSIDE.BIN"), outside);
    }
}

// Intent files hold firm names and amounts: they get the mode of the table
// they belong to, whatever the umask would have left.
TEST(IntentFileMode, IsTheTablesMode) {
    for (const mode_t mode : {0600u, 0640u, 0660u}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        makeShare();
        ::chmod(billsPath().c_str(), mode);
        const int rc = inChild([] {
            ::umask(022);
            bool busy = false;
            auto t = Table::open(billsPath(), false, busy);
            t->go(1);
            dbf::dieBeforeWrite(3);  // after the file is named: it stays
            dbf::Intent intent(kData, {{t->path(), 1, t->image(), false, {}}});
            return 0;
        });
        ASSERT_EQ(rc, 137);
        int found = 0;
        for (const auto& e : fs::directory_iterator(kData)) {
            if (!dbf::isIntentName(e.path().filename().string())) continue;
            struct stat st {};
            ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode);
            ++found;
        }
        EXPECT_EQ(found, 1);
    }
}

// A planted file whose lock a process keeps looks like a live station's
// operation: a record lock passes it by at once (a live station holds the
// locks of every record it writes); what must wait for it (the clean-up, a
// pack) waits only a bounded time, and the log names the file that held it
// up.
TEST(PlantedIntents, FileHeldLockedDelaysLocksBoundedlyAndIsNamed) {
    ShortWaits waits;
    TempDir dir;
    makeShare();
    bool busy = false;
    auto t = Table::open(billsPath(), false, busy);
    ASSERT_TRUE(t);
    t->go(1);
    ASSERT_TRUE(t->rlock());  // the directory has been looked at
    t->unlock();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = ::open(inData(kPlanted).c_str(), O_RDWR | O_CREAT, 0600);
        flock lk {};
        lk.l_type = F_WRLCK;
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lk) != 0) _exit(1);
        const std::string bytes = plantedIntent({{billsTable().file, 1, t->image(), false, {}}});
        if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) _exit(1);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // The tag changed: as a writer would have changed it.
    spit(inData("DKINTENT.TAG"), "12345678");
    t->go(2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(t->rlock());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    t->unlock();
    EXPECT_FALSE(dbf::settleIntents(kData, dbf::Wait::ForAll, dbf::Listing::Always));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_NE(slurp(inData("DKINTENT.LOG")).find(kPlanted + " held"), std::string::npos) << slurp(inData("DKINTENT.LOG"));
    EXPECT_TRUE(t->rlock()) << "its holder gone, the file is finished and the lock granted";
}

// Not a file at all under an intent file's name: a FIFO is not waited on, a
// link is not followed (the file it leads to keeps its bytes), and whatever
// it is, the name is set aside rather than met again at every start.
TEST(PlantedIntents, FifoLinkOrDirectoryUnderTheNameIsSetAside) {
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a FIFO", [] { ASSERT_EQ(::mkfifo(inData(kPlanted).c_str(), 0600), 0); }},
        {"a link to a table outside", [] { fs::create_symlink("../VICTIM.DKT", inData(kPlanted)); }},
        {"a directory", [] { fs::create_directory(inData(kPlanted)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        makeShare();
        const auto before = otherFiles();
        c.plant();
        EXPECT_EQ(inChild(openBills), 2);
        EXPECT_NE(slurp("message.txt").find(kPlanted), std::string::npos);
        EXPECT_EQ(otherFiles(), before);
        EXPECT_FALSE(fs::exists(fs::symlink_status(inData(kPlanted))));
        EXPECT_TRUE(fs::exists(fs::symlink_status(inData(setAsideName()))));
        EXPECT_EQ(inChild(openBills), 0);
    }
}
