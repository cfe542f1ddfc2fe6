// Shared by the bills tests: a temporary data directory with real tables and
// a settings file, a headless session that keeps the screen of every key
// wait, and table read-back.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/saved_vars.h"
#include "store/tables.h"
#include "console/console.h"
#include "dbf/table.h"
#include "console/headless.h"
#include "support/other_station.h"
#include "support/screen_helpers.h"
#include "support/tables.h"
#include "support/temp_dir.h"

namespace dk::testsupport {

inline Value money(Money c) { return Value::num(c); }
inline Date ymd(int y, int m, int d) { return Date::fromYmd(y, m, d); }

// The settings file as the setup screen writes it.
// Settings as Program Setup writes them: days of warning, the owner.
inline Settings settingsOf(int days, const std::string& owner) {
    Settings s;
    s.warnDays = SavedNumber{Money(days) * 100, {}};
    s.owner = padRight(owner, 20);
    s.checkIn = SavedNumber{100, {}};
    s.checkBalance = SavedNumber{10000, {}};
    return s;
}

inline void writeSettings(int days, const std::string& owner, const std::string& file = "BILLSET.DTA") {
    if (!saveSettings(file, settingsOf(days, owner))) throw std::runtime_error("cannot write " + file);
}

// Every visible record of a table file in its main index order, fields by
// name, read through a separate shared open.
struct Record {
    std::map<std::string, Value> f;
    std::string s(const std::string& n) const { return trimRight(f.at(n).text()); }
    Money m(const std::string& n) const { return f.at(n).cents(); }
    Date d(const std::string& n) const { return f.at(n).date(); }
};

inline std::vector<Record> readAll(const TableDef& def) {
    bool busy = false;
    auto t = Table::open(def.file, false, busy);
    if (!t) throw std::runtime_error("could not open table to read it back");
    t->setIndex(def.mainIndex);
    std::vector<Record> out;
    for (t->goTop(); !t->eof(); t->skip(1)) {
        Record r;
        for (const FieldDef& fd : t->fields()) r.f[fd.name] = t->get(fd.name);
        out.push_back(std::move(r));
    }
    return out;
}

inline std::string rowOf(const ScreenImage& img, int r) { return textAt(img, r, 0, kCols); }
inline bool shows(const ScreenImage& img, int r, int c, const std::string& text) {
    return textAt(img, r, c, int(text.size())) == text;
}
// Index of the first shot at or after from that shows text at r, c; -1 when none.
inline int findShot(const std::vector<ScreenImage>& shots, int r, int c, const std::string& text,
                    int from = 0) {
    for (int i = from; i < int(shots.size()); ++i)
        if (shows(shots[std::size_t(i)], r, c, text)) return i;
    return -1;
}

// A bill row with the fields most tests care about.
inline Row bill(const std::string& firm, const std::string& account, Money amount, Date due,
                const std::string& paidStat = "") {
    return {{"CREDITFIRM", Value(firm)}, {"ACCOUNT", Value(account)}, {"AMOUNT", money(amount)},
            {"DUEDATE", Value(due)},     {"PAIDSTAT", Value(paidStat)}, {"NAME", Value("ME")},
            {"STATUS", Value("BALANCE DUE")}, {"BILLAMOUNT", money(amount)}};
}
inline Row firm(const std::string& name, const std::string& account, Money balance) {
    return {{"CREDITFIRM", Value(name)}, {"ACCOUNT", Value(account)}, {"BALANCE", money(balance)}};
}

// A data directory with the four tables, the settings file and the subjects
// table open in area F as start-up leaves it.
struct DataDir {
    TempDir dir;
    void make(const std::vector<Row>& bills, const std::vector<Row>& firms,
              const std::vector<Row>& closed = {}, const std::vector<std::string>& subjects = {},
              int days = 4, const std::string& owner = "OWNER") {
        makeTable(billsTable(), bills);
        makeTable(firmsTable(), firms);
        makeTable(closedTable(), closed);
        std::vector<Row> subj;
        for (const std::string& s : subjects) subj.push_back({{"THESUBJECT", Value(s)}});
        makeTable(subjectsTable(), subj);
        writeSettings(days, owner);
        const char area = subjectsTable().area;
        if (!db().use(area, subjectsTable().file, false)) throw std::runtime_error("subjects busy");
        db().area(area)->setIndex(subjectsTable().mainIndex);
    }
};

}  // namespace dk::testsupport
