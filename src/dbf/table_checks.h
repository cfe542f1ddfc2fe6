// The table engine's own state, checked in Debug builds (no NDEBUG) at the
// points where it changes. A broken rule ends the program at once, naming
// the file and what broke, before a wrong count, position or lock can reach
// a file. Release builds compile the calls away.
//
// Every rule holds whatever other stations do within the locking rules
// (append, write under their locks, delete): their appends only raise the
// count, and a record this station holds changes only through it.
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbf/internal.h"
#include "dbf/srt.h"

namespace dk::dbf {

// Where a check runs, which decides what must hold there.
enum class Checkpoint {
    Reread,    // before a move: other stations' appends and index changes taken in
    Settled,   // after open, at the first record: every index and the file hold the counted records
    Packed,    // after pack, likewise; the file holds exactly its counted records
    Appended,  // after this station appended the current record
    Written,   // after this station wrote (or marked) the current record
};

// One open table's state, by reference.
struct TableState {
    const RecordFile& file;
    const std::vector<FieldDef>& defs;
    const std::vector<std::uint32_t>& offsets;  // of each field within the record
    const std::string& header;                  // header bytes as read
    const std::string& blank;                   // a blank record
    const std::string& record;                  // this station's copy of the current record
    bool scanning;                              // a scan shows records from its block instead
    std::uint32_t recno;
    bool atEof;
    bool atBof;
    bool exclusive;
    const std::set<std::uint32_t>& locked;
    const std::vector<std::unique_ptr<SrtIndex>>& indexes;  // the last one controls
    std::uint32_t reserved;                                 // record number an append holds, or 0
};

// What is wrong with the state in memory at checkpoint at; empty when sound.
std::string stateFault(const TableState& s, Checkpoint at);
// What is wrong between the state and what the table file holds of this
// station's own writes; empty when sound. Reads the file.
std::string fileFault(const TableState& s, Checkpoint at);

#ifdef NDEBUG
inline void checkTable(const TableState&, Checkpoint) {}
#else
// Both of the above; a fault ends the program.
void checkTable(const TableState& s, Checkpoint at);
#endif

}  // namespace dk::dbf
