// The exports as a user runs them from a shell or cron: the real program on
// a copy of the ready-to-run directory, its output read back by independent
// readers (python3-dbf, Python's csv module, python3-icalendar).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "store/saved_vars.h"
#include "store/tables.h"
#include "support/tables.h"
#include "support/temp_dir.h"
#include "support/tmux_driver.h"

namespace fs = std::filesystem;

namespace {

using namespace dk;
using namespace dk::testsupport;

const char* kPython = "/usr/bin/python3";

bool pythonHas(const char* module) {
    return std::system((std::string(kPython) + " -c 'import " + module + "' >/dev/null 2>&1").c_str()) == 0;
}

struct Outcome {
    int status;
    std::string out;  // standard output
    std::string err;  // standard error
};

// The program run without a terminal (setsid: no controlling one either),
// in the current directory unless args say otherwise.
Outcome runProgram(const std::string& args, const std::string& env = "") {
    const std::string cmd = env + " setsid -w " + shellQuote((distDir() / "duekeep").string()) + " " + args +
                            " </dev/null >out.txt 2>err.txt";
    const int st = std::system(cmd.c_str());
    Outcome o{WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp("out.txt"), slurp("err.txt")};
    fs::remove("out.txt");
    fs::remove("err.txt");
    return o;
}

// The shipped password, in a file only its owner can read.
void writeSecret(const std::string& name, const std::string& text, mode_t mode = 0600) {
    spit(name, text);
    ::chmod(name.c_str(), mode);
}

const Date kToday = Date::fromYmd(2026, 6, 10);

// Bills a user could type, and a few no screen lets in: separators, quotes,
// accents (code page 437), blank fields, a deleted bill.
void writeBills() {
    makeTable(billsTable(),
              {{{"CREDITFIRM", Value("City Power, Inc.")}, {"ACCOUNT", Value("A-1")},
                {"AMOUNT", Value::num(12345)}, {"BILLAMOUNT", Value::num(12345)}, {"DUEDATE", Value(kToday + 2)},
                {"NOTES", Value("say \"hi\"; then \\ pay")}, {"SUBJECT", Value("HOUSE")}},
               {{"CREDITFIRM", Value("M\x81nchen Gas")}, {"AMOUNT", Value::num(-1)}, {"DUEDATE", Value(kToday + 30)}},
               {{"CREDITFIRM", Value("Gone")}, {"AMOUNT", Value::num(500)}, {"DUEDATE", Value(kToday)}},
               {{"CREDITFIRM", Value("No Date")}, {"AMOUNT", Value::num(700)}},
               {{"CREDITFIRM", Value("Water")}, {"AMOUNT", Value::num(999999999)}, {"DUEDATE", Value(kToday + (-20))},
                {"PAIDSTAT", Value("PAYMENT PENDING")}}},
              {3});
}

// Compares the CSV on standard input with the table as python3-dbf reads
// it; prints "same N" or the first difference.
const char* kCsvCheck = R"(
import csv, dbf, io, sys
t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)
rows = list(csv.reader(io.TextIOWrapper(sys.stdin.buffer, encoding='utf-8', newline='')))
want = [[f.upper() for f in t.field_names]]
for r in t:
    if dbf.is_deleted(r): continue
    out = []
    for f in t.field_names:
        v, info = r[f], t.field_info(f)
        if v is None: out.append('')
        elif isinstance(v, bool): out.append('T' if v else 'F')
        elif isinstance(v, str): out.append(v.rstrip())
        elif isinstance(v, (int, float)): out.append('%.*f' % (info.decimal, v))
        else: out.append(v.isoformat())
    want.append(out)
print('same %d' % (len(rows) - 1) if rows == want else 'differ\n%r\n%r' % (rows, want))
)";

std::string pipeThroughPython(const std::string& script, const std::string& input, const std::string& args) {
    spit("check.py", script);
    spit("input.txt", input);
    return commandOutput(std::string(kPython) + " check.py " + args + " <input.txt 2>&1");
}

TEST(Exports, CsvOfEveryTableReadsBackAsPythonDbfReadsIt) {
    if (!pythonHas("dbf")) GTEST_SKIP() << "needs python3-dbf";
    TempDir dir(Start::DistData);
    writeBills();
    makeTable(firmsTable(), {{{"CREDITFIRM", Value("City Power, Inc.")}, {"BALANCE", Value::num(-250)},
                              {"INT_RATE", Value("18%")}}});
    writeSecret("pw", "duekeep\n");
    const struct { const char* name; const char* file; int rows; } tables[] = {
        {"bills", "DUEKEEP.DKT", 4}, {"firms", "CARDS.DKT", 1}, {"closed", "CLOSEOUT.DKT", 0},
        {"subjects", "SUBJECTS.DKT", 0}};
    for (const auto& t : tables) {
        SCOPED_TRACE(t.name);
        const std::string before = slurp(t.file);
        const Outcome o = runProgram(std::string("--password-file pw --csv ") + t.name);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.out.substr(0, o.out.find("\r\n") + 2).back(), '\n') << "CRLF line ends";
        fs::create_symlink(t.file, "t.dbf");
        EXPECT_EQ(pipeThroughPython(kCsvCheck, o.out, "t.dbf"), "same " + std::to_string(t.rows) + "\n");
        fs::remove("t.dbf");
        EXPECT_EQ(slurp(t.file), before) << "an export writes nothing";
    }
    // The quoting as RFC 4180 has it, seen once in the raw bytes.
    const Outcome o = runProgram("--password-file pw --csv bills");
    EXPECT_NE(o.out.find("\"City Power, Inc.\",123.45,"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\"say \"\"hi\"\"; then \\ pay\""), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("M\xc3\xbcnchen Gas,-0.01,,2026-07-10,"), std::string::npos) << o.out;
}

// One event a bill with a due date (the deleted and the dateless one left
// out), on its due date, the summary naming firm, account and amount.
const char* kIcsCheck = R"(
import sys, icalendar
cal = icalendar.Calendar.from_ical(sys.stdin.buffer.read())
assert cal['VERSION'] == '2.0' and cal['PRODID'], 'header'
ev = cal.walk('VEVENT')
for e in sorted(ev, key=lambda e: e.decoded('DTSTART')):
    assert 'DTSTAMP' in e
    print(e.decoded('DTSTART').isoformat(), e['SUMMARY'], '|', e.get('DESCRIPTION', '').replace('\n', '/'))
print(len(ev), 'events,', len(set(str(e['UID']) for e in ev)), 'uids')
)";

TEST(Exports, IcsParsesWithOneEventABillWithADueDate) {
    if (!pythonHas("icalendar")) GTEST_SKIP() << "needs python3-icalendar";
    TempDir dir(Start::DistData);
    writeBills();
    writeSecret("pw", "DUEKEEP");
    const Outcome o = runProgram("--password-file pw --ics");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(pipeThroughPython(kIcsCheck, o.out, ""),
              "2026-05-21 Pay Water: 9999999.99 | Status: PAYMENT PENDING\n"
              "2026-06-12 Pay City Power, Inc. (A-1): 123.45 | Subject: HOUSE/Notes: say \"hi\"; then \\ pay\n"
              "2026-07-10 Pay M\xc3\xbcnchen Gas: -0.01 | \n"
              "3 events, 3 uids\n");
    // Every line CRLF-ended and at most 75 octets.
    std::size_t at = 0, longest = 0;
    for (std::size_t end; (end = o.out.find("\r\n", at)) != std::string::npos; at = end + 2)
        longest = std::max(longest, end - at);
    EXPECT_EQ(at, o.out.size()) << "a line without CRLF";
    EXPECT_LE(longest, 75u);
}

TEST(ExportsEndToEnd, DueListsWhatTheCheckWouldAndMarksNothing) {
    ASSERT_FALSE(fakeTimeLibrary().empty()) << "libfaketime is needed: bash tools/test.sh installs it";
    TempDir dir(Start::DistData);
    writeBills();
    writeSecret("pw", "DUEKEEP");
    const std::string when = "env " + fakeTimeEnvironment("2026-06-10 12:00:00");
    const Outcome noSettings = runProgram("--password-file pw --due", when);
    EXPECT_EQ(noSettings.status, 1);
    EXPECT_NE(noSettings.err.find("BILLSET.DTA is missing"), std::string::npos) << noSettings.err;

    ASSERT_TRUE(saveSettings("BILLSET.DTA", Settings{.warnDays = SavedNumber{400, {}}}));
    const std::string before = slurp("DUEKEEP.DKT");
    const Outcome o = runProgram("--password-file pw --due", when);
    EXPECT_EQ(o.status, 0) << o.err;
    // Earliest first; a bill without a due date counts as late, as in the check.
    EXPECT_EQ(o.out,
              "no date             7.00  No Date  LATE PAYMENT - PAY NOW!\n"
              "05/21/2026    9999999.99  Water  LATE PAYMENT - PAY NOW!\n"
              "06/12/2026        123.45  City Power, Inc. (A-1)  PAYMENT PENDING - PAY NOW!\n");
    EXPECT_EQ(slurp("DUEKEEP.DKT"), before) << "--due marks nothing";
}

// Without the password nothing is written; each refusal says why.
TEST(Exports, RefusedWithoutThePasswordOrWithABadCommandLine) {
    TempDir dir(Start::DistData);
    writeSecret("good", "DUEKEEP");
    writeSecret("wrong", "NOTIT");
    writeSecret("open", "DUEKEEP", 0644);
    writeSecret("group", "DUEKEEP", 0640);
    fs::create_symlink("good", "link");
    fs::create_directory("adir");
    ::chmod("adir", 0700);
    const struct { const char* args; int status; const char* says; } cases[] = {
        {"--password-file good --csv subjects", 0, ""},
        {"--password-file wrong --csv subjects", 1, "wrong password"},
        {"--password-file open --csv subjects", 1, "may be read by others: chmod 600"},
        {"--password-file group --ics", 1, "may be read by others"},
        {"--password-file link --due", 1, "is a symbolic link"},
        {"--password-file adir --due", 1, "is not a plain file"},
        {"--password-file nosuch --due", 1, "No such file"},
        {"--csv subjects", 1, "no terminal to ask the password on; give it with --password-file FILE"},
        {"--password-file good --csv nosuch", 2, "--csv takes one of bills|firms|closed|subjects"},
        {"--password-file good --csv", 2, "--csv needs a value"},
        {"--password-file good --ics --due", 2, "only one of --csv, --ics and --due"},
        {"--password-file good --ics CHECK", 2, "a run-mode word does not go with"},
        {"--password-file good", 2, "--password-file goes with --csv, --ics or --due"},
        {"--password-file good --csv firms --data nosuch", 1, "cannot work in the data directory nosuch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome o = runProgram(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        if (c.status != 0) {
            EXPECT_EQ(o.out, "");
        }
    }
    if (::geteuid() == 0) {  // a file of another user (only root can make one here)
        writeSecret("theirs", "DUEKEEP");
        ASSERT_EQ(::chown("theirs", 65534, 65534), 0);
        const Outcome o = runProgram("--password-file theirs --ics");
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("is not owned by you"), std::string::npos) << o.err;
    }
    fs::remove("CARDS.DKT");
    const Outcome missing = runProgram("--password-file good --csv firms");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("CARDS.DKT"), std::string::npos) << missing.err;
}

// On a terminal the password is asked with echo off, in a plain prompt.
TEST(Exports, PasswordAskedOnTheTerminalWithoutEcho) {
    if (!haveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
    TempDir dir(Start::Dist);
    TmuxTerminal t(dir.path());
    ASSERT_TRUE(t.ok());
    t.run("./duekeep --csv subjects; echo DK_RC_$?");
    t.expectToShow({"DUEKEEP! password:"});
    t.send("DUEKEEP Enter");
    const std::string s = t.expectToShow({"DK_RC_0", "THESUBJECT"});
    EXPECT_FALSE(contains(s, "password: DUEKEEP")) << s;
}

}  // namespace
