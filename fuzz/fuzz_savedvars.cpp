// A saved-variables file as any program may have written it: what the
// reader takes from it, the writer must write back so that reading that
// gives the same variables again, through the bytes and through the files.
#include <map>

#include "store/shared_vars.h"
#include "store/saved_vars.h"
#include "fuzz/fuzz_support.h"

namespace dk {
namespace {

// The variables as loading leaves them: a later record of a name wins.
std::map<std::string, Value> byName(const std::vector<SavedVar>& list) {
    std::map<std::string, Value> out;
    for (const SavedVar& v : list) out[v.name] = v.value;
    return out;
}

void roundTripBytes(const std::vector<SavedVar>& read) {
    const std::string written = encodeSavedVars(read);
    const std::vector<SavedVar> again = decodeSavedVars(written);
    FUZZ_CHECK(again.size() == read.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        FUZZ_CHECK(again[i].name == read[i].name);
        FUZZ_CHECK(again[i].value == read[i].value);
    }
    FUZZ_CHECK(encodeSavedVars(again) == written);
}

void roundTripFiles(const std::string& bytes, const std::vector<SavedVar>& read) {
    const std::string dir = fuzz::emptyScratch();
    const std::string in = dir + "/IN.DTA", out = dir + "/OUT.DTA";
    fuzz::writeFile(in, bytes);
    vars().clear();
    loadVars(in);
    FUZZ_CHECK(saveVars(out, ""));
    FUZZ_CHECK(byName(decodeSavedVars(fuzz::readFile(out))) == byName(read));
}

}  // namespace
}  // namespace dk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(dk::fuzz::bytesOf(data, size));
    std::vector<dk::SavedVar> read;
    try {
        read = dk::decodeSavedVars(bytes);
    } catch (const std::runtime_error&) {
        return 0;  // refused as damaged, with a message
    }
    try {
        dk::roundTripBytes(read);
        dk::roundTripFiles(bytes, read);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "\n*** variables that were read cannot be written back: %s\n", e.what());
        std::abort();
    }
    return 0;
}
