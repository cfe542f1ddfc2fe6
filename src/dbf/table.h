// dBASE III table engine: tables opened shared or exclusive, record locks,
// index files (.SRT), deletion marks (always hidden), pack, locate.
//
// Locks are open-file-description byte-range locks (F_OFD_SETLK): one byte a
// record at 1,000,000,000 + record number, the append lock at 1,000,000,000,
// and a marker range for shared versus exclusive opens. A refused lock answers
// at once.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "core/value.h"

namespace dk {

enum class FieldType : char { Char = 'C', Numeric = 'N', Date = 'D', Logical = 'L' };

struct FieldDef {
    std::string name;  // upper case, at most 10 characters
    FieldType type;
    int width;
    int decimals = 0;
};

// A table or index file that is missing, truncated or not in its format.
struct TableError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Table {
public:
    // Writes a new empty table (used only by the build's dist writer and tests).
    static void create(const std::string& path, const std::vector<FieldDef>& fields);

    // Opens; returns nullptr with busy = true when another process holds the
    // file in a conflicting mode. Throws TableError for a missing or bad file.
    static std::unique_ptr<Table> open(const std::string& path, bool exclusive, bool& busy);
    ~Table();

    const std::string& alias() const;  // base name, upper case
    const std::string& path() const;
    const std::vector<FieldDef>& fields() const;
    bool exclusive() const;
    // The code page the header names (language driver, byte 29). Text fields
    // are read into code page 437 and written back in it; image() and
    // fieldBytes() give the bytes as stored.
    CodePage codePage() const;

    // Order.
    void clearIndexes();
    // Opens an index file; it becomes the controlling order. Throws TableError
    // when it cannot be used, unless keyExpr is given: then a missing,
    // unreadable or damaged file, or one on another key, is written afresh.
    void setIndex(const std::string& srtPath, const std::string& keyExpr = "");
    // Key expression: field names joined by "+", lower or upper case
    // ("creditfirm+account"); dates as YYYYMMDD. Writes the file afresh
    // (new file renamed over the old) and makes it the controlling order.
    void createIndex(const std::string& srtPath, const std::string& keyExpr);

    // Moves (deleted records are always passed over).
    void goTop();
    void goBottom();
    void skip(int n = 1);
    void go(std::uint32_t recno);
    std::uint32_t recno() const;   // at the end: record count + 1
    bool eof() const;
    bool bof() const;
    std::uint32_t recCount() const;  // physical records, deleted included

    // Fields of the current record (at the end every field reads blank).
    Value get(const std::string& field) const;
    std::string str(const std::string& field) const;   // padded to its width
    Money num(const std::string& field) const;
    Date date(const std::string& field) const;
    // Text is cut or padded to the field's width; numbers exact to the cent.
    // In a shared table needs this process's lock on the record; returns false
    // (and writes nothing) without it.
    bool put(const std::string& field, const Value& v);

    // Appends a blank record under the append lock and locks it. Another
    // station's append lock is waited for a few seconds (an append takes it
    // for microseconds); false when it stays held longer.
    bool append();

    // Whole records, as the file holds them (deletion flag first).
    std::string image() const;  // the current record
    std::string blankImage() const;
    // Sets a field in an image like put(); false when a number does not fit
    // its field. Throws TableError for a value of the wrong type.
    bool setField(std::string& image, const std::string& field, const Value& v) const;
    // The stored bytes of one field in an image.
    std::string_view fieldBytes(const std::string& image, const std::string& field) const;
    // Writes image over the current record in one write; needs the lock in a
    // shared table, like put(). cover: Intent when an intent file holds the
    // image (written after it, in its order); None otherwise: an operation
    // of this station whose witness is not yet on the disk and that wrote
    // this record is then made to last first.
    enum class WriteCover { None, Intent };
    bool putImage(const std::string& image, WriteCover cover = WriteCover::None);
    // The writes made since the last sync to the current record are an
    // intent's witness (see dbf/intent.h): on a local disk they are left for
    // the table's next sync (or its close) instead of being synced when their
    // lock goes. Writes to other records are synced now.
    void leaveWitness();
    // The append lock for an operation that must know the new record's number
    // before it writes anything: waits like append(); 0 when refused.
    // appendImage then writes the record, which becomes current (unlocked),
    // and gives the lock back; releaseAppend gives it back unused.
    // cover: Intent when an intent file holds the image (its record and count
    // are then synced by the caller, and the new record stays locked, for the
    // caller to unlock once its operation is finished); None syncs the record
    // before the count is written and the count before the lock is given back.
    enum class AppendCover { None, Intent };
    std::uint32_t reserveAppend();
    std::uint32_t appendImage(const std::string& image, AppendCover cover = AppendCover::None);
    void releaseAppend();
    // Index files open on this table, and the table's directory.
    std::vector<std::string> indexPaths() const;
    std::string directory() const;
    // Written records reach the disk before this returns. A shared table's
    // records are synced anyway before a lock on them is given back (unlock,
    // a run's end, an append), an exclusive table's when it is closed.
    void flush();
    // Current record; true at once when already held. Refused (false) for a
    // record another station marked deleted since this table moved onto it;
    // deleted() then tells this apart from a record busy elsewhere.
    bool rlock();
    bool isLocked() const;  // the current record, by this station
    // Changes records first..first+n-1 as one run, for a pass over many:
    // one lock over them (the very bytes of their record locks), each read
    // as it stands under it and handed to change(recno, image), which alters
    // the image and returns true to have it written; the changed records are
    // written together and the lock given back. Another station's lock on
    // any of them refuses the whole run (false, nothing written), as does a
    // record this station holds already; the caller then takes them one by
    // one. Deleted records are handed over too (the flag is in the image).
    using RunChange = std::function<bool(std::uint32_t recno, std::string& image)>;
    bool changeRun(std::uint32_t first, std::uint32_t n, const RunChange& change);
    void unlock();         // current record
    void unlockAll();
    bool deleteRec();      // mark; needs the lock in a shared table
    bool deleted() const;
    // Removes marked records; needs exclusive use. Open indexes are rebuilt.
    // The new file holds the whole records only, counted afresh.
    void pack();
    // What a pack drops besides the marked records (a record cut short, bytes
    // after the end mark, a count above the records); empty for a sound file.
    std::string damageNote() const;

    // Searches from the first record in controlling order; stops on the
    // first record cond accepts (true) or at the end (false).
    bool locate(const std::function<bool(const Table&)>& cond);

    // Whole-table pass for sums: every record not marked deleted becomes
    // current in turn, in file order (not index order), read in large blocks;
    // ends at the end of the table.
    void scan(const std::function<void(const Table&)>& fn);
    // The current record's key in the controlling index ("" without one):
    // records in index order are in the order of (key, record number).
    std::string orderKey() const;

    struct Impl;
private:
    explicit Table(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace dk
