// A data directory of generated tables for the benchmarks and
// tools/tablebench: n bills (one in ten marked deleted), 500 firms, n/10
// closed bills, 30 subjects, every index file and a settings file with a
// warning period of 4 days. Records are written as whole blocks, so a
// million bills take seconds, not minutes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/saved_vars.h"
#include "store/tables.h"
#include "dbf/table.h"

namespace dkbench {

using namespace dk;

// The day the benchmarks run on.
inline Date benchToday() { return Date::fromYmd(2024, 6, 15); }
// Matches the warning period written to BILLSET.DTA at the end of generateData, so dueText agrees
// with the scan.
constexpr int kWarnDays = 4;

struct BillMix {
    double due = 0.023;  // share of bills inside the warning period or overdue
    bool marked = true;  // their PAIDSTAT already says what the scan would write
};

namespace gen {

// Formats a value as the fixed-width text of its field.
inline std::string fieldText(const FieldDef& f, const Value& v) {
    const std::size_t w = std::size_t(f.width);
    // A nil value becomes all blanks.
    if (v.isNil()) return std::string(w, ' ');
    switch (f.type) {
    // Cents print as a whole part and two digits, right-aligned; for example, -12345 becomes
    // "-123.45".
    case FieldType::Numeric: {
        const Money c = v.cents();
        const Money a = c < 0 ? -c : c;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%lld.%02lld", c < 0 ? "-" : "", (long long)(a / 100),
                      (long long)(a % 100));
        const std::string s = buf;
        return std::string(w - s.size(), ' ') + s;
    }
    case FieldType::Date: return v.date().dtos();
    // Text is padded with blanks or cut to the width.
    default: {
        std::string s = v.text();
        s.resize(w, ' ');
        return s;
    }
    }
}

// Writes def's table with the records make(i, fields) gives (i from 0 to
// n-1); deleted(i) marks record i. Then builds its index files.
template <class Make, class Deleted>
void writeTable(const std::string& dir, const TableDef& def, std::uint32_t n, Make make, Deleted deleted) {
    const std::string path = dir + "/" + def.file;
    Table::create(path, def.fields);
    // The header is 32 bytes, plus 32 for each field, plus one terminator byte; with 10 fields
    // that is 353.
    const std::uint32_t headerLen = 32 + 32 * std::uint32_t(def.fields.size()) + 1;
    // The record length starts at one for the deletion flag byte.
    std::uint32_t recLen = 1;
    for (const FieldDef& f : def.fields) recLen += std::uint32_t(f.width);
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(headerLen);
    std::string block;
    std::vector<Value> values(def.fields.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        for (Value& v : values) v = Value();
        make(i, values);
        block += deleted(i) ? '*' : ' ';
        for (std::size_t f = 0; f < def.fields.size(); ++f) block += fieldText(def.fields[f], values[f]);
        // Records are buffered and written about 1 MiB at a time, and the rest is flushed at the
        // last record.
        if (block.size() >= (1u << 20) || i + 1 == n) {
            out.write(block.data(), std::streamsize(block.size()));
            block.clear();
        }
    }
    // The end-of-file marker follows the records.
    out.put(0x1A);
    // The record count is written little-endian at offset 4, over the header that Table::create
    // wrote.
    const char count[4] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
    out.seekp(4);
    out.write(count, 4);
    out.close();
    // The stream state is checked after close, so a failed write or flush is reported.
    if (!out) throw std::runtime_error(path + ": cannot be written");
    bool busy = false;
    // The table is reopened exclusive through the engine so it can build the index files from the
    // written records.
    auto t = Table::open(path, true, busy);
    if (!t) throw std::runtime_error(path + ": busy");
    t->createIndex(dir + "/" + def.mainIndex, def.mainKey);
    if (def.extraIndex) t->createIndex(dir + "/" + def.extraIndex, def.extraKey);
}

inline int fieldNo(const TableDef& def, const char* name) {
    for (std::size_t i = 0; i < def.fields.size(); ++i)
        if (def.fields[i].name == name) return int(i);
    throw std::runtime_error(std::string("no field ") + name);
}

}  // namespace gen

inline std::string firmName(unsigned n) { return "FIRM " + std::to_string(n); }

// The state the late-payment scan gives a bill due on d (never blank here).
inline const char* dueText(Date d, Date today) {
    // For example, a bill due 3 days ahead is pending, one 10 days past is late, and one 5 days
    // ahead gets nullptr.
    const int days = d - today;
    if (days <= kWarnDays && days >= -kWarnDays) return "PAYMENT PENDING - PAY NOW!";
    if (days < 0) return "LATE PAYMENT - PAY NOW!";
    return nullptr;
}

inline void generateData(const std::string& dir, std::uint32_t bills, BillMix mix = {}) {
    const Date today = benchToday();
    // A fixed seed gives the same data on every run; the one generator feeds all four tables in
    // turn, so their order fixes the values.
    std::mt19937 rng(42);
    auto pick = [&](unsigned n) { return unsigned(rng() % n); };
    const TableDef& b = billsTable();
    const int firm = gen::fieldNo(b, "CREDITFIRM"), account = gen::fieldNo(b, "ACCOUNT"),
              amount = gen::fieldNo(b, "AMOUNT"), due = gen::fieldNo(b, "DUEDATE"),
              paidby = gen::fieldNo(b, "PAIDBY"), subject = gen::fieldNo(b, "SUBJECT"),
              status = gen::fieldNo(b, "STATUS"), billamount = gen::fieldNo(b, "BILLAMOUNT"),
              paidstat = gen::fieldNo(b, "PAIDSTAT"), name = gen::fieldNo(b, "NAME");
    auto bill = [&](std::uint32_t, std::vector<Value>& v) {
        v[std::size_t(firm)] = Value(firmName(pick(500)));
        v[std::size_t(account)] = Value(std::to_string(100000 + pick(900000)));
        v[std::size_t(amount)] = Value::num(Money(pick(10'000'000)));
        // The bill is due with probability mix.due; at 0.023 that means a pick below 2300.
        const bool isDue = double(pick(100000)) < mix.due * 100000;
        // Due bills fall from 35 days past to 4 days ahead, inside or past the warning period; the
        // others fall 5 to 704 days ahead, after it.
        const Date d = isDue ? today + (int(pick(40)) - 35) : today + 5 + int(pick(700));
        v[std::size_t(due)] = Value(d);
        v[std::size_t(paidby)] = Value(std::string("SOMEONE"));
        v[std::size_t(name)] = Value(std::string("OWNER"));
        v[std::size_t(subject)] = Value("SUBJECT " + std::to_string(pick(30)));
        v[std::size_t(status)] = Value(std::string("BALANCE DUE"));
        v[std::size_t(billamount)] = Value::num(Money(pick(10'000'000)));
        const char* text = dueText(d, today);
        // Bills that are not due, or not pre-marked, read "PAYMENT PENDING", which the scan then
        // changes for due ones.
        v[std::size_t(paidstat)] = Value(std::string(text && mix.marked ? text : "PAYMENT PENDING"));
    };
    // Records 7, 17, 27 and so on are marked deleted: one in ten.
    auto tenth = [&](std::uint32_t i) { return i % 10 == 7; };
    gen::writeTable(dir, b, bills, bill, tenth);

    const TableDef& c = closedTable();
    const int cfirm = gen::fieldNo(c, "CREDITFIRM"), camount = gen::fieldNo(c, "AMOUNT"),
              cdue = gen::fieldNo(c, "DUEDATE");
    gen::writeTable(
        dir, c, bills / 10,
        [&](std::uint32_t, std::vector<Value>& v) {
            v[std::size_t(cfirm)] = Value(firmName(pick(500)));
            v[std::size_t(camount)] = Value::num(Money(pick(1'000'000)));
            // Closed bills are due between today and 699 days past.
            v[std::size_t(cdue)] = Value(today + -int(pick(700)));
        },
        tenth);

    const TableDef& f = firmsTable();
    const int ffirm = gen::fieldNo(f, "CREDITFIRM"), fbal = gen::fieldNo(f, "BALANCE");
    gen::writeTable(
        dir, f, 500,
        [&](std::uint32_t i, std::vector<Value>& v) {
            // Firms are FIRM 0 to FIRM 499, the same names the bills pick from.
            v[std::size_t(ffirm)] = Value(firmName(i));
            v[std::size_t(fbal)] = Value::num(Money(pick(10'000'000)));
        },
        [](std::uint32_t) { return false; });

    const TableDef& s = subjectsTable();
    gen::writeTable(
        dir, s, 30, [&](std::uint32_t i, std::vector<Value>& v) { v[0] = Value("SUBJECT " + std::to_string(i)); },
        [](std::uint32_t) { return false; });

    Settings settings;
    // The number is stored in hundredths, like Money cents, so 4 days is 400.
    settings.warnDays = SavedNumber{Money(kWarnDays) * 100, {}};
    settings.owner = std::string(20, ' ');
    settings.checkIn = SavedNumber{100, {}};
    settings.checkBalance = SavedNumber{10000, {}};
    if (!saveSettings(dir + "/BILLSET.DTA", settings)) throw std::runtime_error("cannot write BILLSET.DTA");
}

}  // namespace dkbench
