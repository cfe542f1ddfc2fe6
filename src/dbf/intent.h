// Intent files: one operation that writes several records (of one or more
// tables) is made whole across crashes and power cuts.
//
// Before its first table write the operation writes every record's new
// image to an intent file in the tables' directory, syncs it, gives it its
// final name (DK-<random>.JNL), changes the directory's tag file and marks
// the intent announced; after its last write it syncs the tables and
// removes the file. The station holds a write lock on the file for the
// whole time, so a file whose lock is free belongs to a station that died
// part way. Any station that then opens one of the tables, locks a record or
// appends finishes it first (rolls it forward: the images are rewritten,
// which changes nothing already written). Writers of the records involved
// cannot come first: they lock the record (or the append lock) and then
// settle the intent files before they read or write anything.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "dbf/waits.h"

namespace dk::dbf {

struct IntentWrite {
    std::string table;                 // table file path
    std::uint32_t recno = 0;
    std::string image;                 // the whole record, deletion flag first
    bool append = false;               // a new record at recno (one past the last)
    std::vector<std::string> indexes;  // index files open on the table
};

class Intent {
public:
    // Writes and syncs the intent file in dir; throws TableError.
    Intent(const std::string& dir, const std::vector<IntentWrite>& writes);
    // Without done(), the file stays for the next station to finish (as if
    // this one had died): nothing is lost half way.
    ~Intent();
    Intent(const Intent&) = delete;
    Intent& operator=(const Intent&) = delete;
    // Every write has been made and synced: the file goes.
    void done();
    const std::string& path() const { return path_; }

private:
    void markFinished();
    std::string dir_;
    std::string path_;
    int fd_ = -1;
    off_t flagAt_ = 0;  // the announced/finished byte
};

// Finishes the intent files in dir left by stations that died, skipping
// this process's own, and removes those given up before they were
// announced. With wait, one held by a live station is waited for up to
// patience (an operation takes milliseconds); false when one is still there
// afterwards. Without wait, such files are left alone. WhenTagChanged
// lists dir only when its tag file changed since the last listing that
// left nothing to wait for: the cheap look made under each record lock.
enum class Listing { WhenTagChanged, Always };
bool settleIntents(const std::string& dir, bool wait, Listing listing,
                   std::chrono::milliseconds patience = defaultWaits().intentSettle);

// True for the names intent files and their temporaries take.
bool isIntentName(const std::string& name);
bool isIntentTemporary(const std::string& name);

}  // namespace dk::dbf
