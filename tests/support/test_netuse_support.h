// Shared by the sharing, stepping and clean-up tests: tables filled for a
// test and a headless session whose key waits and screen updates can be
// watched.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/tables.h"
#include "console/console.h"
#include "dbf/table.h"
#include "console/headless.h"
#include "support/other_station.h"
#include "support/tables.h"
#include "support/temp_dir.h"

namespace dlgtest {

using namespace dk;

using testsupport::Hold;
using testsupport::OtherStation;
using testsupport::TempDir;

using testsupport::makeTable;
using testsupport::Row;

inline std::vector<Row> subjects(std::initializer_list<const char*> names) {
    std::vector<Row> rows;
    for (const char* n : names) rows.push_back({{"THESUBJECT", Value(n)}});
    return rows;
}

// Trimmed values of field over the table in its controlling order.
inline std::vector<std::string> column(Table& t, const std::string& field) {
    std::vector<std::string> out;
    for (t.goTop(); !t.eof(); t.skip(1)) out.push_back(trimRight(t.str(field)));
    return out;
}

// Headless backend that lets a test look at the screen at each key wait
// (before the key is taken) and at each screen update.
class WatchedBackend : public HeadlessBackend {
public:
    std::function<void(int waitNo)> onWait;
    std::function<void()> onPresent;
    int waits = 0;
    int readKey(int timeoutMs) override {
        ++waits;
        if (onWait) onWait(waits);
        return HeadlessBackend::readKey(timeoutMs);
    }
    void present(const ScreenImage& cells, int r, int c, bool on) override {
        HeadlessBackend::present(cells, r, c, on);
        if (onPresent) onPresent();
    }
};

class WatchedSession {
public:
    WatchedSession() { con().setBackend(&be_); }
    ~WatchedSession() { con().setBackend(&session_.be()); }
    WatchedBackend& be() { return be_; }

private:
    HeadlessSession session_;
    WatchedBackend be_;
};

// Text of row from col, n characters.
inline std::string at(int row, int col, std::size_t n) { return con().rowText(row).substr(col, n); }

}  // namespace dlgtest
