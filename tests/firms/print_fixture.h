// Test support for the printing and firm screens: a temporary working
// directory with the four tables, records, a printer file, a model of the
// printed sheets, and a second process holding locks.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/tables.h"
#include "platform/dbf/table.h"
#include "platform/value.h"

namespace dk::testing {

// A fresh directory made the working directory for the life of the object.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/dkfirmsXXXXXX";
        path_ = ::mkdtemp(tmpl);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~TempDir() {
        db().closeAll();
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::filesystem::path old_;
};

inline void createTable(const TableDef& def) {
    Table::create(def.file, def.fields);
    bool busy = false;
    auto t = Table::open(def.file, true, busy);
    if (def.extraIndex) t->createIndex(def.extraIndex, def.extraKey);
    t->createIndex(def.mainIndex, def.mainKey);
}

inline void createAllTables() {
    for (const TableDef* d : {&billsTable(), &firmsTable(), &closedTable(), &subjectsTable()})
        createTable(*d);
}

inline int fieldWidth(const TableDef& def, const std::string& name) {
    for (const FieldDef& f : def.fields)
        if (f.name == name) return f.width;
    return 0;
}

using Fields = std::vector<std::pair<std::string, Value>>;

// Appends one record to the table open in area (opened there with its main
// index when the area is empty); the area stays open.
inline void addRecord(const TableDef& def, const Fields& fields) {
    db().select(def.area);
    if (!db().current()) {
        db().use(def.file, false);
        db().cur().clearIndexes();
        db().cur().setIndex(def.mainIndex);
    }
    Table& t = db().cur();
    t.append();
    for (const auto& [name, v] : fields) t.put(name, v);
    t.unlock();
}

// Points the printer at a file for the life of the object.
class PrinterFile {
public:
    explicit PrinterFile(std::string path) : path_(std::move(path)) {
        ::setenv("DUEKEEP_PRINTER", path_.c_str(), 1);
    }
    ~PrinterFile() { ::unsetenv("DUEKEEP_PRINTER"); }
    const std::string& path() const { return path_; }
    bool exists() const { return std::filesystem::exists(path_); }
    std::string bytes() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string path_;
};

// What a sheet of paper should show: text placed at rows and columns. The
// stream of a sheet is its rows from row 0 joined by CR LF; sheets are
// separated by form feed and CR.
class Paper {
public:
    Paper() : sheets_(1) {}
    void put(int row, int col, const std::string& text) {
        std::string& line = sheets_.back()[row];
        if (line.size() < std::size_t(col)) line.resize(std::size_t(col), ' ');
        line.replace(std::size_t(col), text.size(), text);
    }
    void formFeed() { sheets_.emplace_back(); }
    std::string stream() const {
        std::string out;
        for (std::size_t i = 0; i < sheets_.size(); ++i) {
            if (i > 0) out += "\f\r";
            const auto& rows = sheets_[i];
            if (rows.empty()) continue;
            const int last = rows.rbegin()->first;
            for (int r = 0; r <= last; ++r) {
                if (r > 0) out += "\r\n";
                auto it = rows.find(r);
                if (it != rows.end()) out += it->second;
            }
        }
        return out;
    }

private:
    std::vector<std::map<int, std::string>> sheets_;
};

// A second station: a child process that holds a record lock (or the append
// lock) of a table until released.
class OtherStation {
public:
    static std::unique_ptr<OtherStation> lockRecord(const std::string& file, std::uint32_t recno) {
        return std::unique_ptr<OtherStation>(new OtherStation(file, recno, Hold::Record));
    }
    static std::unique_ptr<OtherStation> lockAppend(const std::string& file) {
        return std::unique_ptr<OtherStation>(new OtherStation(file, 0, Hold::Append));
    }
    static std::unique_ptr<OtherStation> openExclusive(const std::string& file) {
        return std::unique_ptr<OtherStation>(new OtherStation(file, 0, Hold::Exclusive));
    }
    bool holding() const { return holding_; }
    // Lets go of the lock and waits until the process has ended.
    void release() {
        if (pid_ <= 0) return;
        ::close(go_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        holding_ = false;
    }
    ~OtherStation() { release(); }

private:
    enum class Hold { Record, Append, Exclusive };
    OtherStation(const std::string& file, std::uint32_t recno, Hold hold) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            char ok = '0';
            std::unique_ptr<Table> t;
            if (hold == Hold::Exclusive) {
                bool busy = false;
                t = Table::open(file, true, busy);
                if (t) ok = '1';
            } else if (hold == Hold::Append) {
                // The append lock is one byte at 1,000,000,000 of the table file.
                const int fd = ::open(file.c_str(), O_RDWR);
                struct flock fl {};
                fl.l_type = F_WRLCK;
                fl.l_whence = SEEK_SET;
                fl.l_start = 1000000000;
                fl.l_len = 1;
                if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0) ok = '1';
            } else {
                bool busy = false;
                t = Table::open(file, false, busy);
                if (t) {
                    t->go(recno);
                    if (t->rlock()) ok = '1';
                }
            }
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(go[0], &c, 1);  // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        go_ = go[1];
        char ok = '0';
        if (::read(ready[0], &ok, 1) == 1) holding_ = ok == '1';
        ::close(ready[0]);
    }
    pid_t pid_ = -1;
    int go_ = -1;
    bool holding_ = false;
};

}  // namespace dk::testing
