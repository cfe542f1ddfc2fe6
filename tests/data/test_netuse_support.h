// Shared by the sharing, stepping and clean-up tests: a temporary working
// directory, tables filled for a test, another station in a forked process,
// and a headless session whose key waits and screen updates can be watched.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/tables.h"
#include "platform/console.h"
#include "platform/dbf/table.h"
#include "platform/headless.h"

namespace dlgtest {

using namespace dk;

// A fresh directory as the working directory; every work area is closed on
// the way out.
class TempDir {
public:
    TempDir() {
        old_ = std::filesystem::current_path();
        char tmpl[] = "/tmp/dk_data_XXXXXX";
        const char* p = mkdtemp(tmpl);
        if (!p) throw std::runtime_error("mkdtemp failed");
        path_ = p;
        std::filesystem::current_path(path_);
    }
    ~TempDir() {
        db().closeAll();
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

private:
    std::filesystem::path old_, path_;
};

using Row = std::map<std::string, Value>;

// Writes the table with its main index; records numbered in `deleted` (1-based,
// physical) are marked. Uses no work area.
inline void makeTable(const TableDef& def, const std::vector<Row>& rows,
                      const std::vector<std::uint32_t>& deleted = {}) {
    Table::create(def.file, def.fields);
    bool busy = false;
    auto t = Table::open(def.file, true, busy);
    if (!t) throw std::runtime_error("could not open new table");
    for (const Row& r : rows) {
        if (!t->append()) throw std::runtime_error("append refused");
        for (const auto& [f, v] : r) t->put(f, v);
        t->unlock();
    }
    for (std::uint32_t n : deleted) {
        t->go(n);
        t->deleteRec();
    }
    t->createIndex(def.mainIndex, def.mainKey);
    if (def.extraIndex) t->createIndex(def.extraIndex, def.extraKey);
}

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

// Another station: a child process that opens file (and, when lockRec is not
// 0, locks that record) and holds it until released.
class OtherStation {
public:
    OtherStation(const std::string& file, bool exclusive, std::uint32_t lockRec = 0) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            close(down[1]);
            close(up[0]);
            char answer = 'f';
            std::unique_ptr<Table> t;
            try {
                bool busy = false;
                t = Table::open(file, exclusive, busy);
                bool ok = t != nullptr;
                if (ok && lockRec != 0) {
                    t->go(lockRec);
                    ok = t->rlock();
                }
                if (ok) answer = 'r';
            } catch (...) {
            }
            if (write(up[1], &answer, 1) != 1) _exit(2);
            char c;
            while (read(down[0], &c, 1) < 0 && errno == EINTR) {
            }
            // No destructors: the parent's inherited descriptors and locks stay as they are.
            _exit(0);
        }
        close(down[0]);
        close(up[1]);
        toChild_ = down[1];
        char c = 0;
        ssize_t n;
        while ((n = read(up[0], &c, 1)) < 0 && errno == EINTR) {
        }
        close(up[0]);
        ready_ = n == 1 && c == 'r';
    }
    ~OtherStation() { release(); }
    OtherStation(const OtherStation&) = delete;
    OtherStation& operator=(const OtherStation&) = delete;

    // True when the child got the open (and lock) it asked for.
    bool ready() const { return ready_; }
    void release() {
        if (pid_ <= 0) return;
        char c = 'q';
        if (write(toChild_, &c, 1) != 1) {
        }
        close(toChild_);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    bool ready_ = false;
};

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
