// Intent files as another station (or someone planting one) would leave them:
// the entries laid out as the engine writes them, sealed with the checksum
// and the announcement byte so that a reader acts on them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dk::testsupport {

struct PlantedWrite {
    std::string table;  // as stored: normally a plain name
    std::uint32_t recno = 0;
    std::string image;
    bool append = false;
    std::vector<std::string> indexes;
};

inline void put32le(std::string& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF);
}

// Magic, entry count and entries, without checksum or announcement.
inline std::string intentBody(const std::vector<PlantedWrite>& writes) {
    std::string b("DKINT\x1A\x02\x00", 8);
    put32le(b, std::uint32_t(writes.size()));
    auto text = [&](const std::string& t) {
        put32le(b, std::uint32_t(t.size()));
        b += t;
    };
    for (const PlantedWrite& w : writes) {
        put32le(b, w.recno);
        b += char(w.append ? 1 : 0);
        text(w.table);
        text(w.image);
        put32le(b, std::uint32_t(w.indexes.size()));
        for (const std::string& ix : w.indexes) text(ix);
    }
    return b;
}

// Any bytes made into a file a reader takes as whole and announced: the
// FNV-1a checksum of all before it, then the announcement byte.
inline std::string sealIntent(std::string body) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : body) h = (h ^ c) * 16777619u;
    put32le(body, h);
    body += char(1);
    return body;
}

inline std::string plantedIntent(const std::vector<PlantedWrite>& writes) { return sealIntent(intentBody(writes)); }

// One slot of a station's file: magic (layout 4), state (0 finished, 1 in
// flight, 2 waiting for its witness), the body's length, the body, its
// FNV-1a checksum.
inline std::string stationSlot(const std::string& body, char state) {
    std::string b("DKINT\x1A\x04\x00", 8);
    b += state;
    put32le(b, std::uint32_t(body.size()));
    b += body;
    std::uint32_t h = 2166136261u;
    for (unsigned char c : body) h = (h ^ c) * 16777619u;
    put32le(b, h);
    return b;
}

// A station's file as it stands while the station waits for the witness
// (the last write) of its second operation: the first slot finished, the
// second at 1 MiB.
inline std::string stationIntent(const std::vector<PlantedWrite>& writes) {
    std::string body;
    put32le(body, 1);  // the last entry is the witness
    put32le(body, 2);  // the operation's number, low and high words
    put32le(body, 0);
    body += intentBody(writes).substr(8);  // the count and the entries
    std::string idle;
    put32le(idle, 0);
    put32le(idle, 1);
    put32le(idle, 0);
    put32le(idle, 0);
    std::string file = stationSlot(idle, 0);
    file.resize(std::size_t(1) << 20, '\0');
    return file + stationSlot(body, 2);
}

}  // namespace dk::testsupport
