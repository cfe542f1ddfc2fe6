// Several stations on one directory: each station is a real process (a
// forked child driven line by line over pipes) with its own open files.
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "dbf/internal.h"
#include "support/short_waits.h"
#include "support/test_dbf_support.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

std::string runCommand(std::unique_ptr<Table>& t, int& rawFd, const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    auto need = [&]() -> Table& {
        if (!t) throw std::runtime_error("no table");
        return *t;
    };
    if (cmd == "open") {
        std::string path, mode;
        in >> path >> mode;
        t.reset();
        bool busy = false;
        t = Table::open(path, mode == "x", busy);
        return busy ? "busy" : "ok";
    }
    if (cmd == "close") {
        t.reset();
        return "ok";
    }
    if (cmd == "index") {
        std::string path;
        in >> path;
        need().setIndex(path);
        return "ok";
    }
    if (cmd == "go") {
        std::uint32_t r = 0;
        in >> r;
        need().go(r);
        return std::to_string(t->recno());
    }
    if (cmd == "top") {
        need().goTop();
        return std::to_string(t->recno());
    }
    if (cmd == "skip") {
        int n = 0;
        in >> n;
        need().skip(n);
        return std::to_string(t->recno());
    }
    if (cmd == "lock") return need().rlock() ? "1" : "0";
    if (cmd == "unlock") {
        need().unlock();
        return "ok";
    }
    if (cmd == "put") {
        std::string field, value;
        in >> field >> value;
        return need().put(field, value) ? "1" : "0";
    }
    if (cmd == "delete") return need().deleteRec() ? "1" : "0";
    if (cmd == "append") return need().append() ? std::to_string(t->recno()) : "0";
    if (cmd == "str") {
        std::string field;
        in >> field;
        return trimRight(need().str(field));
    }
    if (cmd == "walk") {
        std::string out;
        for (std::uint32_t r : walkForward(need())) out += std::to_string(r) + " ";
        return out;
    }
    // Appends n records named prefix-i as fast as it can, retrying refusals.
    if (cmd == "appendmany") {
        int n = 0;
        std::string prefix;
        in >> n >> prefix;
        int refused = 0;
        for (int i = 0; i < n;) {
            if (!need().append()) {
                ++refused;
                continue;
            }
            t->put("CREDITFIRM", prefix + "-" + std::to_string(i));
            t->unlock();
            ++i;
        }
        return "ok " + std::to_string(refused);
    }
    if (cmd == "pack") {
        need().pack();
        return "ok";
    }
    // Dies, as a kill would, at the n-th file write or replacement step from now.
    if (cmd == "diebefore") {
        int n = 0;
        in >> n;
        dbf::dieBeforeWrite(n);
        return "ok";
    }
    // A bare lock on one byte of a file, as a station in the middle of an append holds.
    if (cmd == "rawlock") {
        std::string path;
        long long off = 0;
        in >> path >> off;
        rawFd = ::open(path.c_str(), O_RDWR);
        return dbf::ofdLock(rawFd, off, 1, F_WRLCK, false, path) ? "1" : "0";
    }
    if (cmd == "rawunlock") {
        ::close(rawFd);
        rawFd = -1;
        return "ok";
    }
    return "unknown " + cmd;
}

class Station {
public:
    Station() {
        // A station killed before a question reaches it must fail the write, not end the tests.
        ::signal(SIGPIPE, SIG_IGN);
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            // Keep only the two pipe ends: open files of the test process
            // would otherwise keep its locks alive in this station.
            const int in = down[0], out = up[1];
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != in && fd != out) ::close(fd);
            serve(in, out);
            ::_exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        to_ = down[1];
        from_ = up[0];
    }
    ~Station() {
        if (to_ >= 0) ::close(to_);
        if (from_ >= 0) ::close(from_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string ask(const std::string& line) {
        const std::string l = line + "\n";
        if (::write(to_, l.data(), l.size()) != ssize_t(l.size())) return "write failed";
        std::string reply;
        char c;
        while (::read(from_, &c, 1) == 1 && c != '\n') reply += c;
        return reply;
    }
    // Ends the station at once, as a crash or a power-off of its machine would.
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    static void serve(int in, int out) {
        std::unique_ptr<Table> t;
        int rawFd = -1;
        std::string line;
        char c;
        while (::read(in, &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line == "quit") return;
            std::string reply;
            try {
                reply = runCommand(t, rawFd, line);
            } catch (const std::exception& e) {
                reply = std::string("error: ") + e.what();
            }
            reply += '\n';
            if (::write(out, reply.data(), reply.size()) < 0) return;
            line.clear();
        }
    }
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

TEST(MultiStation, SharedBesideSharedExclusiveAgainstAll) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"A"}});
    Station s1, s2;
    bool busy = false;
    EXPECT_EQ(s1.ask("open T.DKT s"), "ok");
    EXPECT_EQ(s2.ask("open T.DKT s"), "ok");
    EXPECT_EQ(Table::open("T.DKT", true, busy), nullptr);
    EXPECT_TRUE(busy);
    EXPECT_EQ(s1.ask("close"), "ok");
    EXPECT_EQ(Table::open("T.DKT", true, busy), nullptr);  // s2 still holds it
    EXPECT_TRUE(busy);
    EXPECT_EQ(s2.ask("close"), "ok");
    {
        auto mine = Table::open("T.DKT", true, busy);
        ASSERT_TRUE(mine);
        EXPECT_EQ(s1.ask("open T.DKT s"), "busy");
        EXPECT_EQ(s2.ask("open T.DKT x"), "busy");
    }
    EXPECT_EQ(s1.ask("open T.DKT x"), "ok");
    EXPECT_EQ(s2.ask("open T.DKT s"), "busy");
    EXPECT_EQ(Table::open("T.DKT", false, busy), nullptr);
    EXPECT_TRUE(busy);
    // A station that dies holding the table frees it.
    s1.kill();
    EXPECT_EQ(s2.ask("open T.DKT s"), "ok");
}

TEST(MultiStation, RecordLockRefusedThenGrantedAfterRelease) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"A"}, {"B"}, {"C"}});
    Station s1, s2;
    ASSERT_EQ(s1.ask("open T.DKT s"), "ok");
    ASSERT_EQ(s2.ask("open T.DKT s"), "ok");
    EXPECT_EQ(s1.ask("go 2"), "2");
    EXPECT_EQ(s2.ask("go 2"), "2");
    EXPECT_EQ(s1.ask("lock"), "1");
    EXPECT_EQ(s2.ask("lock"), "0");
    EXPECT_EQ(s2.ask("put CREDITFIRM S2"), "0");  // no lock, nothing written
    EXPECT_EQ(s2.ask("delete"), "0");
    EXPECT_EQ(s1.ask("put CREDITFIRM S1"), "1");
    EXPECT_EQ(s2.ask("go 3"), "3");
    EXPECT_EQ(s2.ask("lock"), "1");  // only the one record is held
    EXPECT_EQ(s2.ask("go 2"), "2");
    EXPECT_EQ(s2.ask("lock"), "0");
    EXPECT_EQ(s1.ask("unlock"), "ok");
    EXPECT_EQ(s2.ask("lock"), "1");
    EXPECT_EQ(s2.ask("str CREDITFIRM"), "S1");  // the lock brings the record as it is now
    EXPECT_EQ(s2.ask("put CREDITFIRM S2"), "1");
    EXPECT_EQ(s1.ask("lock"), "0");
    // Killed while holding: the lock goes with the station.
    s2.kill();
    EXPECT_EQ(s1.ask("lock"), "1");
    EXPECT_EQ(s1.ask("str CREDITFIRM"), "S2");
}

// A station still showing a record that another station has settled and
// deleted meanwhile (a bill paid there) must not get the lock: a change would
// settle it a second time.
TEST(MultiStation, ARecordDeletedElsewhereIsNotLockedForChange) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"A"}, {"B"}});
    Station s1;
    ASSERT_EQ(s1.ask("open T.DKT s"), "ok");
    auto t = openTable("T.DKT", false);
    t->go(2);  // shown here
    EXPECT_EQ(s1.ask("go 2"), "2");
    EXPECT_EQ(s1.ask("lock"), "1");
    EXPECT_FALSE(t->rlock());  // busy while the other works on it
    EXPECT_EQ(s1.ask("put CREDITFIRM PAID"), "1");
    EXPECT_EQ(s1.ask("delete"), "1");
    EXPECT_EQ(s1.ask("unlock"), "ok");

    for (int attempt = 0; attempt < 10; ++attempt) EXPECT_FALSE(t->rlock()) << attempt;
    EXPECT_TRUE(t->deleted());  // the refusal shows why
    EXPECT_FALSE(t->put("CREDITFIRM", std::string("AGAIN")));
    EXPECT_FALSE(t->deleteRec());
    // The refused lock is not left behind.
    EXPECT_EQ(s1.ask("rawlock T.DKT 1000000002"), "1");
    EXPECT_EQ(s1.ask("rawunlock"), "ok");
    EXPECT_EQ(s1.ask("str CREDITFIRM"), "PAID");
    // Going to it on purpose, knowing it is deleted, still locks it.
    t->go(2);
    EXPECT_TRUE(t->rlock());
    t->unlock();

    // A record this station deleted under its own lock stays its own.
    EXPECT_EQ(s1.ask("go 1"), "1");
    t->go(1);
    ASSERT_TRUE(t->rlock());
    ASSERT_TRUE(t->deleteRec());
    EXPECT_TRUE(t->rlock());
    EXPECT_TRUE(t->put("CREDITFIRM", std::string("MINE")));
    t->unlock();
    EXPECT_EQ(s1.ask("lock"), "0");  // deleted while shown there
}

TEST(MultiStation, AppendLockAndTheAppendedRecordsLock) {
    ShortWaits waits;
    TempDir dir;
    makeFirmTable("T.DKT", {{"A"}});
    Station s1, s2;
    ASSERT_EQ(s1.ask("open T.DKT s"), "ok");
    ASSERT_EQ(s2.ask("open T.DKT s"), "ok");
    EXPECT_EQ(s1.ask("append"), "2");
    EXPECT_EQ(s2.ask("go 2"), "2");
    EXPECT_EQ(s2.ask("lock"), "0");  // the new record is the appender's
    EXPECT_EQ(s1.ask("put CREDITFIRM NEW"), "1");
    EXPECT_EQ(s1.ask("unlock"), "ok");
    EXPECT_EQ(s2.ask("lock"), "1");
    EXPECT_EQ(s2.ask("str CREDITFIRM"), "NEW");

    // While another station holds the append lock, an append is refused and
    // adds nothing.
    EXPECT_EQ(s1.ask("rawlock T.DKT 1000000000"), "1");
    bool busy = false;
    auto t = Table::open("T.DKT", false, busy);
    ASSERT_TRUE(t);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(t->append());
    EXPECT_GE(std::chrono::steady_clock::now() - asked, kShortWait) << "refused only after the wait";
    EXPECT_EQ(t->recCount(), 2u);
    EXPECT_EQ(s2.ask("append"), "0");
    EXPECT_EQ(s1.ask("rawunlock"), "ok");
    EXPECT_TRUE(t->append());
    EXPECT_EQ(t->recno(), 3u);
}

TEST(MultiStation, ConcurrentAppendsLoseNothing) {
    TempDir dir;
    makeFirmTable("T.DKT", {});
    Station s1, s2, s3;
    for (Station* s : {&s1, &s2, &s3}) ASSERT_EQ(s->ask("open T.DKT s"), "ok");
    // Start all three, then collect: the appends run at the same time.
    const int n = 150;
    std::vector<std::thread> runs;
    std::string replies[3];
    Station* st[] = {&s1, &s2, &s3};
    for (int i = 0; i < 3; ++i)
        runs.emplace_back([&, i] { replies[i] = st[i]->ask("appendmany " + std::to_string(n) + " S" + std::to_string(i)); });
    for (auto& r : runs) r.join();
    for (const auto& r : replies) EXPECT_EQ(r.substr(0, 2), "ok") << r;

    auto t = openTable("T.DKT", false);
    EXPECT_EQ(t->recCount(), 3u * n);
    std::set<std::string> names;
    t->scan([&](const Table& r) { names.insert(trimRight(r.str("CREDITFIRM"))); });
    EXPECT_EQ(names.size(), 3u * n);
    EXPECT_TRUE(names.count("S0-0") && names.count("S1-" + std::to_string(n - 1)) && names.count("S2-77"));
    const std::string bytes = slurp("T.DKT");
    EXPECT_EQ(bytes.size(), 161u + 37u * 3 * n + 1);
    EXPECT_EQ(std::uint8_t(bytes[4]) | std::uint8_t(bytes[5]) << 8, 3 * n);
}

TEST(MultiStation, ChangesElsewhereAreSeenInOrderAtTheNextMove) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"ALPHA"}, {"BRAVO"}, {"DELTA"}, {"ECHO"}});
    {
        auto t = openTable("T.DKT", true);
        t->createIndex("T.SRT", "creditfirm");
    }
    Station s;
    ASSERT_EQ(s.ask("open T.DKT s"), "ok");
    ASSERT_EQ(s.ask("index T.SRT"), "ok");
    auto t = openTable("T.DKT", false);
    t->setIndex("T.SRT");
    t->go(2);  // BRAVO

    // ECHO becomes CHARLIE elsewhere: our next step lands on it.
    EXPECT_EQ(s.ask("go 4"), "4");
    EXPECT_EQ(s.ask("lock"), "1");
    EXPECT_EQ(s.ask("put CREDITFIRM CHARLIE"), "1");
    EXPECT_EQ(s.ask("unlock"), "ok");
    t->skip(1);
    EXPECT_EQ(trimRight(t->str("CREDITFIRM")), "CHARLIE");
    t->skip(1);
    EXPECT_EQ(trimRight(t->str("CREDITFIRM")), "DELTA");
    t->skip(-1);
    t->skip(-1);
    EXPECT_EQ(trimRight(t->str("CREDITFIRM")), "BRAVO");

    // A record appended and named elsewhere, and one deleted elsewhere.
    EXPECT_EQ(s.ask("append"), "5");
    EXPECT_EQ(s.ask("put CREDITFIRM AARDVARK"), "1");
    EXPECT_EQ(s.ask("unlock"), "ok");
    EXPECT_EQ(s.ask("go 1"), "1");
    EXPECT_EQ(s.ask("lock"), "1");
    EXPECT_EQ(s.ask("delete"), "1");
    t->skip(-1);
    EXPECT_EQ(trimRight(t->str("CREDITFIRM")), "AARDVARK");
    EXPECT_EQ(walkForward(*t), (std::vector<std::uint32_t>{5, 2, 4, 3}));

    // And the other way round: our change is in the station's order.
    t->go(3);
    ASSERT_TRUE(t->rlock());
    ASSERT_TRUE(t->put("CREDITFIRM", std::string("ZULU")));
    t->unlock();
    EXPECT_EQ(s.ask("walk"), "5 2 4 3 ");
    // A later opening of the index file, by a third party, agrees.
    auto late = openTable("T.DKT", false);
    late->setIndex("T.SRT");
    EXPECT_EQ(walkForward(*late), (std::vector<std::uint32_t>{5, 2, 4, 3}));

    // A field outside the key changed elsewhere shows on the next move onto
    // the record, however often we stepped over it before.
    t->goTop();
    EXPECT_EQ(s.ask("go 2"), "2");
    EXPECT_EQ(s.ask("lock"), "1");
    EXPECT_EQ(s.ask("put ACCOUNT 777"), "1");
    EXPECT_EQ(s.ask("unlock"), "ok");
    t->skip(1);
    EXPECT_EQ(trimRight(t->str("ACCOUNT")), "777");
    // A blank record appended elsewhere, its key not yet written, sorts first.
    EXPECT_EQ(s.ask("append"), "6");
    t->goTop();
    EXPECT_EQ(t->recno(), 6u);
    EXPECT_EQ(s.ask("unlock"), "ok");
}

TEST(MultiStation, APackElsewhereIsFollowedByALaterOpening) {
    TempDir dir;
    makeFirmTable("T.DKT", {{"C"}, {"B", "", 0, {}, true}, {"A"}});
    {
        auto t = openTable("T.DKT", true);
        t->createIndex("T.SRT", "creditfirm");
    }
    Station s;
    ASSERT_EQ(s.ask("open T.DKT x"), "ok");
    ASSERT_EQ(s.ask("index T.SRT"), "ok");
    bool busy = false;
    EXPECT_EQ(Table::open("T.DKT", false, busy), nullptr);
    ASSERT_TRUE(busy);
    // Once the station lets go, this process packs; the station then opens
    // the new files.
    ASSERT_EQ(s.ask("close"), "ok");
    {
        auto t = openTable("T.DKT", true);
        t->setIndex("T.SRT");
        t->pack();
    }
    ASSERT_EQ(s.ask("open T.DKT s"), "ok");
    ASSERT_EQ(s.ask("index T.SRT"), "ok");
    EXPECT_EQ(s.ask("walk"), "2 1 ");
    EXPECT_EQ(s.ask("str CREDITFIRM"), "");
    EXPECT_EQ(s.ask("top"), "2");
    EXPECT_EQ(s.ask("str CREDITFIRM"), "A");
}

// Files copied to a new directory, opened by several stations at once while
// one of them appends and names records: each checks the index against the
// table, and every station, and any later one, agrees on the order.
TEST(MultiStation, StationsOpeningACopiedIndexTogetherAgree) {
    TempDir dir;
    std::vector<FirmRow> rows;
    for (int i = 0; i < 3000; ++i) rows.push_back({"R" + std::to_string((i * 7919) % 3000), "", 0, {}, i % 5 == 0});
    makeFirmTable("T.DKT", rows);
    {
        auto t = openTable("T.DKT", true);
        t->createIndex("T.SRT", "creditfirm");
    }
    std::filesystem::create_directory("copy");
    std::filesystem::copy_file("T.DKT", "copy/T.DKT");
    std::filesystem::copy_file("T.SRT", "copy/T.SRT");

    Station writer, s1, s2, s3;
    Station* readers[] = {&s1, &s2, &s3};
    std::string opened[3];
    std::vector<std::thread> runs;
    runs.emplace_back([&] {
        EXPECT_EQ(writer.ask("open copy/T.DKT s"), "ok");
        EXPECT_EQ(writer.ask("index copy/T.SRT"), "ok");
        EXPECT_EQ(writer.ask("appendmany 300 NEW").substr(0, 2), "ok");
    });
    for (int i = 0; i < 3; ++i)
        runs.emplace_back([&, i] {
            opened[i] = readers[i]->ask("open copy/T.DKT s");
            opened[i] += readers[i]->ask("index copy/T.SRT");
        });
    for (auto& r : runs) r.join();

    auto ref = openTable("copy/T.DKT", false);
    ref->createIndex("copy/REF.SRT", "creditfirm");
    std::string want;
    for (std::uint32_t r : walkForward(*ref)) want += std::to_string(r) + " ";
    EXPECT_EQ(std::count(want.begin(), want.end(), ' '), 2400 + 300);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(opened[i], "okok");
        EXPECT_TRUE(readers[i]->ask("walk") == want) << i;
    }
    auto late = openTable("copy/T.DKT", false);
    late->setIndex("copy/T.SRT");
    std::string got;
    for (std::uint32_t r : walkForward(*late)) got += std::to_string(r) + " ";
    EXPECT_TRUE(got == want);
}

// Killed before each write of a run of appends in turn (the record, the
// count, the field, the index): the table and its index stay readable and
// every record written before the kill is intact.
TEST(MultiStation, KilledWhileAppendingLeavesEverythingReadable) {
    TempDir dir;
    makeFirmTable("T.DKT", {});
    {
        auto t = openTable("T.DKT", true);
        t->createIndex("T.SRT", "creditfirm");
    }
    std::set<std::uint32_t> ends;  // where each round stopped
    for (int round = 0, death = 1; death <= 16; ++round, ++death) {
        SCOPED_TRACE(death);
        Station s;
        ASSERT_EQ(s.ask("open T.DKT s"), "ok");
        ASSERT_EQ(s.ask("index T.SRT"), "ok");
        ASSERT_EQ(s.ask("diebefore " + std::to_string(death)), "ok");
        EXPECT_EQ(s.ask("appendmany 100 S" + std::to_string(round)), "") << "lived past its write";
        s.kill();

        auto t = openTable("T.DKT", false);
        t->setIndex("T.SRT");
        const std::uint32_t n = t->recCount();
        ends.insert(n);
        // Natural order: each round's names count up; only the last record of
        // a round may be blank (killed between the append and the write).
        std::map<std::string, int> next;
        std::uint32_t blanks = 0, seen = 0;
        t->scan([&](const Table& r) {
            ++seen;
            const std::string name = trimRight(r.str("CREDITFIRM"));
            if (name.empty()) {
                ++blanks;
                EXPECT_TRUE(ends.count(r.recno())) << r.recno();
                return;
            }
            const std::string prefix = name.substr(0, name.find('-'));
            EXPECT_EQ(name, prefix + "-" + std::to_string(next[prefix]++));
        });
        EXPECT_EQ(seen, n);
        EXPECT_LE(blanks, ends.size());
        // The index holds every record, in order.
        std::vector<std::string> keys;
        for (t->goTop(); !t->eof(); t->skip(1)) keys.push_back(t->str("CREDITFIRM"));
        EXPECT_EQ(keys.size(), n);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    }
}

// Killed at each step of a pack in turn (each block of the new file, its
// rename, each write of the rebuilt index), then let finish: the table is
// either the old one or the packed one, whole, and its index serves either.
TEST(MultiStation, KilledWhilePackingLeavesOldOrNewTable) {
    TempDir dir;
    // Killed at named steps, not after a sleep: the table need not be large.
    std::vector<FirmRow> rows;
    for (int i = 0; i < 2000; ++i) rows.push_back({"R" + std::to_string(i), "", Money(i), {}, i % 2 == 1});
    makeFirmTable("T.DKT", rows);
    {
        auto t = openTable("T.DKT", true);
        t->createIndex("T.SRT", "amount");
    }
    int kills = 0;
    for (int death = 1;; ++death) {
        SCOPED_TRACE(death);
        ASSERT_LE(death, 50) << "a pack of this table takes far fewer steps";
        Station s;
        ASSERT_EQ(s.ask("open T.DKT x"), "ok");
        ASSERT_EQ(s.ask("index T.SRT"), "ok");
        ASSERT_EQ(s.ask("diebefore " + std::to_string(death)), "ok");
        const bool lived = s.ask("pack") == "ok";
        s.kill();
        kills += lived ? 0 : 1;

        auto t = openTable("T.DKT", false);
        t->setIndex("T.SRT");
        const std::uint32_t n = t->recCount();
        EXPECT_TRUE(n == 2000u || n == 1000u) << n;
        std::vector<std::uint32_t> amounts;
        for (t->goTop(); !t->eof(); t->skip(1)) amounts.push_back(std::uint32_t(t->num("AMOUNT")));
        ASSERT_EQ(amounts.size(), 1000u);
        for (std::size_t i = 0; i < amounts.size(); ++i) ASSERT_EQ(amounts[i], 2 * i);
        if (lived) break;
    }
    EXPECT_GE(kills, 3) << "the new file, its rename and the index each a step";
}

}  // namespace
