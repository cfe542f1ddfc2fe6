// Terminal input as it may arrive: bytes fed one at a time give the same
// keys as the same bytes fed at once, every key is one the program knows,
// and once the Esc delay passes nothing is left waiting.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "os/keyparser.h"
#include "core/keys.h"

namespace {

bool knownKey(int k) {
    if (k == dk::KeyParser::kSuspend) return true;  // Ctrl-Z, for the terminal
    if (k >= 1 && k <= 255) return true;          // control letters, code page 437 text
    if (k >= dk::key::F10 && k <= dk::key::F2) return true;
    return k >= 272 && k <= 306;                  // Alt with a letter
}

std::vector<int> settle(dk::KeyParser& p, std::vector<int> keys) {
    for (int k : p.idle(dk::KeyParser::kEscDelayMs)) keys.push_back(k);
    FUZZ_CHECK(!p.pending());
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = dk::fuzz::bytesOf(data, size);

    dk::KeyParser whole;
    const std::vector<int> atOnce = settle(whole, whole.feed(bytes));

    dk::KeyParser single;
    std::vector<int> oneByOne;
    for (char b : bytes)
        for (int k : single.feed(std::string_view(&b, 1))) oneByOne.push_back(k);
    oneByOne = settle(single, std::move(oneByOne));

    FUZZ_CHECK(atOnce == oneByOne);
    for (int k : atOnce) FUZZ_CHECK(knownKey(k));
    return 0;
}
