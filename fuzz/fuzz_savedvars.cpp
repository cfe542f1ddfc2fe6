// A saved-variables file as any program, a crash or an attacker may leave
// it. What the loading rule reads from it, the writer writes back as an
// intact file that reads back the same: names, values, and each number's
// width and decimals, through the bytes and through the typed readers and
// writers of the settings and password files. A damaged file is never taken
// as intact.
#include <optional>
#include <tuple>

#include "fuzz/fuzz_support.h"
#include "store/saved_vars.h"

namespace dk {
namespace {

// b as written back from a: a number read with no width (0) gets the
// writer's, so only a width the file gave must come back with its decimals.
bool same(const SavedVar& a, const SavedVar& b) {
    if (std::tie(a.name, a.value) != std::tie(b.name, b.value)) return false;
    return a.width == 0 || std::tie(a.width, a.decimals) == std::tie(b.width, b.decimals);
}

bool sameList(const std::vector<SavedVar>& a, const std::vector<SavedVar>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

void roundTripBytes(const SavedVarsRead& read) {
    const std::string written = encodeSavedVars(read.vars);
    const SavedVarsRead again = readSavedVars(written);
    FUZZ_CHECK(again.damage.empty());
    FUZZ_CHECK(sameList(read.vars, again.vars));
    FUZZ_CHECK(sameList(read.vars, decodeSavedVars(written)));
    FUZZ_CHECK(encodeSavedVars(again.vars) == written);
}

// The strict reader takes exactly the files the loading rule finds intact.
void strictAgrees(const std::string& bytes, const SavedVarsRead& read) {
    try {
        FUZZ_CHECK(sameList(read.vars, decodeSavedVars(bytes)));
        FUZZ_CHECK(read.damage.empty());
    } catch (const std::runtime_error&) {
        FUZZ_CHECK(!read.damage.empty());
    }
}

bool sameNumber(const std::optional<SavedNumber>& a, const std::optional<SavedNumber>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (a->cents != b->cents) return false;
    return a->layout.width == 0 ||
           std::tie(a->layout.width, a->layout.decimals) == std::tie(b->layout.width, b->layout.decimals);
}

// The typed readers through the files: settings and password written back
// read back the same; the password's reader is all or nothing.
void roundTripFiles(const std::string& bytes, const SavedVarsRead& read) {
    const std::string dir = fuzz::emptyScratch();
    const std::string in = dir + "/IN.DTA", out = dir + "/OUT.DTA";
    fuzz::writeFile(in, bytes);
    try {
        const Settings s = loadSettings(in);
        FUZZ_CHECK(saveSettings(out, s));
        const Settings again = loadSettings(out);
        FUZZ_CHECK(sameNumber(s.warnDays, again.warnDays) && sameNumber(s.checkIn, again.checkIn) &&
                   sameNumber(s.checkBalance, again.checkBalance) && s.owner == again.owner);
    } catch (const std::runtime_error&) {
        FUZZ_CHECK(!read.vars.empty());  // only a variable that is not a setting refuses the file
    }
    try {
        const std::string stored = loadPassword(in);
        FUZZ_CHECK(read.damage.empty());
        FUZZ_CHECK(savePassword(out, stored));
        FUZZ_CHECK(loadPassword(out) == stored);
    } catch (const std::runtime_error&) {
    }
}

}  // namespace
}  // namespace dk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(dk::fuzz::bytesOf(data, size));
    const dk::SavedVarsRead read = dk::readSavedVars(bytes);
    try {
        dk::strictAgrees(bytes, read);
        dk::roundTripBytes(read);
        dk::roundTripFiles(bytes, read);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "\n*** variables that were read cannot be written back: %s\n", e.what());
        std::abort();
    }
    return 0;
}
