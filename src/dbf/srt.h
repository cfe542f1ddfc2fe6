// Index files (.SRT). Layout, little-endian:
//
//   0  8  magic "DKSRT" 1A 01 00
//   8  8  version: raised by every change, read by other stations before a move
//  16  4  number of log entries
//  20  4  superseded: 1 once a newer file was renamed over this one
//  24  4  key length
//  28  4  number of base entries
//  32  8  inode of the table file the index is known to fit
//  40  4  length of the key expression text
//  44  8  birth time of that file in nanoseconds (0: not kept by its file system)
//  52  4  suspect: 0, a record number whose key change is under way, or
//         0xFFFFFFFF when any record may differ from its entry
//  64     key expression text, then the base entries sorted by (key, recno),
//         then the log entries; an entry is a 4-byte record number and the key
//
// A log entry says "record n now has this key" (an append or a key change).
// Writers append one under the write lock on byte kLockBase of the index file
// and then raise the count and version with one write; a crash before that
// loses only the entry, and the table itself is never touched by the index.
// A key change marks the index suspect (synced) before the table write and
// clears the mark with its log entry, all under the write lock; a reader that
// finds the mark with the lock free knows the writer died in between, and
// logs the key the table holds. So a crash never leaves an index that
// claims to fit its table while it does not.
// An index stamped with another table file (files copied elsewhere, or a
// pack interrupted before its index files were rewritten) is checked key by
// key against the table. When every record's key agrees, the order is the one
// a rebuild would give, and the index is stamped with this file so later
// openings trust it at once; otherwise the order is rebuilt in memory.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/internal.h"

namespace dk::dbf {

// The keys of records 1..size(), len bytes each: those the store was first
// grown to in one block (a load, a rebuild), the records added later in
// blocks of a fixed number of records. Growing never copies the keys
// already there, so the heap never holds them twice (a table grown by one
// record used to double the whole key memory), and a load takes one block
// the allocator hands back whole, ready for the next opening.
class KeyStore {
public:
    static constexpr std::uint32_t kBlockShift = 10;  // 1024 records a later block
    void reset(std::size_t len);
    std::uint32_t size() const { return size_; }
    char* at(std::uint32_t r) { return locate(r); }
    const char* at(std::uint32_t r) const { return locate(r); }
    // Starts fetching byte at of record r's key into the cache. Always
    // inlined: GCC 12 drops a prefetch left in a split-off function part.
    [[gnu::always_inline]] void prefetch(std::uint32_t r, std::size_t at = 0) const {
        __builtin_prefetch(this->at(r) + at);
    }
    // Room for records up to n; the caller writes the new records' keys.
    void grow(std::uint32_t n);
    void swap(KeyStore& other) noexcept;

private:
    char* locate(std::uint32_t r) const {
        if (r <= first_) return blocks_[0].get() + std::size_t(r - 1) * len_;
        const std::uint32_t i = r - 1 - first_;
        return blocks_[1 + (i >> kBlockShift)].get() + std::size_t(i & ((1u << kBlockShift) - 1)) * len_;
    }
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t len_ = 0;
    std::uint32_t first_ = 0;  // records in the first block
    std::uint32_t size_ = 0;
};

// What is wrong with an index order over records 1..covered with these
// keys: not one entry per record, a record twice or out of range, or
// entries not sorted by (key, record number). Empty when sound.
std::string orderFault(const std::vector<std::uint32_t>& order, const KeyStore& keys, std::size_t keyLen,
                       std::uint32_t covered);

class SrtIndex {
public:
    // Opens an existing index file of this table. Throws TableError naming
    // the file when it is missing, truncated, not an index file, or keyed on
    // fields the table does not have.
    static std::unique_ptr<SrtIndex> open(const std::string& path, RecordFile& table,
                                          const std::vector<FieldDef>& defs,
                                          const std::vector<std::uint32_t>& offsets);
    // Writes a new file over every record (temporary file renamed over the
    // old one, which is marked superseded) and returns it opened.
    static std::unique_ptr<SrtIndex> create(const std::string& path, const std::string& expr,
                                            RecordFile& table, const std::vector<FieldDef>& defs,
                                            const std::vector<std::uint32_t>& offsets);
    ~SrtIndex();
    SrtIndex(const SrtIndex&) = delete;
    SrtIndex& operator=(const SrtIndex&) = delete;

    const std::string& path() const { return path_; }
    const KeySpec& key() const { return key_; }

    // Brings the in-memory order up to date with the file (changes by other
    // stations) and with the table's record count (refreshed by the caller).
    void sync(RecordFile& table);
    // A key change of record r, around the table write: begin takes the
    // write lock and brings the order up to date; when k is not the key the
    // index holds, it marks the index suspect and returns true, and finish
    // (after the table write reached the disk) logs k and clears the mark.
    // end gives the lock back in every case.
    bool beginChange(RecordFile& table, std::uint32_t r, std::string_view k);
    void finishChange(RecordFile& table, std::uint32_t r, std::string_view k);
    void endChange();
    // Marks the index file at path suspect throughout (an interrupted
    // operation is being finished behind its back); its next reader checks
    // every key against the table.
    static void markSuspect(const std::string& path);

    std::size_t size() const { return order_.size(); }
    std::uint32_t at(std::size_t pos) const { return order_[pos]; }
    bool covers(std::uint32_t r) const { return r >= 1 && r <= covered_; }
    // Position of record r in the order (r must be covered).
    std::size_t position(std::uint32_t r) const;
    std::string_view storedKey(std::uint32_t r) const {
        return {keys_.at(r), key_.len};
    }

private:
    SrtIndex() = default;
    struct Header;
    Header readHeader() const;
    // Opens the file at path_ and loads it; throws TableError when it stays
    // inconsistent.
    void attach(RecordFile& table);
    // False when the file is marked superseded.
    bool load(RecordFile& table);
    // Writes the file afresh from the table with the key it has now.
    void rewrite(RecordFile& table);
    // The base and log of header h; with check, the keys are compared with
    // the table's. True when checked and fitting (the stamp may follow).
    bool loadBase(RecordFile& table, const Header& h, bool check);
    bool fitsTable(RecordFile& table) const;
    void stamp(const RecordFile& table);
    void rebuild(RecordFile& table);
    void readLog(RecordFile& table, std::uint32_t upto);
    void apply(RecordFile& table, std::uint32_t r, std::string_view k);
    void fill(RecordFile& table, std::uint32_t upto);
    void reopen(RecordFile& table);
    void mapHeader();
    // True when the file's version, log count or superseded mark differ from
    // what this station took in (read from the shared mapping of the header).
    bool headerMoved() const;
    void appendLog(std::uint32_t r, std::string_view k, std::uint64_t version, std::uint32_t count);
    // With the write lock: logs what the table holds for suspect records.
    void repair(RecordFile& table);
    void repairIfSuspect(RecordFile& table);
    bool changing_ = false;  // the write lock is held between begin and end
    bool local_ = true;      // on a local file system (see RecordFile::local)
    std::size_t lower(std::string_view k, std::uint32_t r) const;
    void sortAll();
    struct Slot {
        std::uint64_t word;  // eight key bytes being compared
        std::uint32_t rec;
    };
    void sortSlots(Slot* first, Slot* last, std::size_t depth) const;
    // Debug builds: orderFault finds nothing after every change of the
    // order; a broken invariant ends the program with a message.
    void checkInvariants() const;

    std::string path_;
    int fd_ = -1;
    const char* header_ = nullptr;  // shared read-only mapping of the header
    KeySpec key_;
    const std::vector<FieldDef>* defs_ = nullptr;
    const std::vector<std::uint32_t>* offsets_ = nullptr;
    std::uint64_t version_ = 0;
    std::uint32_t applied_ = 0;   // log entries taken in
    std::uint64_t logStart_ = 0;  // file offset of the first log entry
    std::uint32_t covered_ = 0;   // records 1..covered_ have keys
    KeyStore keys_;
    // Room in order_ for n entries, grown by a small step rather than doubled.
    void orderRoom(std::size_t n);
    std::vector<std::uint32_t> order_;
};

}  // namespace dk::dbf
