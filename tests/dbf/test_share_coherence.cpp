// Stations on several machines: what a share's client caches may show late
// must not change what a station decides. A share is simulated on the local
// disk by treating its file system as shared and by showing the station the
// stale view a client cache could give (an old tag, a finished intent file
// still there), and record counts are checked against every shape a table
// file can take.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "dbf/intent.h"
#include "dbf/internal.h"
#include "dbf/table.h"
#include "os/share.h"
#include "store/tables.h"
#include "support/tables.h"
#include "support/three_bills.h"
#include "support/temp_dir.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

struct EveryFileSystemShared {
    EveryFileSystemShared() { treatEveryFileSystemAsShared(true); }
    ~EveryFileSystemShared() { treatEveryFileSystemAsShared(false); }
};

void setAmount(Table& t, std::uint32_t r, Money amount) {
    t.go(r);
    ASSERT_TRUE(t.rlock());
    ASSERT_TRUE(t.put("AMOUNT", Value::num(amount)));
    t.unlock();
}

Money amountUnderLock(Table& t, std::uint32_t r) {
    t.go(r);
    EXPECT_TRUE(t.rlock());
    const Money m = t.num("AMOUNT");
    t.unlock();
    return m;
}

std::vector<std::string> intentFiles() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator("."))
        if (dbf::isIntentName(e.path().filename().string())) out.push_back(e.path().filename().string());
    return out;
}

}  // namespace

// A station that opened an intent file just before its owner finished and
// removed it may, over a share, still find it whole once the owner's lock
// is gone (its client reports the file as linked). Rolling it forward then
// would undo every change made since to its records. A second name on the
// file, put in the directory after a later change, shows the station that
// stale view of the very file.
TEST(ShareCoherence, AFinishedIntentStillSeenIsNeverAppliedAgain) {
    EveryFileSystemShared share;
    TempDir dir;
    makeBills();
    auto t = openShared();
    fs::create_directory("stale");
    {
        dbf::Intent intent(".", {{t->path(), 2, imageWithAmount(*t, 2, 777), false, {}}});
        setAmount(*t, 2, 777);
        ASSERT_EQ(intentFiles().size(), 1u);
        ASSERT_EQ(::link(intentFiles()[0].c_str(), "stale/DK-0000000000000001.JNL"), 0);
        intent.done();
    }
    setAmount(*t, 2, 555);  // a later payment elsewhere
    fs::rename("stale/DK-0000000000000001.JNL", "DK-0000000000000001.JNL");
    EXPECT_TRUE(dbf::settleIntents(".", dbf::Wait::ForAll, dbf::Listing::Always));
    EXPECT_EQ(amountUnderLock(*t, 2), 555);
    // What is left is this live station's own file, under its two names.
    for (const std::string& name : intentFiles()) EXPECT_TRUE(fs::equivalent(name, dbf::stationIntentFile(".")));
}

// Over a share the tag file's contents may be served from a client's cache
// for a moment after another machine changed it: a station that trusts it
// would pass over a dead station's intent and read its half-written record.
// The old tag is put back to show what such a cache gives.
TEST(ShareCoherence, AStaleTagNeverHidesADeadStationsIntent) {
    EveryFileSystemShared share;
    TempDir dir;
    makeBills();
    auto t = openShared();
    amountUnderLock(*t, 1);  // the directory looked at, its tag remembered
    const std::string oldTag = slurp("DKINTENT.TAG");
    const pid_t pid = fork();
    if (pid == 0) {
        dbf::Intent intent(".", {{t->path(), 2, imageWithAmount(*t, 2, 777), false, {}}});
        _exit(0);  // dies before writing the record
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(intentFiles().size(), 1u);
    spit("DKINTENT.TAG", oldTag);
    EXPECT_EQ(amountUnderLock(*t, 2), 777);
    EXPECT_TRUE(intentFiles().empty());
}

namespace {

// A table file of recLen-byte records after a 65-byte header: whole records,
// the header's count, and extra bytes after the last record.
struct Shape {
    const char* what;
    std::uint32_t records, counted, extra;
};

std::string tableBytes(const Shape& s, std::uint32_t headerLen, std::uint32_t recLen) {
    std::string b(headerLen, '\0');
    for (int i = 0; i < 4; ++i) b[4 + std::size_t(i)] = char((s.counted >> (8 * i)) & 0xFF);
    b += std::string(std::size_t(s.records) * recLen, ' ');
    b += std::string(s.extra, '\x1A');
    return b;
}

}  // namespace

// On a share a table's size is read from another client's cache; its
// records are counted by reading instead, and must come out as the size
// would give on a local disk, for every shape a crash or an append in
// flight leaves.
TEST(ShareCoherence, WholeRecordsByReadingAgreeWithTheFileSize) {
    TempDir dir;
    constexpr std::uint32_t kHeader = 65, kRec = 10;
    const Shape shapes[] = {
        {"empty", 0, 0, 1},
        {"sound", 5, 5, 1},
        {"no end mark", 5, 5, 0},
        {"an append not yet counted", 6, 5, 1},
        {"a count above the records", 3, 5, 1},
        {"a record cut short", 4, 4, 7},
        {"count far below the records", 3000, 2, 1},
        {"count far above the records", 3, 1'000'000, 0},
        {"count zero, records there", 17, 0, 0},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.what);
        spit("T.DKT", tableBytes(s, kHeader, kRec));
        const int fd = ::open("T.DKT", O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(dbf::wholeRecordsByReading(fd, kHeader, kRec, s.counted, "T.DKT"),
                  s.records + s.extra / kRec);
        ::close(fd);
    }
}

// Every table operation of a station, with every file system taken for a
// share (no mapping, counts read, writes published at each unlock), keeps
// the sharing promises of the local disk.
TEST(ShareCoherence, AStationOnAShareSeesOthersAppendsAndChangesAtItsNextLock) {
    EveryFileSystemShared share;
    TempDir dir;
    makeBills();
    auto mine = openShared();
    auto other = openShared();  // another open file description, as another machine's
    mine->goTop();
    ASSERT_TRUE(other->append());
    ASSERT_TRUE(other->put("AMOUNT", Value::num(4444)));
    other->unlock();
    setAmount(*other, 1, 1111);
    EXPECT_EQ(mine->recCount(), 4u);
    EXPECT_EQ(amountUnderLock(*mine, 4), 4444);
    EXPECT_EQ(amountUnderLock(*mine, 1), 1111);
    ASSERT_TRUE(mine->append());
    EXPECT_EQ(mine->recno(), 5u);
    mine->unlock();
}
