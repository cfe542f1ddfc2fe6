// Intent files left by a station that died are finished by the next station
// that locks a record, even one that has already looked at the directory and
// remembers finding nothing there; a file whose writer died before it could
// have written a record is dropped, never applied over later changes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "dbf/intent.h"
#include "dbf/internal.h"
#include "dbf/table.h"
#include "store/tables.h"
#include "support/tables.h"
#include "support/three_bills.h"
#include "support/temp_dir.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

const char* const kTagFile = "DKINTENT.TAG";

// Record r of t with a new amount, as an intent writes it.
dbf::IntentWrite amountWrite(Table& t, std::uint32_t r, Money amount) {
    return {t.path(), r, imageWithAmount(t, r, amount), false, {}};
}

// A whole operation that finishes (rewriting record 3 as it is).
void finishedOperation(Table& t) {
    t.go(3);
    dbf::Intent intent(".", {{t.path(), 3, t.image(), false, {}}});
    intent.done();
}

// Another station writes its intent for w and dies before its n-th file
// write (0: after the intent is complete, before any record is written).
void stationDies(const dbf::IntentWrite& w, int n) {
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            dbf::dieBeforeWrite(n);
            dbf::Intent intent(".", {w});
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), n == 0 ? 0 : 137);
}

// Intent files of other stations (this process keeps one of its own).
int intentFilesLeft() {
    int n = 0;
    const fs::path own = dbf::stationIntentFile(".");
    for (const auto& e : fs::directory_iterator("."))
        n += dbf::isIntentName(e.path().filename().string()) && e.path().filename() != own.filename() ? 1 : 0;
    return n;
}

// A station file holding one operation (in its first slot) rewritten as an
// earlier build wrote it, one file per operation: magic (layout 1),
// entries, checksum of all before it.
std::string asFirstLayout(const std::string& station) {
    constexpr std::size_t kEntriesAt = 8 + 1 + 4 + 4 + 8;  // magic, state, length, flags, number
    const std::size_t end = 8 + 1 + 4 + (std::uint8_t(station[9]) | std::uint8_t(station[10]) << 8);
    std::string b = station.substr(0, 8);
    b[6] = 0x01;
    b += station.substr(kEntriesAt, end - kEntriesAt);
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : b) h = (h ^ c) * 16777619u;
    for (int i = 0; i < 4; ++i) b += char((h >> (8 * i)) & 0xFF);
    return b;
}

// t locks record 1 and lets it go: it has looked at the directory.
void lockAndRelease(Table& t) {
    t.go(1);
    ASSERT_TRUE(t.rlock());
    t.unlock();
}

Money amountUnderLock(Table& t, std::uint32_t r) {
    t.go(r);
    EXPECT_TRUE(t.rlock());
    const Money m = t.num("AMOUNT");
    t.unlock();
    return m;
}

void damageTag(const std::string& how) {
    if (how == "removed") fs::remove(kTagFile);
    if (how == "cut short") spit(kTagFile, "abc");
}

}  // namespace

TEST(IntentFiles, LeftAfterTheDirectoryWasLookedAtIsFinishedAtTheNextLock) {
    for (const bool firstLayout : {false, true}) {
        SCOPED_TRACE(firstLayout ? "file of an earlier build" : "file as written now");
        TempDir dir;
        makeBills();
        auto t = openShared();
        finishedOperation(*t);
        lockAndRelease(*t);
        stationDies(amountWrite(*t, 2, 777), 0);
        ASSERT_EQ(intentFilesLeft(), 1);
        if (firstLayout) {
            const fs::path own = dbf::stationIntentFile(".");
            for (const auto& e : fs::directory_iterator("."))
                if (dbf::isIntentName(e.path().filename().string()) && e.path().filename() != own.filename())
                    spit(e.path(), asFirstLayout(slurp(e.path())));
        }
        EXPECT_EQ(amountUnderLock(*t, 2), 777);
        EXPECT_EQ(intentFilesLeft(), 0);
    }
}

// A station's file is reused: an operation shorter than the one before it
// leaves that one's bytes after its own, and is still finished when its
// station dies (here: gives it up) after the intent was whole.
TEST(IntentFiles, ShorterOperationAfterALongerOneIsFinished) {
    TempDir dir;
    makeBills();
    auto t = openShared();
    {
        dbf::Intent longer(".", {amountWrite(*t, 1, 100), amountWrite(*t, 2, 200), amountWrite(*t, 3, 300)});
        longer.done();
    }
    { dbf::Intent shorter(".", {amountWrite(*t, 2, 777)}); }  // given up before any record was written
    EXPECT_EQ(amountUnderLock(*t, 2), 777);
    EXPECT_EQ(intentFilesLeft(), 0);
}

// The same for an append: a dead station's intent to add record 4 is
// finished before this station's append, which then takes record 5.
TEST(IntentFiles, LeftAfterTheDirectoryWasLookedAtIsFinishedBeforeTheNextAppend) {
    TempDir dir;
    makeBills();
    auto t = openShared();
    finishedOperation(*t);
    lockAndRelease(*t);
    dbf::IntentWrite w = amountWrite(*t, 1, 444);
    w.recno = 4;
    w.append = true;
    stationDies(w, 0);
    ASSERT_TRUE(t->append());
    EXPECT_EQ(t->recno(), 5u);
    t->unlock();
    EXPECT_EQ(amountUnderLock(*t, 4), 444);
    EXPECT_EQ(intentFilesLeft(), 0);
}

// The tag file damaged or removed before the directory was looked at, and
// again after another station died: the file is still finished, and the
// next operation makes the tag file anew.
TEST(IntentFiles, DamagedOrMissingTagFileNeverHidesAnIntent) {
    const std::pair<const char*, const char*> cases[] = {
        {"cut short", "removed"}, {"removed", "cut short"}, {"removed", "removed"}, {"cut short", "cut short"}};
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(std::string(before) + ", then " + after);
        TempDir dir;
        makeBills();
        auto t = openShared();
        finishedOperation(*t);
        damageTag(before);
        lockAndRelease(*t);
        stationDies(amountWrite(*t, 2, 777), 0);
        EXPECT_EQ(fs::file_size(kTagFile), 8u) << "made anew by the writer";
        damageTag(after);
        EXPECT_EQ(amountUnderLock(*t, 2), 777);
        EXPECT_EQ(intentFilesLeft(), 0);
    }
}

// Writes of a station's first intent: 1 its file made, 2 the file marked in
// flight, 3 the tag, 4 the intent. A writer that died before 2, 3 or 4 wrote
// no record; its file must not later undo a change made since by a station
// that did not see it.
TEST(IntentFiles, WriterDeadBeforeItsIntentWasWholeIsDroppedNotApplied) {
    for (const int n : {2, 3, 4}) {
        SCOPED_TRACE("died before write " + std::to_string(n));
        TempDir dir;
        makeBills();
        auto t = openShared();
        finishedOperation(*t);
        lockAndRelease(*t);
        stationDies(amountWrite(*t, 2, 777), n);
        ASSERT_EQ(intentFilesLeft(), 1);
        t->go(2);
        ASSERT_TRUE(t->rlock());
        ASSERT_TRUE(t->put("AMOUNT", Value::num(555)));
        t->unlock();
        finishedOperation(*t);  // a new tag: the directory is listed again
        EXPECT_EQ(amountUnderLock(*t, 2), 555);
        EXPECT_EQ(intentFilesLeft(), 0);
    }
}
