// Whole operations of the store under refusal and crash: a station killed
// before any one of its writes leaves the tables with all of a payment or
// none of it, money conserved, and indexes that fit their tables.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include <memory>
#include <thread>

#include "dbf/intent.h"
#include "dbf/internal.h"
#include "dbf/table.h"
#include "os/durable.h"
#include "store/operations.h"
#include "store/tables.h"
#include "support/short_waits.h"
#include "support/other_station.h"
#include "support/tables.h"
#include "support/temp_dir.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

const Date kDue = Date::fromYmd(1994, 7, 30);
const Date kPaidOn = Date::fromYmd(1994, 6, 15);
const Date kNextDue = Date::fromYmd(1994, 8, 1);

Row billRow(const char* firm, const char* account, Money amount) {
    return {{"CREDITFIRM", Value(firm)}, {"ACCOUNT", Value(account)}, {"AMOUNT", Value::num(amount)},
            {"DUEDATE", Value(kDue)},    {"STATUS", Value("BALANCE DUE")}, {"BILLAMOUNT", Value::num(amount)}};
}
Row firmRow(const char* name, Money balance) {
    return {{"CREDITFIRM", Value(name)}, {"BALANCE", Value::num(balance)}};
}

std::unique_ptr<Table> openTable(const TableDef& def) {
    bool busy = false;
    auto t = Table::open(def.file, false, busy);
    if (!t) throw std::runtime_error(std::string(def.file) + " busy");
    t->setIndex(def.mainIndex);
    return t;
}

struct Station {
    std::unique_ptr<Table> bills = openTable(billsTable());
    std::unique_ptr<Table> firms = openTable(firmsTable());
    std::unique_ptr<Table> closed = openTable(closedTable());
};

// Runs fn in a child that dies (like kill -9) instead of making its n-th
// file write; true when it lived to the end.
bool runDying(int n, const std::function<void()>& fn) {
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            dbf::dieBeforeWrite(n);
            fn();
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 137) return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("child failed");
    return true;
}

struct Money3 {
    Money firm = 0;
    Money closedSum = 0;
    int closedCount = 0;
};

Money3 money(Station& s) {
    Money3 m;
    s.firms->goTop();
    m.firm = s.firms->num("BALANCE");
    s.closed->scan([&](const Table& t) {
        m.closedSum += t.num("AMOUNT");
        ++m.closedCount;
    });
    return m;
}

// The controlling order holds every live record once, sorted by key then
// record number, with the key the record holds.
void expectOrderFits(Table& t, const std::string& keyExpr) {
    std::vector<std::uint32_t> live;
    t.scan([&](const Table& r) { live.push_back(r.recno()); });
    auto keyOf = [&](const Table& r) {
        std::string k;
        std::size_t start = 0;
        for (;;) {
            const std::size_t plus = keyExpr.find('+', start);
            k += r.str(keyExpr.substr(start, plus - start));
            if (plus == std::string::npos) return k;
            start = plus + 1;
        }
    };
    std::vector<std::pair<std::string, std::uint32_t>> walked;
    for (t.goTop(); !t.eof(); t.skip(1)) walked.emplace_back(keyOf(t), t.recno());
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
    std::vector<std::uint32_t> seen;
    for (const auto& w : walked) seen.push_back(w.second);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, live);
}

struct PayCase {
    const char* name;
    Money paid;
    store::CarryAnswer answer;
    bool newBill;
};
void PrintTo(const PayCase& c, std::ostream* os) { *os << c.name; }

const PayCase kPayCases[] = {
    {"full", 8000, store::CarryAnswer::NotAsked, false},
    {"over", 9250, store::CarryAnswer::NotAsked, false},
    {"carried over", 3000, store::CarryAnswer::CarryOver, false},
    {"split", 3000, store::CarryAnswer::Split, true},
};

store::Payment paymentOf(const PayCase& c) {
    return {c.paid, kPaidOn, "Check - 1234                ", c.answer, kNextDue};
}

store::PaymentResult pay(Station& s, const PayCase& c) {
    return store::payBill(*s.bills, 2, *s.closed, s.firms.get(), 1, paymentOf(c));
}

void makeTables(Money firmBalance = 45000, Money due = 8000) {
    makeTable(billsTable(), {billRow("AA GAS", "1", 1500), billRow("FF POWER", "778-12", due),
                             billRow("ZED WATER", "9", 2000)});
    makeTable(firmsTable(), {firmRow("FF POWER", firmBalance)});
    makeTable(closedTable(), {});
}

// Each kind of payment killed before each of its writes in turn; one test a
// kind, so each stays short.
class KilledPayment : public ::testing::TestWithParam<PayCase> {};

TEST_P(KilledPayment, BeforeAnyWriteLeavesAllOrNothing) {
    const PayCase& c = GetParam();
    {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(c.name) + ", killed before write " + std::to_string(n));
            TempDir dir;
            makeTables();
            // A station that has the tables open all along, and trusts its index.
            Station watcher;
            const bool lived = runDying(n, [&] {
                Station s;
                if (!pay(s, c).ok()) _exit(4);
            });
            // No intent file is left once the tables have been opened again.
            Station after;
            const Money3 m = money(after);
            EXPECT_EQ(m.firm + m.closedSum, 45000) << "money conserved";
            ASSERT_LE(m.closedCount, 1);
            const bool whole = m.closedCount == 1;
            EXPECT_TRUE(!lived || whole);
            int bills = 0;
            bool paidBillLeft = false;
            after.bills->scan([&](const Table& t) {
                ++bills;
                paidBillLeft = paidBillLeft || (t.recno() == 2);
            });
            EXPECT_EQ(paidBillLeft, !whole);
            EXPECT_EQ(bills, whole && c.newBill ? 3 : whole ? 2 : 3);
            if (whole && c.newBill) {
                after.bills->go(4);
                EXPECT_EQ(after.bills->num("AMOUNT"), 5000);
                EXPECT_EQ(after.bills->str("STATUS").substr(0, 22), "BALANCE- SPLIT PAYMENT");
            }
            if (!whole) {
                after.bills->go(2);
                EXPECT_EQ(after.bills->num("AMOUNT"), 8000);
            }
            expectOrderFits(*after.bills, "CREDITFIRM+ACCOUNT");
            expectOrderFits(*watcher.bills, "CREDITFIRM+ACCOUNT");
            expectOrderFits(*watcher.closed, "CREDITFIRM");
            for (const auto& e : fs::directory_iterator("."))
                EXPECT_FALSE(e.path().extension() == ".JNL") << e.path();
            if (lived) break;
        }
    }
}

// What this process syncs while fn runs: the files' names, in order.
std::vector<std::string> syncedDuring(const std::function<void()>& fn) {
    std::vector<std::string> names;
    observeSyncs([&](int fd) {
        std::error_code ec;
        names.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).filename().string());
    });
    fn();
    observeSyncs({});
    return names;
}

// Runs fn in a forked process (another station) and hands back what it
// returned.
std::string inOtherStation(const std::function<std::string()>& fn) {
    int up[2];
    if (pipe(up) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        close(up[0]);
        std::string out;
        try {
            out = fn();
        } catch (const std::exception& e) {
            out = std::string("failed: ") + e.what();
        }
        const bool sent = write(up[1], out.data(), out.size()) == ssize_t(out.size());
        _exit(sent ? 0 : 2);
    }
    close(up[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(up[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    close(up[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

// Another bill, paid in full without a firm: the station's intent file
// made, and this station's operation before a measured one.
void payOther(Station& s, std::uint32_t bill) {
    ASSERT_TRUE(store::payBill(*s.bills, bill, *s.closed, nullptr, 0, paymentOf(kPayCases[0])).ok());
}

// A payment syncs its intent (the commit point) and each table it writes
// once, except the bills table of its witness, the paid bill's mark: that
// waits for the table's next sync, which the station's next payment makes
// before its own mark (or a split, for its new bill, before the mark). The
// bill's date paid, written first as the screen does, goes with the mark.
// Counted after the station's first operation, which makes its intent file.
TEST(WholePayment, SyncsItsIntentAndTablesLeavingTheMarkForTheNextSync) {
    struct Case {
        const char* name;
        PayCase pay;
        bool firm;
        std::uint64_t alone, afterWaitingMark;
    } cases[] = {
        {"full, no firm", kPayCases[0], false, 2, 3},
        {"full", kPayCases[0], true, 3, 4},
        {"over", kPayCases[1], true, 3, 4},
        {"split", kPayCases[3], true, 4, 4},
    };
    for (const Case& c : cases)
        for (const bool markWaiting : {false, true})
            for (const bool datePaidFirst : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (markWaiting ? ", the mark before still waiting" : "") +
                             (datePaidFirst ? ", the date paid written first" : ""));
                TempDir dir;
                makeTables();
                Station s;
                payOther(s, 1);
                if (!markWaiting) s.bills->flush();
                EXPECT_EQ(dbf::pendingWitnessTable("."), markWaiting ? s.bills->path() : "");
                const std::uint64_t before = syncCount();
                if (datePaidFirst) {
                    s.bills->go(2);
                    ASSERT_TRUE(s.bills->rlock());
                    ASSERT_TRUE(s.bills->put("DATEPAID", Value(kPaidOn)));
                }
                ASSERT_TRUE(
                    store::payBill(*s.bills, 2, *s.closed, c.firm ? s.firms.get() : nullptr, 1, paymentOf(c.pay)).ok());
                EXPECT_EQ(syncCount() - before, markWaiting ? c.afterWaitingMark : c.alone);
                EXPECT_EQ(dbf::pendingWitnessTable("."), s.bills->path());
            }
}

// A witness left unsynced is made to last before a record its payment wrote
// changes, by this station or another: a power cut would otherwise roll
// the payment forward over that change. A record it did not write costs no
// sync; neither does the station's own next payment (its file keeps both
// operations, the older finished first).
TEST(WholePayment, WaitingWitnessLastsBeforeARecordOfItsPaymentChanges) {
    TempDir dir;
    makeTables();
    Station a;
    payOther(a, 1);
    ASSERT_TRUE(pay(a, kPayCases[0]).ok());  // bill 2 and the firm; its witness the mark
    const std::string bills = fs::path(billsTable().file).filename().string();
    const auto lockAt = [](const TableDef& def, std::uint32_t r) {
        return [&def, r] {
            Station b;
            Table& t = def.file == firmsTable().file ? *b.firms : def.file == billsTable().file ? *b.bills : *b.closed;
            return joined(syncedDuring([&] {
                t.go(r);
                if (!t.rlock()) throw std::runtime_error("lock refused");
                t.unlock();
            }));
        };
    };
    EXPECT_EQ(inOtherStation(lockAt(billsTable(), 3)), "") << "a bill the payment did not write";
    EXPECT_EQ(inOtherStation(lockAt(firmsTable(), 1)), bills) << "the firm it lowered, at another station";
    // The same at this station: its own change of the firm.
    a.firms->go(1);
    const std::string before = a.firms->image();
    std::string after = before;
    ASSERT_TRUE(a.firms->setField(after, "BALANCE", Value::num(50000)));
    const auto names = syncedDuring([&] { ASSERT_TRUE(store::changeRecord(*a.firms, 1, before, after).ok()); });
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), bills);
    EXPECT_EQ(dbf::pendingWitnessTable("."), "");
}

// A process that holds its tables to its very end (a work area in a static
// made before its first operation) closes them after its station files are
// gone: those made the waiting witness last, and the tables' close must not
// reach back into them.
TEST(WholePayment, TablesHeldToTheProcessEndCloseAfterItsStationFiles) {
    TempDir dir;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        struct Held {
            std::unique_ptr<Station> station;
            Held() {}
        };
        static Held held;  // destroyed after the station files, made later
        makeTables();
        held.station = std::make_unique<Station>();
        if (!pay(*held.station, kPayCases[0]).ok()) _exit(3);
        if (dbf::pendingWitnessTable(".") != held.station->bills->path()) _exit(4);
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    for (const auto& e : fs::directory_iterator("."))
        EXPECT_FALSE(e.path().extension() == ".JNL") << "left to finish: " << e.path();
    Station next;
    next.bills->go(2);
    EXPECT_TRUE(next.bills->deleted());
    EXPECT_EQ(money(next).firm, 37000);
}

// After a power cut a station's intent may read as in flight or waiting for
// its witness although its payment was whole on the disk, and records it
// wrote may have been changed since (the firm's balance, the closed record
// edited in the closed-bills screen). The paid bill's mark on the disk
// tells: the payment is not applied again over the later change. Without it
// the payment was cut short and is finished; in either slot of the file.
TEST(WholePayment, IntentBackAfterAPowerCutIsJudgedByThePaidBill) {
    for (const bool secondSlot : {false, true})
        for (const char* later : {"firm", "closed record", ""}) {
            const bool markOnDisk = *later != 0;
            SCOPED_TRACE(std::string(secondSlot ? "second slot, " : "first slot, ") +
                         (markOnDisk ? std::string("the mark on the disk, then the ") + later + " changed"
                                     : "the mark not on the disk"));
            TempDir dir;
            makeTables();
            std::string intent, billsBefore;
            {
                Station a;
                if (secondSlot) payOther(a, 1);
                billsBefore = slurp(billsTable().file);
                ASSERT_TRUE(pay(a, kPayCases[0]).ok());
                intent = slurp(dbf::stationIntentFile("."));
                Table& t = std::string(later) == "firm" ? *a.firms : *a.closed;
                if (markOnDisk) {
                    const std::uint32_t r = std::string(later) == "firm" ? 1 : secondSlot ? 2 : 1;
                    t.go(r);
                    const std::string before = t.image();
                    std::string after = before;
                    ASSERT_TRUE(t.setField(after, std::string(later) == "firm" ? "BALANCE" : "AMOUNT", Value::num(50000)));
                    ASSERT_TRUE(store::changeRecord(t, r, before, after).ok());
                }
            }
            const std::size_t stateAt = (secondSlot ? std::size_t(1) << 20 : 0) + 8;
            ASSERT_GT(intent.size(), stateAt);
            ASSERT_EQ(intent[stateAt], 2) << "waiting for its witness";
            intent[stateAt] = 1;  // as the cut may leave it: in flight
            spit("DK-00000000000000C1.JNL", intent);
            if (!markOnDisk) spit(billsTable().file, billsBefore);
            Station next;
            const Money3 m = money(next);
            EXPECT_EQ(m.firm, std::string(later) == "firm" ? 50000 : 37000);
            EXPECT_EQ(m.closedCount, secondSlot ? 2 : 1);
            if (std::string(later) == "closed record") {
                next.closed->go(secondSlot ? 2 : 1);
                EXPECT_EQ(next.closed->num("AMOUNT"), 50000) << "the edit stays";
            }
            next.bills->go(2);
            EXPECT_TRUE(next.bills->deleted());
            EXPECT_FALSE(fs::exists("DK-00000000000000C1.JNL"));
        }
}

// A record appended inside an operation stays locked until the operation is
// finished: a station that changed it meanwhile (a split's new bill paid,
// say) would have its change undone if the operation were then rolled
// forward from its intent.
TEST(WholePayment, RecordsItAppendsStayLockedUntilItIsFinished) {
    TempDir dir;
    makeTables();
    Station a, b;
    const std::uint32_t r = a.bills->reserveAppend();
    ASSERT_EQ(r, 4u);
    a.bills->go(1);
    a.bills->appendImage(a.bills->image(), Table::AppendCover::Intent);
    b.bills->go(r);
    EXPECT_FALSE(b.bills->rlock()) << "changed at another station while the operation is in flight";
    a.bills->go(r);
    a.bills->unlock();
    b.bills->go(r);
    EXPECT_TRUE(b.bills->rlock());
}
INSTANTIATE_TEST_SUITE_P(WholePayment, KilledPayment, ::testing::ValuesIn(kPayCases), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
});

TEST(WholePayment, RefusalsWriteNothing) {
    ShortWaits waits;
    struct Case {
        const char* name;
        Money firmBalance;
        Money due;
        std::function<std::unique_ptr<OtherStation>()> other;
        store::Outcome outcome;
    } cases[] = {
        // The firm's new balance, -100,000,000.99, does not fit N(12,2).
        {"balance does not fit", -100, 9999999999, [] { return nullptr; }, store::Outcome::DoesNotFit},
        {"firm locked elsewhere", 45000, 8000,
         [] { return std::make_unique<OtherStation>("CARDS.DKT", Hold{.record = 1}); }, store::Outcome::Busy},
        {"closed append lock held past the wait", 45000, 8000,
         [] { return std::make_unique<OtherStation>("CLOSEOUT.DKT", Hold{.appendLock = true}); },
         store::Outcome::AppendBusy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        makeTables(c.firmBalance, c.due);
        const auto other = c.other();
        if (other) {
            ASSERT_TRUE(other->ready());
        }
        Station s;
        const store::PaymentResult r = pay(s, {"full", c.due, store::CarryAnswer::NotAsked, false});
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_FALSE(r.why.empty());
        const Money3 m = money(s);
        EXPECT_EQ(m.firm, c.firmBalance);
        EXPECT_EQ(m.closedCount, 0);
        s.bills->go(2);
        EXPECT_FALSE(s.bills->deleted());
        EXPECT_EQ(s.bills->num("AMOUNT"), c.due);
    }
}

TEST(WholePayment, BillPaidAtAnotherStationIsGone) {
    TempDir dir;
    makeTables();
    Station a, b;
    ASSERT_TRUE(pay(a, kPayCases[0]).ok());
    const store::PaymentResult again = pay(b, kPayCases[0]);
    EXPECT_EQ(again.outcome, store::Outcome::Gone);
    EXPECT_EQ(money(b).firm, 37000);
    EXPECT_EQ(money(b).closedCount, 1);
}

TEST(WholePayment, EscapeOnlyLowersTheBill) {
    TempDir dir;
    makeTables();
    Station s;
    const store::PaymentResult r = pay(s, {"esc", 3000, store::CarryAnswer::Escape, false});
    ASSERT_TRUE(r.ok());
    s.bills->go(2);
    EXPECT_FALSE(s.bills->deleted());
    EXPECT_EQ(s.bills->num("AMOUNT"), 5000);
    EXPECT_EQ(s.bills->date("DATEPAID"), kPaidOn);
    EXPECT_EQ(money(s).firm, 45000);
    EXPECT_EQ(money(s).closedCount, 0);
}

// The other station lets go a while after the payment has started: the
// payment cannot end before that, and ends well.
TEST(AppendLock, HeldBrieflyElsewhereIsWaitedFor) {
    constexpr std::chrono::milliseconds kHeld{60};
    TempDir dir;
    makeTables();
    auto other = std::make_unique<OtherStation>("CLOSEOUT.DKT", Hold{.appendLock = true});
    ASSERT_TRUE(other->ready());
    Station s;
    const auto start = std::chrono::steady_clock::now();
    std::thread letGo([&] {
        std::this_thread::sleep_for(kHeld);
        other->release();
    });
    const store::PaymentResult r = pay(s, kPayCases[0]);
    letGo.join();
    EXPECT_TRUE(r.ok()) << r.why;
    EXPECT_GE(std::chrono::steady_clock::now() - start, kHeld);
    EXPECT_EQ(money(s).closedCount, 1);
    // A plain append (bills Add) waits the same way.
    other = std::make_unique<OtherStation>("DUEKEEP.DKT", Hold{.appendLock = true});
    ASSERT_TRUE(other->ready());
    std::thread letGo2([&] {
        std::this_thread::sleep_for(kHeld);
        other->release();
    });
    EXPECT_TRUE(s.bills->append());
    letGo2.join();
}

TEST(KeyChange, KilledBeforeAnyWriteLeavesNoIndexThatLies) {
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed before write " + std::to_string(n));
        TempDir dir;
        makeTables();
        Station watcher;
        const bool lived = runDying(n, [] {
            Station s;
            s.bills->go(3);
            if (!s.bills->rlock() || !s.bills->put("CREDITFIRM", Value("0 FIRST"))) _exit(4);
        });
        // The station that had the index open all along, then a fresh one.
        expectOrderFits(*watcher.bills, "CREDITFIRM+ACCOUNT");
        Station after;
        expectOrderFits(*after.bills, "CREDITFIRM+ACCOUNT");
        if (lived) {
            after.bills->goTop();
            EXPECT_EQ(after.bills->recno(), 3u);
            break;
        }
    }
}

TEST(WholeRecord, ChangeOfARecordChangedElsewhereIsRefused) {
    TempDir dir;
    makeTables();
    Station a, b;
    b.bills->go(2);
    const std::string readAtB = b.bills->image();
    // A writes the payer while B types.
    a.bills->go(2);
    ASSERT_TRUE(a.bills->rlock());
    ASSERT_TRUE(a.bills->put("PAIDBY", Value("AUNT VELA")));
    a.bills->unlock();
    std::string mine = readAtB;
    ASSERT_TRUE(b.bills->setField(mine, "NOTES", Value("typed at B")));
    const store::Result r = store::changeRecord(*b.bills, 2, readAtB, mine);
    EXPECT_EQ(r.outcome, store::Outcome::Changed);
    b.bills->go(2);
    EXPECT_EQ(trimRight(b.bills->str("PAIDBY")), "AUNT VELA");
    EXPECT_EQ(trimRight(b.bills->str("NOTES")), "");
    // Read again, the same change goes through.
    const std::string fresh = b.bills->image();
    mine = fresh;
    ASSERT_TRUE(b.bills->setField(mine, "NOTES", Value("typed at B")));
    EXPECT_TRUE(store::changeRecord(*b.bills, 2, fresh, mine).ok());
}

}  // namespace

namespace {

// An edit writes the fields it names over the record as it stands: a field
// another station changed is kept when the edit does not name it, and
// refuses the edit when it does.
TEST(WholeRecord, EditOfNamedFieldsKeepsOthersAndRefusesOverwrites) {
    TempDir dir;
    makeTables();
    Station a, b;
    b.bills->go(2);
    const std::string readAtB = b.bills->image();
    std::string mine = readAtB;
    ASSERT_TRUE(b.bills->setField(mine, "NOTES", Value("typed at B")));
    a.bills->go(2);
    ASSERT_TRUE(a.bills->rlock());
    ASSERT_TRUE(a.bills->put("PAIDSTAT", Value("LATE PAYMENT - PAY NOW!")));
    a.bills->unlock();
    EXPECT_TRUE(store::changeFields(*b.bills, 2, readAtB, mine, {"NOTES"}).ok());
    b.bills->go(2);
    EXPECT_EQ(trimRight(b.bills->str("NOTES")), "typed at B");
    EXPECT_EQ(trimRight(b.bills->str("PAIDSTAT")), "LATE PAYMENT - PAY NOW!");
    const store::Result stale = store::changeFields(*b.bills, 2, readAtB, mine, {"NOTES", "PAIDSTAT"});
    EXPECT_EQ(stale.outcome, store::Outcome::Changed);
    // Removed at A: the edit is told so.
    ASSERT_TRUE(store::deleteRecord(*a.bills, 2).ok());
    EXPECT_EQ(store::changeFields(*b.bills, 2, readAtB, mine, {"NOTES"}).outcome, store::Outcome::Gone);
}

}  // namespace
