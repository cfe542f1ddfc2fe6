// An intent file as anyone who can write the shared directory may plant it.
// The first byte says how the rest is wrapped: announced with its checksum
// (so that replay is reached), left unannounced, in the first layout, as a
// station's file (finished, in flight or waiting for its witness), or as it
// is. A station then opens the table. Whatever the file holds: nothing
// outside the table and its index changes, the table's header keeps its
// layout, a refused file is kept aside byte for byte, and the next start
// opens the table without a word.
#include <filesystem>
#include <map>
#include <optional>

#include "dbf/intent.h"
#include "fuzz/intent_share.h"
#include "tests/support/intent_bytes.h"

namespace dk {
namespace {

namespace fs = std::filesystem;

const char* const kPlanted = "DK-00000000F0221E55.JNL";
const char* const kKept = "DK-00000000F0221E55.BAD";

std::string wrapped(std::string_view input) {
    if (input.empty()) return {};
    std::string body(input.substr(1));
    const unsigned char how = static_cast<unsigned char>(input[0]);
    switch (how % 5) {
    case 0: return testsupport::sealIntent(body);
    case 1: {
        std::string s = testsupport::sealIntent(body);
        s.back() = 0;  // never announced
        return s;
    }
    case 2: {
        if (body.size() > 6) body[6] = 0x01;  // the first layout: no announcement byte
        std::string s = testsupport::sealIntent(body);
        s.pop_back();
        return s;
    }
    case 3: return testsupport::stationSlot(body, char(how / 5 % 3));  // a station's file, its first slot
    default: return body;
    }
}

// The files a replay may change: the table and its index, the intent files,
// the log and the tag.
bool mayChange(const std::string& rel) {
    const std::string name = fs::path(rel).filename().string();
    return rel == std::string("data/") + fuzz::kShareTable || rel == std::string("data/") + fuzz::kShareIndex ||
           name.rfind("DK-", 0) == 0 || name.rfind("DKINTENT.", 0) == 0;
}

std::map<std::string, std::string> fixedFiles(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_regular_file() && !mayChange(rel)) out[rel] = fuzz::readFile(e.path().string());
    }
    return out;
}

// Opens the table as a starting station does; the message when refused.
std::optional<std::string> start(const std::string& table) {
    try {
        bool busy = false;
        auto t = Table::open(table, false, busy);
        FUZZ_CHECK(t != nullptr);
        return std::nullopt;
    } catch (const TableError& e) {
        return std::string(e.what());
    }
}

}  // namespace
}  // namespace dk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dk;
    if (size > 4096) return 0;
    const fuzz::IntentShare& share = fuzz::intentShare();
    const std::string root = fuzz::emptyScratch();
    fuzz::plantIntentShare(root);
    const std::string table = root + "/data/" + fuzz::kShareTable;
    const std::string before = fuzz::readFile(table);
    const auto fixed = fixedFiles(root);
    const std::string bytes = wrapped(fuzz::bytesOf(data, size));
    fuzz::writeFile(root + "/data/" + kPlanted, bytes);

    const std::optional<std::string> refused = start(table);
    FUZZ_CHECK(fixedFiles(root) == fixed);
    FUZZ_CHECK(!fs::exists(root + "/data/" + kPlanted));
    if (refused) {
        FUZZ_CHECK(refused->find(kPlanted) != std::string::npos);
        FUZZ_CHECK(fuzz::readFile(root + "/data/" + kKept) == bytes);
    } else {
        FUZZ_CHECK(!fs::exists(root + "/data/" + kKept));
    }
    // The header keeps its layout (only the record count may move), and the
    // table grows by whole records, a few at most, with its end mark.
    const std::string after = fuzz::readFile(table);
    const std::uint32_t headerLen = std::uint32_t(std::uint8_t(before[8])) | std::uint32_t(std::uint8_t(before[9])) << 8;
    FUZZ_CHECK(after.size() >= before.size() && after.size() <= before.size() + 8 * share.recLen);
    FUZZ_CHECK((after.size() - before.size()) % share.recLen == 0);
    FUZZ_CHECK(after.compare(8, headerLen - 8, before, 8, headerLen - 8) == 0 && after[0] == before[0]);
    FUZZ_CHECK(after.back() == 0x1A);
    FUZZ_CHECK(!start(table));  // the next start is never blocked
    return 0;
}
