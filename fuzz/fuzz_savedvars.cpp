// A saved-variables file as any program, a crash or an attacker may leave
// it. What the loading rule reads from it, the writer writes back as an
// intact file that reads back the same: names, values, and each number's
// width and decimals, through the bytes and through the files. A damaged
// file is never taken as intact.
#include <map>
#include <tuple>

#include "fuzz/fuzz_support.h"
#include "store/saved_vars.h"
#include "store/shared_vars.h"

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

// The variables as loading leaves them: a later record of a name wins.
std::map<std::string, SavedVar> byName(const std::vector<SavedVar>& list) {
    std::map<std::string, SavedVar> out;
    for (const SavedVar& v : list) out.insert_or_assign(v.name, v);
    return out;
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

void roundTripFiles(const std::string& bytes, const SavedVarsRead& read) {
    const std::string dir = fuzz::emptyScratch();
    const std::string in = dir + "/IN.DTA", out = dir + "/OUT.DTA";
    fuzz::writeFile(in, bytes);
    vars().clear();
    loadVars(in);
    FUZZ_CHECK(saveVars(out, ""));
    const auto saved = byName(readSavedVars(fuzz::readFile(out)).vars);
    const auto loaded = byName(read.vars);
    FUZZ_CHECK(saved.size() == loaded.size());
    for (const auto& [name, var] : loaded) {
        const auto it = saved.find(name);
        FUZZ_CHECK(it != saved.end());
        FUZZ_CHECK(same(var, it->second));
    }
    // The password file's reader: all or nothing.
    vars().clear();
    try {
        loadIntactVars(in);
        FUZZ_CHECK(read.damage.empty());
    } catch (const std::runtime_error&) {
        FUZZ_CHECK(!read.damage.empty());
        FUZZ_CHECK(vars().withPrefix("").empty());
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
