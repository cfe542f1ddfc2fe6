// Intent files: one operation that writes several records (of one or more
// tables) is made whole across crashes and power cuts.
//
// Each station keeps one intent file in the tables' directory
// (DK-<random>.JNL), made once and write-locked while it lives, so a file
// whose lock is free belongs to a station that died. Before its first table
// write an operation writes every record's new image to that file and syncs
// it: the commit point. After its last write the file is marked finished,
// or waiting for its witness (below). Any station that then opens one of the
// tables, locks a record or appends finishes a dead station's operation
// first (rolls it forward: the images are rewritten, which changes nothing
// already written). Writers of the records involved cannot come first: they
// lock the record (or the append lock) and then settle the intent files
// before they read or write anything.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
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

// An operation's witness is its last write, a record marked deleted in
// place (the paid bill's mark), which no station changes afterwards. The
// caller writes every other record, syncs those tables, calls
// readyForWitness(), writes the witness and calls done(). On a local disk the witness is then left unsynced: the next sync
// of its table (this station's next operation, the table's close, or
// another station about to change one of the operation's records) makes the
// operation last, and until then its intent, on the disk, says what to
// finish. A station keeps two operations in its file, so that the one before
// stays there until the next one has synced the table of its witness.
enum class Witness { None, Last };

class Intent {
public:
    // Writes and syncs the intent to this station's file in dir; throws
    // TableError.
    Intent(const std::string& dir, const std::vector<IntentWrite>& writes, Witness witness = Witness::None);
    // Without done(), the file stays for the next station to finish (as if
    // this one had died): nothing is lost half way.
    ~Intent();
    Intent(const Intent&) = delete;
    Intent& operator=(const Intent&) = delete;
    // Every write but the witness has been made and synced: the witness of
    // this station's operation before is made to last now if the syncs did
    // not already (it must reach the disk before this one's).
    void readyForWitness();
    // Every write has been made (and synced, but for a witness): the
    // operation is finished.
    void done();
    const std::string& path() const { return path_; }

private:
    std::string dir_;
    bool witness_ = false;
    std::string path_;
    int fd_ = -1;
    int slot_ = 0;
    // Kept for done(): what the operation wrote, should its witness wait.
    std::uint64_t number_ = 0;
    std::string witnessTable_;
    std::vector<std::pair<std::string, std::uint32_t>> records_;
};

// The table holding the witness of this station's last operation in dir
// while it may not be on the disk yet; "" when there is none. A new
// operation chooses its witness in another table, so that its own syncs
// make that one last.
std::string pendingWitnessTable(const std::string& dir);

// This station synced table (any sync of its file, by any descriptor): a
// witness of its own waiting there has reached the disk.
void tableSynced(const std::string& table);

// This station is about to change records first..first+n-1 of table outside
// an intent: an operation of its own still waiting for its witness to reach
// the disk, that wrote one of them, is made to last first (else a power cut
// would roll it forward over this change).
void beforeOwnChange(const std::string& table, std::uint32_t first, std::uint32_t n);

// Records first..first+n-1 of table, about to be locked and changed.
struct LockTarget {
    std::string table;
    std::uint32_t first = 0, n = 0;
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
// target: the records a lock is taken for; an operation of a live station
// waiting for its witness that wrote one of them is made to last first.
bool settleIntents(const std::string& dir, Wait wait, Listing listing,
                   std::chrono::milliseconds patience = defaultWaits().intentSettle,
                   const LockTarget* target = nullptr);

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
