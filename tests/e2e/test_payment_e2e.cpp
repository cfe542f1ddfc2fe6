// The road of one payment in a real terminal: the program in tmux at 80x25
// under libfaketime, password, Bills to pay, FF to the bill, Paid by check in
// full, back to the main menu; then the tables read by an independent DBF
// reader (python3-dbf).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/bills_support.h"
#include "store/password_hash.h"
#include "support/temp_dir.h"
#include "support/tmux_driver.h"

namespace fs = std::filesystem;
using namespace dk;
using namespace dk::testsupport;

namespace {


// Records of a table as python3-dbf reads them: field name to text, plus
// "_DELETED" ("1" or "0").
std::vector<std::map<std::string, std::string>> readWithPython(const fs::path& file) {
    // Copies the table to a temporary .dbf and prints one tab-separated line per record: _DELETED
    // first, then each field as NAME=value, dates as mm/dd/yyyy, a missing value as empty and
    // trailing padding stripped.
    const std::string script =
        "import dbf, os, shutil, sys, tempfile\n"
        "with tempfile.TemporaryDirectory() as d:\n"  // removed however the reader ends
        "    p = os.path.join(d, 'copy.dbf')\n"  // the reader wants the .dbf extension
        "    shutil.copy(sys.argv[1], p)\n"
        "    t = dbf.Table(p, codepage='cp437')\n"
        "    t.open()\n"
        "    names = t.field_names\n"
        "    for r in t:\n"
        "        parts = ['_DELETED=' + ('1' if dbf.is_deleted(r) else '0')]\n"
        "        for n in names:\n"
        "            v = r[n]\n"
        "            if hasattr(v, 'strftime'): v = v.strftime('%m/%d/%Y')\n"
        "            elif v is None: v = ''\n"
        "            parts.append(n.upper() + '=' + str(v).rstrip())\n"
        "        print('\\t'.join(parts))\n"
        "    t.close()\n";
    // stderr is merged into the output, so a python error arrives as a line without '=' and fails
    // the test below.
    const std::string out =
        commandOutput("/usr/bin/python3 -c " + shellQuote(script) + " " + shellQuote(file.string()) + " 2>&1");
    std::vector<std::map<std::string, std::string>> rows;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::map<std::string, std::string> row;
        std::istringstream fields(line);
        std::string part;
        while (std::getline(fields, part, '\t')) {
            // Split at the first '=', so a value that itself holds '=' keeps it whole.
            const auto eq = part.find('=');
            if (eq == std::string::npos) {
                ADD_FAILURE() << "python3-dbf said: " << out;
                return {};
            }
            row[part.substr(0, eq)] = part.substr(eq + 1);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(PaymentEndToEnd, OnePaidByCheckInFull) {
    if (!haveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
    // The dates on screen and in the tables depend on the faked today, so the test cannot run
    // without libfaketime.
    ASSERT_FALSE(fakeTimeLibrary().empty()) << "libfaketime is needed: bash tools/test.sh installs it";
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1"), 0)
        << "python3-dbf is needed: bash tools/test.sh installs it";
    ASSERT_TRUE(fs::exists(distDir() / "duekeep")) << distDir();

    TempDir dir(Start::Dist);  // the working directory of this test
    // The data of this run: two bills and the firm of the one to be paid.
    Row paid = bill("FF POWER", "778-12", 8000, ymd(1994, 7, 30), "PAYMENT PENDING");
    paid["PAIDBY"] = Value("AUNT VELA");
    paid["SUBJECT"] = Value("UTILITIES");
    paid["BALANCE"] = money(45000);
    paid["NOTES"] = Value("meter 4411");
    makeTable(billsTable(), {bill("AAA RENT", "1", 50000, ymd(1994, 7, 1), "PAYMENT PENDING"), paid});
    // The firm's balance is 450.00, which the full payment of 80.00 lowers to 370.00.
    makeTable(firmsTable(), {firm("FF POWER", "778-12", 45000)});
    makeTable(closedTable(), {});
    // Made only if the ready-to-run copy lacks it, so an existing file is left alone.
    if (!fs::exists("SUBJECTS.DKT")) makeTable(subjectsTable(), {});
    writeSettings(4, "HOMER");
    if (!fs::exists("DUEKEEPP.DTA")) {
        ASSERT_TRUE(savePassword("DUEKEEPP.DTA", hashPassword("DUEKEEP")));
    }

    {
        // The terminal lives only in this block, so the program has ended before the tables are
        // read below.
        TmuxTerminal t(dir.path());
        ASSERT_TRUE(t.ok());
        // The faked start date becomes the default payment date, 06/15/1994.
        t.startDuekeep("1994-06-15 12:00:00");
        std::string s = t.expectToShow({"PLEASE ENTER YOUR PASSWORD:"});
        ASSERT_TRUE(contains(s, "PLEASE ENTER YOUR PASSWORD:")) << s;
        t.send("DUEKEEP Enter");
        s = t.expectToShow({"Main Menu", "Bills to pay"});
        ASSERT_TRUE(contains(s, "Bills to pay")) << s;

        t.send("B");
        // AAA RENT is shown first; F steps forward to FF POWER, the bill to be paid.
        s = t.expectToShow({"Payable Firm", "AAA RENT", "Advance forward in database"});
        ASSERT_TRUE(contains(s, "AAA RENT")) << s;
        t.send("F");
        s = t.expectToShow({"FF POWER", "778-12"});
        ASSERT_TRUE(contains(s, "FF POWER")) << s;
        EXPECT_TRUE(contains(s, "80.00")) << s;

        t.send("P");
        s = t.expectToShow({"Paid by:", "Cancel"});
        ASSERT_TRUE(contains(s, "Paid by:")) << s;
        // Enter takes the preselected " Check ".
        t.send("Enter");  // " Check "
        s = t.expectToShow({"Check number:"});
        ASSERT_TRUE(contains(s, "Check number:")) << s;
        t.send("1234 Enter");
        s = t.expectToShow({"Date paid  :", "06/15/1994"});
        EXPECT_TRUE(contains(s, "06/15/1994")) << "the payment date starts at the faked today\n" << s;
        t.send("Enter");  // date paid
        // Accepting the amount due, 80.00, makes the payment complete, which the close-out record
        // shows as PAID IN FULL.
        t.send("Enter");  // amount: the amount due
        s = t.expectToShow({"Firm   : FF POWER", "Balance:"});
        ASSERT_TRUE(contains(s, "Firm   : FF POWER")) << s;
        t.send("Y");
        s = t.expectToShow({"Bill Paid!", "Moved to Close-Out Area"});
        ASSERT_TRUE(contains(s, "Bill Paid!")) << s;
        t.send("Enter");
        // The paid bill was the last: the screen steps on to the first.
        s = t.expectToShow({"AAA RENT", "Select this if you have paid or are going to pay this bill"});
        EXPECT_TRUE(contains(s, "AAA RENT")) << s;
        EXPECT_FALSE(contains(s, "FF POWER")) << s;

        t.send("Escape");
        s = t.expectToShow({"Main Menu", "Exit to DOS"});
        EXPECT_TRUE(contains(s, "Main Menu")) << s;
        EXPECT_FALSE(contains(s, "Payable Firm ")) << s;
        t.send("Escape");
        s = t.expectToShow({"Please type: DUEKEEP READ"});
        // Waiting for this mark makes sure the program has finished writing before the tables are
        // read.
        s = t.expectToShow({"DK_DONE_0"});
        EXPECT_TRUE(contains(s, "DK_DONE_0")) << s;
    }

    const auto closed = readWithPython("CLOSEOUT.DKT");
    ASSERT_EQ(closed.size(), 1u);
    // BALANCE holds the firm's balance from before the payment, PAIDSTAT keeps the bill's earlier
    // status and PAYID joins the payment kind and the check number.
    const std::map<std::string, std::string> want = {
        {"_DELETED", "0"},           {"CREDITFIRM", "FF POWER"},  {"AMOUNT", "80.0"},
        {"PAIDBY", "AUNT VELA"},     {"DUEDATE", "07/30/1994"},   {"ACCOUNT", "778-12"},
        {"BALANCE", "450.0"},        {"STATUS", "PAID IN FULL"},  {"NAME", "ME"},
        {"SUBJECT", "UTILITIES"},    {"DATEPAID", "06/15/1994"},  {"PAIDSTAT", "PAYMENT PENDING"},
        {"PAYID", "Check - 1234"},   {"NOTES", "meter 4411"},     {"BILLAMOUNT", "80.0"},
    };
    // at() throws if the reader returned no such field, which also fails the test.
    for (const auto& [field, value] : want) EXPECT_EQ(closed[0].at(field), value) << field;

    // The bill is marked deleted; the other stays.
    const auto bills = readWithPython("DUEKEEP.DKT");
    // Deleted records still count, so both bills come back: the paid one marked deleted, the other
    // not.
    ASSERT_EQ(bills.size(), 2u);
    for (const auto& b : bills)
        EXPECT_EQ(b.at("_DELETED"), b.at("CREDITFIRM") == "FF POWER" ? "1" : "0") << b.at("CREDITFIRM");
    const auto firms = readWithPython("CARDS.DKT");
    ASSERT_EQ(firms.size(), 1u);
    // 450.00 minus the 80.00 paid leaves 370.0.
    EXPECT_EQ(firms[0].at("BALANCE"), "370.0");
}

}  // namespace
