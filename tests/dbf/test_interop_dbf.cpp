// Our tables against an independent dBASE reader and writer (Debian's
// python3-dbf), and our locks against locks taken by another program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "store/tables.h"
#include "support/test_dbf_support.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

// Runs both the python3-dbf check and scripts, and is the program the lock holder below executes
// directly, so it must be an absolute path.
const char* kPython = "/usr/bin/python3";

// True only when the interpreter is executable and `import dbf` exits with status 0; its output is
// discarded.
bool pythonDbfPresent() {
    if (::access(kPython, X_OK) != 0) return false;
    return std::system((std::string(kPython) + " -c 'import dbf' >/dev/null 2>&1").c_str()) == 0;
}

// Runs a python script; returns what it printed.
std::string runPython(const std::string& script, const std::string& args = "") {
    // Writes over any earlier script.py in the current (temporary) directory. stderr is merged
    // into stdout, so a Python traceback becomes the returned text and shows up in a failed
    // comparison. If popen fails, the result is empty.
    spit("script.py", script);
    const std::string cmd = std::string(kPython) + " script.py " + args + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

// python3-dbf wants the .dbf extension: it reads our file through a link.
const char* kReader = R"(
import dbf, json, sys
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
print(str(t.codepage).split()[0], json.dumps(t.field_names))
for r in t:
    out = [dbf.recno(r) + 1, bool(dbf.is_deleted(r))]
    for f in t.field_names:
        v = r[f]
        if v is None or isinstance(v, bool):
            out.append(v)
        elif isinstance(v, str):
            out.append(v.rstrip())
        elif isinstance(v, (int, float)):
            out.append("%.2f" % v)
        else:
            out.append(v.isoformat())
    print(json.dumps(out))
t.close()
)";

// GTEST_SKIP returns from the test body, so the macro must come first, before any files are made.
#define SKIP_WITHOUT_PYTHON_DBF() \
    if (!pythonDbfPresent()) GTEST_SKIP() << "needs /usr/bin/python3 with python3-dbf"

// Three records: one with every field set, one marked deleted, and one left blank. The reader
// formats every number with %.2f, so Value::num(-1250) comes back as "-12.50", Value::whole(7) as
// "7.00", and the blank record's non-character fields as null.
TEST(Interop, PythonDbfReadsOurTableWithTheSameValuesAndMarks) {
    SKIP_WITHOUT_PYTHON_DBF();
    TempDir dir;
    Table::create("OURS.DKT", {{"NAME", FieldType::Char, 10},
                               {"AMOUNT", FieldType::Numeric, 12, 2},
                               {"DUE", FieldType::Date, 8},
                               {"PAID", FieldType::Logical, 1},
                               {"COUNT", FieldType::Numeric, 5, 0}});
    {
        auto t = openTable("OURS.DKT", false);
        ASSERT_TRUE(t->append());
        // The literal is split because "\x81ber" would take b and e as further hex digits of the
        // escape.
        t->put("NAME", std::string("Gas \x81" "ber"));  // code page 437: u umlaut
        t->put("AMOUNT", Value::num(-1250));
        t->put("DUE", Date::fromYmd(2024, 2, 29));
        t->put("PAID", Value(true));
        t->put("COUNT", Value::whole(7));
        ASSERT_TRUE(t->append());
        t->put("NAME", std::string("Water"));
        // Value::num(9999999999) reads back as "99999999.99", the largest value this N(12,2) field
        // is expected to show.
        t->put("AMOUNT", Value::num(9999999999));
        t->put("PAID", Value(false));
        t->put("COUNT", Value::whole(-42));
        ASSERT_TRUE(t->deleteRec());
        ASSERT_TRUE(t->append());  // left blank
    }
    ::symlink("OURS.DKT", "ours.dbf");
    EXPECT_EQ(runPython(kReader, "ours.dbf"),
              "cp437 [\"name\", \"amount\", \"due\", \"paid\", \"count\"]\n"
              "[1, false, \"Gas \\u00fcber\", \"-12.50\", \"2024-02-29\", true, \"7.00\"]\n"
              "[2, true, \"Water\", \"99999999.99\", null, false, \"-42.00\"]\n"
              "[3, false, \"\", null, null, null, null]\n");
}

// The program's own bill table with a few fields set. AMOUNT 12345 reads 123.45 and BILLAMOUNT -1
// reads -0.01, while the unset date and numeric fields read null.
TEST(Interop, PythonDbfReadsTheProgramTables) {
    SKIP_WITHOUT_PYTHON_DBF();
    TempDir dir;
    const TableDef& def = billsTable();
    Table::create(def.file, def.fields);
    {
        auto t = openTable(def.file, false);
        ASSERT_TRUE(t->append());
        t->put("CREDITFIRM", std::string("CITY POWER"));
        t->put("AMOUNT", Value::num(12345));
        t->put("STATUS", std::string("OVERPAYMENT OF 109999999.98"));
        t->put("BILLAMOUNT", Value::num(-1));
    }
    ::symlink(def.file, "bills.dbf");
    EXPECT_EQ(runPython(kReader, "bills.dbf"),
              "cp437 [\"creditfirm\", \"amount\", \"paidby\", \"duedate\", \"account\", \"balance\", "
              "\"status\", \"name\", \"subject\", \"datepaid\", \"paidstat\", \"payid\", \"notes\", "
              "\"billamount\"]\n"
              "[1, false, \"CITY POWER\", \"123.45\", \"\", null, \"\", null, "
              "\"OVERPAYMENT OF 109999999.98\", \"\", \"\", null, \"\", \"\", \"\", \"-0.01\"]\n");
}

// python3-dbf writes cp437, so "ö" must come back as byte 0x94, padded to the width of 20. N(4,0)
// 12 reads as num 1200 and -3.5 as -350, the same scale as Value::num. dbf.delete(t[1]) counts
// from zero, so record 2 is the one deleted.
TEST(Interop, WeReadAndExtendATableThatPythonDbfWrote) {
    SKIP_WITHOUT_PYTHON_DBF();
    TempDir dir;
    const std::string out = runPython(R"(
import dbf, datetime
t = dbf.Table('theirs.dbf', 'firm C(20); amount N(12,2); due D; ok L; n N(4,0)', dbf_type='db3', codepage='cp437')
t.open(dbf.READ_WRITE)
t.append(('K\u00f6ln Gas', -3.5, datetime.date(1999, 12, 31), True, 12))
t.append(('Gone', 1, None, None, 0))
t.append(('Water', 1234567.89, None, False, None))
dbf.delete(t[1])
t.close()
print('written')
)");
    ASSERT_EQ(out, "written\n");
    auto t = openTable("theirs.dbf", false);
    ASSERT_EQ(t->fields().size(), 5u);
    EXPECT_EQ(t->fields()[0].name, "FIRM");
    EXPECT_EQ(t->fields()[1].decimals, 2);
    EXPECT_EQ(t->recCount(), 3u);
    // walkForward passes over the deleted record 2, which is still counted by recCount.
    EXPECT_EQ(walkForward(*t), (std::vector<std::uint32_t>{1, 3}));  // the deleted one hidden
    t->go(1);
    EXPECT_EQ(t->str("FIRM"), padRight("K\x94ln Gas", 20));
    EXPECT_EQ(t->num("AMOUNT"), -350);
    EXPECT_EQ(t->date("DUE"), Date::fromYmd(1999, 12, 31));
    EXPECT_EQ(t->get("OK"), Value(true));
    EXPECT_EQ(t->num("N"), 1200);
    t->go(3);
    EXPECT_EQ(t->num("AMOUNT"), 123456789);
    EXPECT_TRUE(t->date("DUE").blank());
    EXPECT_EQ(t->get("OK"), Value(false));
    t->go(2);
    EXPECT_TRUE(t->deleted());

    // Our append and change are read back by python3-dbf.
    ASSERT_TRUE(t->append());
    t->put("FIRM", std::string("Ours"));
    t->put("AMOUNT", Value::num(5));
    // Closes our table before python3-dbf opens the file to read our appended record.
    t.reset();
    // The appended record 4 has AMOUNT Value::num(5), read as "0.05". Its fields that were never
    // written read null, and records 1 to 3 are unchanged by our open.
    EXPECT_EQ(runPython(kReader, "theirs.dbf"),
              "cp437 [\"firm\", \"amount\", \"due\", \"ok\", \"n\"]\n"
              "[1, false, \"K\\u00f6ln Gas\", \"-3.50\", \"1999-12-31\", true, \"12.00\"]\n"
              "[2, true, \"Gone\", \"1.00\", null, null, \"0.00\"]\n"
              "[3, false, \"Water\", \"1234567.89\", null, false, null]\n"
              "[4, false, \"Ours\", \"0.05\", null, null, null]\n");
}

// A program that is not ours takes locks at the documented offsets with
// plain POSIX record locks; ours must give way to them.
TEST(Interop, LocksTakenByAnotherProgramAreHonoured) {
    SKIP_WITHOUT_PYTHON_DBF();
    TempDir dir;
    makeFirmTable("T.DKT", {{"A"}, {"B"}});
    // The script takes a non-blocking one-byte lockf at the offset in argv[1]. It prints "held"
    // only once the lock is granted, then keeps it until a line arrives on its stdin.
    spit("hold.py", R"(
import fcntl, os, sys
fd = os.open('T.DKT', os.O_RDWR)
kind = fcntl.LOCK_SH if sys.argv[2] == 'shared' else fcntl.LOCK_EX
fcntl.lockf(fd, kind | fcntl.LOCK_NB, 1, int(sys.argv[1]), 0)
print('held', flush=True)
sys.stdin.readline()
)");
    // Runs hold.py as a child whose stdin and stdout are pipes. If pipe fails, the streams stay
    // null. The destructor sends the line that ends the script, which drops its lock, and then
    // waits for it.
    struct Holder {
        FILE* in = nullptr;
        FILE* out = nullptr;
        pid_t pid = -1;
        // As a member initializer this runs before the constructor body, so SIGPIPE is already
        // ignored when the destructor writes. The old handler is put back last.
        void (*oldPipe)(int) = ::signal(SIGPIPE, SIG_IGN);  // a holder that died must not end the test
        Holder(long long offset, const char* kind) {
            int down[2], up[2];
            if (::pipe(down) != 0 || ::pipe(up) != 0) return;
            pid = ::fork();
            if (pid == 0) {
                ::dup2(down[0], 0);
                ::dup2(up[1], 1);
                const std::string off = std::to_string(offset);
                ::execl(kPython, kPython, "hold.py", off.c_str(), kind, static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::close(down[0]);
            ::close(up[1]);
            in = ::fdopen(down[1], "w");
            out = ::fdopen(up[0], "r");
        }
        std::string line() {
            char buf[64] = {0};
            // Returns "" at end of file, for example when lockf failed and the script ended, so
            // the ASSERT on "held\n" fails rather than hangs.
            return std::fgets(buf, sizeof buf, out) ? buf : "";
        }
        ~Holder() {
            std::fputs("\n", in);
            std::fclose(in);
            std::fclose(out);
            ::waitpid(pid, nullptr, 0);
            ::signal(SIGPIPE, oldPipe);
        }
    };
    auto t = openTable("T.DKT", false);
    t->go(2);
    {
        Holder h(1'000'000'002, "exclusive");  // record 2
        ASSERT_EQ(h.line(), "held\n");
        // The refusal on record 2 and the grant on record 1 show that the foreign lock covers only
        // that record's byte.
        EXPECT_FALSE(t->rlock());
        t->go(1);
        EXPECT_TRUE(t->rlock());
        t->go(2);
    }
    // The holder left its block, so its lock is gone and record 2 can be locked.
    EXPECT_TRUE(t->rlock());
    // Closes our table so that only the holder's lock bears on the opens below.
    t.reset();
    {
        Holder h(999'999'000, "shared");  // a shared opening elsewhere
        ASSERT_EQ(h.line(), "held\n");
        bool busy = false;
        // A shared lock taken elsewhere refuses an exclusive open and sets busy, while a shared
        // open beside it succeeds. That table is dropped at once.
        EXPECT_EQ(Table::open("T.DKT", true, busy), nullptr);
        EXPECT_TRUE(busy);
        EXPECT_NE(Table::open("T.DKT", false, busy), nullptr);
    }
    bool busy = false;
    // Once the holder has ended, nothing stands in the way of an exclusive open.
    EXPECT_NE(Table::open("T.DKT", true, busy), nullptr);
}

}  // namespace
