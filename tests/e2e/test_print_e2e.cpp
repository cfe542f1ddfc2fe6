// Printing bills from the real program: tmux at 80x25, the date fixed with
// libfaketime, the printer pointed at a file through DUEKEEP_PRINTER.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store/password_hash.h"
#include "store/saved_vars.h"
#include "store/tables.h"
#include "dbf/table.h"
#include "support/tables.h"
#include "support/temp_dir.h"
#include "support/tmux_driver.h"

namespace fs = std::filesystem;

namespace {

using namespace dk;
using namespace dk::testsupport;

std::string fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t count(const std::string& s, const std::string& t) {
    std::size_t n = 0;
    for (auto at = s.find(t); at != std::string::npos; at = s.find(t, at + t.size())) ++n;
    return n;
}

// Whatever the copy of the ready-to-run directory in the working directory
// does not hold yet is made here: the tables with their index files, the
// password file and the settings file.
void completeDataDir() {
    for (const dk::TableDef* d : {&dk::billsTable(), &dk::firmsTable(), &dk::closedTable(), &dk::subjectsTable()})
        if (!fs::exists(d->file)) makeTable(*d, {});
    if (!fs::exists("DUEKEEPP.DTA")) dk::savePassword("DUEKEEPP.DTA", dk::hashPassword(DUEKEEP_INITIAL_PASSWORD));
    if (!fs::exists("BILLSET.DTA")) {
        dk::Settings s;
        s.warnDays = dk::SavedNumber{400, {}};
        s.owner = "HOUSEHOLD           ";
        s.checkIn = dk::SavedNumber{100, {}};
        s.checkBalance = dk::SavedNumber{10000, {}};
        dk::saveSettings("BILLSET.DTA", s);
    }
}

struct Bill {
    const char* firm;
    int month, day;
};

// Firm order is print order; two bills fall outside June 1994.
const std::vector<Bill> kBills = {
    {"ACME POWER", 6, 1},   {"BELL PHONE", 5, 31}, {"CITY WATER", 6, 10}, {"DELTA GAS", 6, 30},
    {"EAGLE CABLE", 7, 1},  {"FOX INSURANCE", 6, 15}, {"GULF OIL", 6, 20},
};

void addBills(const fs::path& dir) {
    bool busy = false;
    auto t = dk::Table::open((dir / "DUEKEEP.DKT").string(), true, busy);
    ASSERT_TRUE(t);
    t->clearIndexes();
    t->setIndex((dir / "DUEKEEP.SRT").string());
    for (const Bill& b : kBills) {
        ASSERT_TRUE(t->append());
        t->put("CREDITFIRM", dk::Value(b.firm));
        t->put("ACCOUNT", dk::Value("ACCT-1"));
        t->put("NAME", dk::Value("HOUSEHOLD"));
        t->put("DUEDATE", dk::Value(dk::Date::fromYmd(1994, b.month, b.day)));
        t->put("AMOUNT", dk::Value::num(4200));
        t->put("BILLAMOUNT", dk::Value::num(4200));
        t->put("BALANCE", dk::Value::num(10000));
        t->put("STATUS", dk::Value("BALANCE DUE"));
        t->unlock();
    }
}

TEST(PrintEndToEnd, BillsScreenReportsPrintToTheFileNamedByDuekeepPrinter) {
    if (!haveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
    ASSERT_FALSE(fakeTimeLibrary().empty()) << "libfaketime is needed: bash tools/test.sh installs it";
    ASSERT_TRUE(fs::exists(distDir() / "duekeep")) << distDir();

    TempDir dir(Start::Dist);
    completeDataDir();
    addBills(dir.path());
    const fs::path printer = dir.path() / "printer.out";
    {
        TmuxTerminal t(dir.path());
        ASSERT_TRUE(t.ok());
        t.startDuekeep("1994-06-10 12:00:00", "", "DUEKEEP_PRINTER=" + printer.string());
        std::string s = t.waitFor({"PLEASE ENTER YOUR PASSWORD:"});
        ASSERT_TRUE(contains(s, "PLEASE ENTER YOUR PASSWORD:")) << s;
        t.send(std::string(DUEKEEP_INITIAL_PASSWORD) + " Enter");
        s = t.waitFor({"Main Menu", "Exit to DOS"});
        ASSERT_TRUE(contains(s, "Main Menu")) << s;

        // Bills to pay: the late-payment scan finds bills due around the faked day.
        t.send("B");
        s = t.waitFor({"payments with Warnings!!!"});
        ASSERT_TRUE(contains(s, "payments with Warnings!!!")) << s;
        t.send("Space");
        s = t.waitFor({" Reports ", " Paid "});
        ASSERT_TRUE(contains(s, " Reports ")) << s;

        // " Reports " is the sixth prompt; R would pick " REW ".
        t.send("Right Right Right Right Right Enter");
        s = t.waitFor({"Print bills with Due Dates from:", "To:"});
        ASSERT_TRUE(contains(s, "Print bills with Due Dates from:")) << s;
        t.send("06011994");
        t.send("06301994");
        s = t.waitFor({"Continue?"});
        ASSERT_TRUE(contains(s, "Continue?")) << s;
        t.send("Enter");
        s = t.waitFor({"Printer is ON-LINE and READY"});
        ASSERT_TRUE(contains(s, "Printer is ON-LINE and READY")) << s;
        t.send("Enter");

        // Back on the bills screen, which shows the bill it showed before.
        s = t.waitFor({" Reports ", "ACME POWER"});
        EXPECT_FALSE(contains(s, "Printer is ON-LINE")) << s;
        EXPECT_TRUE(contains(s, "ACME POWER")) << s;
        for (int i = 0; i < 100 && !fs::exists(printer); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));

        // The second Esc only once the first has left the bills screen: two
        // at once would read as Alt and Esc.
        t.send("Escape");
        s = t.waitFor({"Main Menu"});
        s = t.waitUntilGone({" Reports "});
        t.send("Escape");
        s = t.waitFor({"Please type: DUEKEEP READ"});
        s = t.waitFor({"DK_DONE_0"});
        EXPECT_TRUE(contains(s, "DK_DONE_0")) << s;
    }

    ASSERT_TRUE(fs::exists(printer));
    const std::string out = fileBytes(printer);
    // Two sheets: heading and four bills, heading and the fifth, then the eject.
    EXPECT_EQ(out.rfind("\r\n\r\n" + std::string(36, ' ') + "DUEKEEP!\r\n", 0), 0u) << out;
    EXPECT_EQ(count(out, "\f\r"), 2u);
    EXPECT_EQ(out.substr(out.size() - 2), "\f\r");
    EXPECT_EQ(count(out, std::string(35, ' ') + "Bills Due"), 2u);
    EXPECT_EQ(count(out, "  Name on bill  :  HOUSEHOLD"), 5u);
    EXPECT_EQ(count(out, "\n"), count(out, "\r\n"));  // DOS line ends only
    const auto sheet2 = out.find("\f\r");
    std::size_t last = 0;
    for (const char* firm : {"ACME POWER", "CITY WATER", "DELTA GAS", "FOX INSURANCE", "GULF OIL"}) {
        const auto at = out.find(std::string("Credit Firm   :  ") + firm);
        ASSERT_NE(at, std::string::npos) << firm;
        EXPECT_GT(at, last) << firm << " out of order";
        last = at;
    }
    EXPECT_GT(out.find("Credit Firm   :  GULF OIL"), sheet2);
    EXPECT_LT(out.find("Credit Firm   :  FOX INSURANCE"), sheet2);
    EXPECT_FALSE(contains(out, "BELL PHONE"));
    EXPECT_FALSE(contains(out, "EAGLE CABLE"));
    EXPECT_TRUE(contains(out, "Date Due      :  06/01/1994"));
    EXPECT_TRUE(contains(out, "Date Paid     :    /  /    "));
    EXPECT_TRUE(contains(out, "Amount Due    :  $       100.00" + std::string(7, ' ') + "Amount paid: $        42.00"));
}

}  // namespace
