// Intent files: one operation that writes several records (of one or more
// tables) is made whole across crashes and power cuts.
//
// Each station keeps one intent file in the tables' directory
// (DK-<random>.JNL), made once and write-locked while it lives, so a file
// whose lock is free belongs to a station that died. Before its first table
// write an operation writes every record's new image to that file and syncs
// it: the commit point. After its last write, with the tables synced, the
// file is marked finished. Any station that then opens one of the tables,
// locks a record or appends finishes a dead station's operation first (rolls
// it forward: the images are rewritten, which changes nothing already
// written). Writers of the records involved cannot come first: they lock the
// record (or the append lock) and then settle the intent files before they
// read or write anything.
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

// When the last write marks a record deleted in place, it is the
// operation's witness: the caller writes it after every other write has been
// synced, then syncs its table, and done() needs no sync of its own (a
// finished operation is known on the disk by its witness).
class Intent {
public:
    // Writes and syncs the intent to this station's file in dir; throws
    // TableError.
    Intent(const std::string& dir, const std::vector<IntentWrite>& writes);
    // Without done(), the file stays for the next station to finish (as if
    // this one had died): nothing is lost half way.
    ~Intent();
    Intent(const Intent&) = delete;
    Intent& operator=(const Intent&) = delete;
    // Every write has been made and synced: the operation is finished.
    void done();
    const std::string& path() const { return path_; }

private:
    std::string dir_;
    bool witness_ = false;
    std::string path_;
    int fd_ = -1;
};

// Finishes the intent files in dir left by stations that died, skipping
// this process's own, and drops those whose intent never became whole.
// What is waited for up to patience (an operation takes milliseconds); false
// when it is still there afterwards:
//   No            nothing: files held elsewhere are left alone (an opening);
//   ForFinishers  a dead station's operation another station is finishing,
//                 but not a live station's own operation in flight, which
//                 holds the locks of every record it writes (under a lock);
//   ForAll        both (the clean-up, a pack).
// WhenTagChanged lists dir only when its tag file changed since the last
// listing that left no operation in flight: the cheap look made under each
// record lock.
enum class Listing { WhenTagChanged, Always };
enum class Wait { No, ForFinishers, ForAll };
bool settleIntents(const std::string& dir, Wait wait, Listing listing,
                   std::chrono::milliseconds patience = defaultWaits().intentSettle);

// Before a pack renumbers records: every intent in dir finished, marked so
// on the disk, and removed names synced. False when a live station's
// operation stays in flight past the wait.
bool finishIntentsOnDisk(const std::string& dir);

// The intent file this process keeps in dir; "" before its first operation.
std::string stationIntentFile(const std::string& dir);

// True for the names intent files and their temporaries take.
bool isIntentName(const std::string& name);
bool isIntentTemporary(const std::string& name);

}  // namespace dk::dbf
