// Another station in a forked process: it opens a table (shared or
// exclusive), locks one of its records or takes its append lock, and holds
// all that until released.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "dbf/table.h"

namespace dk::testsupport {

// What the other station takes.
struct Hold {
    bool open = true;          // the table, shared unless exclusive
    bool exclusive = false;
    std::uint32_t record = 0;  // physical number of the record to lock, 0 for none
    bool appendLock = false;   // the table's append lock byte
};

class OtherStation {
public:
    OtherStation(const std::string& file, Hold hold) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            close(down[1]);
            close(up[0]);
            const char answer = take(file, hold) ? 'r' : 'f';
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

    // True when the child got all it was asked to take.
    bool ready() const { return ready_; }
    // Ends the child and waits for it; what it held goes with it.
    void release() {
        if (pid_ <= 0) return;
        const char c = 'q';
        if (write(toChild_, &c, 1) != 1) {
        }
        close(toChild_);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        ready_ = false;
    }

private:
    // In the child; what it opens is never closed, so it stays held.
    static bool take(const std::string& file, const Hold& hold) {
        try {
            Table* t = nullptr;
            if (hold.open) {
                bool busy = false;
                t = Table::open(file, hold.exclusive, busy).release();
                if (!t) return false;
            }
            if (hold.record != 0) {
                if (!t) return false;
                t->go(hold.record);
                if (!t->rlock()) return false;
            }
            if (hold.appendLock) {
                // One byte at 1,000,000,000 of the table file.
                const int fd = ::open(file.c_str(), O_RDWR);
                struct flock fl {};
                fl.l_type = F_WRLCK;
                fl.l_whence = SEEK_SET;
                fl.l_start = 1000000000;
                fl.l_len = 1;
                if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) return false;
            }
            return true;
        } catch (...) {
            return false;
        }
    }

    pid_t pid_ = -1;
    int toChild_ = -1;
    bool ready_ = false;
};

}  // namespace dk::testsupport
