// The shared directory an intent file is replayed in by the intent fuzzer,
// and that the seed writer makes its inputs for: a small table with an
// index in data/, files there that are not tables, and outside data/ a copy
// of the table that a name leading out would reach.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dbf/table.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/index_table.h"

namespace dk::fuzz {

constexpr const char* kShareTable = "T.DKT";
constexpr const char* kShareIndex = "T.SRT";

// Paths relative to the share's root, with their bytes.
struct IntentShare {
    std::vector<std::pair<std::string, std::string>> files;
    std::uint32_t recLen = 0;
};

inline const IntentShare& intentShare() {
    static const IntentShare share = [] {
        const std::string dir = emptyScratch() + "/template";
        std::filesystem::create_directories(dir);
        writeIndexTable(dir + "/" + kShareTable);
        {
            bool busy = false;
            auto t = Table::open(dir + "/" + kShareTable, true, busy);
            t->createIndex(dir + "/" + kShareIndex, "name");
        }
        IntentShare s;
        const std::string table = readFile(dir + "/" + kShareTable);
        s.recLen = std::uint32_t(std::uint8_t(table[10])) | std::uint32_t(std::uint8_t(table[11])) << 8;
        s.files = {{std::string("data/") + kShareTable, table},
                   {std::string("data/") + kShareIndex, readFile(dir + "/" + kShareIndex)},
                   {"data/DUEKEEPP.DTA", std::string(60, 'p')},
                   {"data/DUEKEEP.TXT", std::string(200, 'm')},
                   {"VICTIM.DKT", table}};
        emptyScratch();
        return s;
    }();
    return share;
}

inline void plantIntentShare(const std::string& root) {
    std::filesystem::create_directories(root + "/data");
    for (const auto& [name, bytes] : intentShare().files) writeFile(root + "/" + name, bytes);
}

}  // namespace dk::fuzz
