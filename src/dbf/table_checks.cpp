#include "dbf/table_checks.h"

#include <sys/stat.h>

namespace dk::dbf {

namespace {

bool atTop(Checkpoint at) { return at == Checkpoint::Settled || at == Checkpoint::Packed; }

constexpr char kEndMark = 0x1A;
constexpr unsigned char kFieldsEnd = 0x0D;

// Fields, offsets, record length and header length agree with each other.
std::string layoutFault(const TableState& s) {
    const std::size_t n = s.defs.size();
    if (n == 0 || s.offsets.size() != n) return "field offsets do not match the fields";
    std::uint32_t at = 1;  // after the deletion flag
    for (std::size_t i = 0; i < n; ++i) {
        if (s.offsets[i] != at) return "field offsets do not follow the field widths";
        at += std::uint32_t(s.defs[i].width);
    }
    if (at != s.file.recLen) return "record length is not 1 + the field widths";
    const std::size_t fieldsEnd = 32 * (n + 1);
    if (s.file.headerLen < fieldsEnd + 1) return "header length too short for the field count";
    if (s.header.size() != s.file.headerLen || static_cast<unsigned char>(s.header[fieldsEnd]) != kFieldsEnd)
        return "header bytes do not end the field list after the last field";
    if (s.blank.size() != s.file.recLen || s.blank.find_first_not_of(' ') != std::string::npos)
        return "blank record is not a record of spaces";
    if (s.record.size() != s.file.recLen) return "record copy has the wrong length";
    return {};
}

// Other stations only add records, so a held record or a reserved append
// never falls outside the table.
std::string lockFault(const TableState& s) {
    if (s.exclusive && !s.locked.empty()) return "an exclusive table keeps record locks";
    for (std::uint32_t r : s.locked)
        if (r < 1 || r > s.file.count) return "a record lock on a record the table does not have";
    if (s.reserved != 0 && s.reserved != s.file.count + 1)
        return "the append reservation is not the next record";
    return {};
}

// Before a move the position may still point where the last one left it;
// after the engine's own work it is a record of the table or the end.
std::string positionFault(const TableState& s, Checkpoint at) {
    if (at == Checkpoint::Reread) return {};
    if (!s.atEof && (s.recno < 1 || s.recno > s.file.count)) return "position outside the table's records";
    if (s.atEof && s.recno != s.file.count + 1) return "at the end, but not at record count + 1";
    if (s.atEof && !s.scanning && s.record != s.blank) return "at the end, yet the fields do not read blank";
    if (atTop(at) && s.atEof != s.atBof)
        return "at the top of the table, end and beginning disagree";
    if (at == Checkpoint::Appended || at == Checkpoint::Written) {
        if (s.atEof) return "a record written at the end of the table";
        if (at == Checkpoint::Written && !s.exclusive && s.locked.count(s.recno) == 0)
            return "a record written without this station's lock";
    }
    return {};
}

// An index never holds records the table does not have; where the engine
// has just brought an index up to date, it holds every one.
std::string indexFault(const TableState& s, Checkpoint at) {
    for (const auto& ix : s.indexes)
        if (ix->size() > s.file.count) return "an index covers records the table does not have";
    if (s.indexes.empty()) return {};
    if (at == Checkpoint::Reread && s.indexes.back()->size() != s.file.count)
        return "the controlling index does not cover every record after a re-read";
    if (atTop(at) || at == Checkpoint::Appended)
        for (const auto& ix : s.indexes)
            if (ix->size() != s.file.count) return "an index does not cover every record";
    return {};
}

// The current record as the file holds it now.
std::string readBack(const TableState& s) {
    std::string bytes(s.file.recLen, '\0');
    readAt(s.file.fd, bytes.data(), bytes.size(), s.file.offsetOf(s.recno), s.file.name);
    return bytes;
}

bool endMarkAt(const TableState& s, off_t at) {
    char mark = 0;
    readAt(s.file.fd, &mark, 1, at, s.file.name);
    return mark == kEndMark;
}

// A record this station wrote reads back as written, with a deletion flag
// every reader understands.
std::string writtenFault(const TableState& s) {
    if (s.record[0] != ' ' && s.record[0] != '*')
        return "a record written with a deletion flag other than blank or *";
    if (readBack(s) != s.record)
        return "the file's record differs from this station's copy of the record it holds";
    return {};
}

// The appended record is counted, and nothing follows it but the end mark
// unless another station has appended since.
std::string appendedFault(const TableState& s) {
    const std::uint32_t counted = s.file.headerCount();
    if (counted < s.recno) return "the header does not count the appended record";
    if (counted == s.recno && !endMarkAt(s, s.file.offsetOf(s.recno + 1)))
        return "no end mark after the appended record";
    return {};
}

// Every record the table counts lies whole in the file.
std::string countedFault(const TableState& s) {
    struct stat st {};
    if (::fstat(s.file.fd, &st) != 0) return "the table file cannot be measured";
    if (st.st_size < s.file.offsetOf(s.file.count + 1)) return "the record count runs past the end of the file";
    return {};
}

// A packed file is exactly its header, the records it counts and the end mark.
std::string packedFault(const TableState& s) {
    if (s.file.headerCount() != s.file.count) return "the packed file's header count differs from its records";
    struct stat st {};
    if (::fstat(s.file.fd, &st) != 0) return "the packed file cannot be measured";
    const off_t end = s.file.offsetOf(s.file.count + 1);
    if (st.st_size != end + 1 || !endMarkAt(s, end))
        return "the packed file is not its records followed by the end mark";
    return {};
}

}  // namespace

std::string stateFault(const TableState& s, Checkpoint at) {
    for (const std::string& fault : {layoutFault(s), lockFault(s), positionFault(s, at), indexFault(s, at)})
        if (!fault.empty()) return fault;
    return {};
}

std::string fileFault(const TableState& s, Checkpoint at) {
    try {
        switch (at) {
        case Checkpoint::Reread: return {};
        case Checkpoint::Settled: return countedFault(s);
        case Checkpoint::Packed: return packedFault(s);
        case Checkpoint::Appended:
            if (std::string fault = writtenFault(s); !fault.empty()) return fault;
            return appendedFault(s);
        case Checkpoint::Written: return writtenFault(s);
        }
    } catch (const TableError&) {
        return "what this station wrote cannot be read back";
    }
    return {};
}

#ifndef NDEBUG
void checkTable(const TableState& s, Checkpoint at) {
    std::string fault = stateFault(s, at);
    if (fault.empty()) fault = fileFault(s, at);
    debugCheck(fault.empty(), s.file.name, fault.c_str());
}
#endif

}  // namespace dk::dbf
