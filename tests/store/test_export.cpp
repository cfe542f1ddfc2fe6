// The iCalendar's lines and UIDs: what a calendar program subscribing to a
// rewritten file relies on; an export beside a station that holds a table alone.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "core/cp437.h"
#include "store/export.h"
#include "store/password_hash.h"
#include "store/saved_vars.h"
#include "support/other_station.h"
#include "support/short_waits.h"
#include "support/tables.h"
#include "support/temp_dir.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

const Date kDue = Date::fromYmd(2026, 6, 12);

std::string icsOf() {
    bool busy = false;
    auto t = Table::open(billsTable().file, false, busy);
    std::ostringstream out;
    writeIcs(*t, 0, out);
    return out.str();
}

// Content lines unfolded (RFC 5545 3.1).
std::string unfolded(const std::string& ics) {
    std::string s;
    for (std::size_t i = 0; i < ics.size(); ++i) {
        if (ics.compare(i, 3, "\r\n ") == 0) {
            i += 2;
            continue;
        }
        s += ics[i];
    }
    return s;
}

// UID by summary, each summary once.
std::map<std::string, std::string> uidsBySummary(const std::string& ics) {
    std::map<std::string, std::string> out;
    std::istringstream in(unfolded(ics));
    std::string line, uid;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("UID:", 0) == 0) uid = line.substr(4);
        if (line.rfind("SUMMARY:", 0) == 0) out[line.substr(8)] += uid;
    }
    return out;
}

Row bill(const char* firm, Money amount, Money original, Date due = kDue) {
    return {{"CREDITFIRM", Value(firm)}, {"ACCOUNT", Value("7")}, {"AMOUNT", Value::num(amount)},
            {"BILLAMOUNT", Value::num(original)}, {"DUEDATE", Value(due)}};
}

TEST(IcsExport, UidsStayThroughAPackAndAPaymentCarriedOver) {
    TempDir dir;
    makeTable(billsTable(), {bill("GONE", 100, 100), bill("GAS", 5000, 5000), bill("TWIN", 300, 300),
                             bill("TWIN", 300, 300), bill("WATER", 800, 800)});
    const auto before = uidsBySummary(icsOf());
    ASSERT_EQ(before.size(), 4u);
    // Two bills alike in every field are two events.
    const std::string twins = before.at("Pay TWIN (7): 3.00");
    ASSERT_EQ(twins.size(), 2 * before.at("Pay GAS (7): 50.00").size());
    EXPECT_NE(twins.substr(0, twins.size() / 2), twins.substr(twins.size() / 2));

    // The first bill paid and packed away (every record number changes),
    // the gas bill paid in part: its amount falls, its original stays.
    makeTable(billsTable(), {bill("GAS", 2000, 5000), bill("TWIN", 300, 300), bill("TWIN", 300, 300),
                             bill("WATER", 800, 800)});
    const auto after = uidsBySummary(icsOf());
    EXPECT_EQ(after.at("Pay GAS (7): 20.00"), before.at("Pay GAS (7): 50.00"));
    EXPECT_EQ(after.at("Pay TWIN (7): 3.00"), twins);
    EXPECT_EQ(after.at("Pay WATER (7): 8.00"), before.at("Pay WATER (7): 8.00"));
}

TEST(IcsExport, LongTextIsEscapedAndFoldedWithinCharacters) {
    TempDir dir;
    // 60 code page 437 u-umlauts: two octets each in UTF-8, so a fold at an
    // odd octet count would cut one in half.
    Row r = bill("A,B;C\\D", 100, 100);
    r["NOTES"] = Value(std::string(60, '\x81'));
    makeTable(billsTable(), {r});
    const std::string ics = icsOf();
    std::size_t at = 0;
    for (std::size_t end; (end = ics.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = ics.substr(at, end - at);
        EXPECT_LE(line.size(), 75u) << line;
        EXPECT_TRUE(isUtf8(line)) << "folded inside a character: " << line;
    }
    const std::string whole = unfolded(ics);
    EXPECT_NE(whole.find("SUMMARY:Pay A\\,B\\;C\\\\D (7): 1.00\r\n"), std::string::npos) << whole;
    std::string notes;
    for (int i = 0; i < 60; ++i) notes += "\xc3\xbc";
    EXPECT_NE(whole.find("DESCRIPTION:Notes: " + notes + "\r\n"), std::string::npos) << whole;
}

// A table another station holds alone (a clean-up packing it) is waited for
// as long as the waits allow: let go within them, the export reads it; held
// on, the export says the table is busy and writes nothing.
TEST(Export, WaitsForATableHeldAloneElsewhere) {
    TempDir dir;
    makeTable(billsTable(), {bill("WATER", 100, 100)});
    ASSERT_TRUE(savePassword("DUEKEEPP.DTA", hashPassword("DUEKEEP")));
    ShortWaits waits(std::chrono::milliseconds(400));
    const ExportRequest csv{ExportKind::Csv, "bills"};
    {
        OtherStation cleanUp(billsTable().file, Hold{.exclusive = true});
        ASSERT_TRUE(cleanUp.ready());
        std::thread letGo([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            cleanUp.release();
        });
        std::ostringstream out, err;
        EXPECT_EQ(runExport(csv, "DUEKEEP", kDue, 0, out, err), 0) << err.str();
        letGo.join();
        EXPECT_NE(out.str().find("WATER"), std::string::npos) << out.str();
    }
    OtherStation cleanUp(billsTable().file, Hold{.exclusive = true});
    ASSERT_TRUE(cleanUp.ready());
    std::ostringstream out, err;
    EXPECT_NE(runExport(csv, "DUEKEEP", kDue, 0, out, err), 0);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("is busy: another station holds it alone"), std::string::npos) << err.str();
}

}  // namespace
