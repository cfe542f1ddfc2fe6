// Saved-variables files (BILLSET.DTA, DUEKEEPP.DTA): 32-byte headers, values,
// closing byte 26. Replaced through a temporary file and a rename.
#pragma once
#include <string>
#include <vector>

#include "core/value.h"

namespace dk {

struct SavedVar {
    std::string name;
    Value value;
};

// Encoding and decoding of the file's bytes. decode throws std::runtime_error
// when the bytes are not in the layout (a header cut short, a value running
// past the end, a name that is not a name).
std::string encodeSavedVars(const std::vector<SavedVar>& vars);
std::vector<SavedVar> decodeSavedVars(const std::string& bytes);

// Save every shared variable whose name begins with prefix. False when the
// file cannot be written (the old file is then untouched).
bool saveVars(const std::string& file, const std::string& prefix);
// Load every variable of the file into the shared variables. Throws
// std::runtime_error with a message naming the file when it is unreadable or
// not in the layout; the shared variables are then unchanged.
void loadVars(const std::string& file);

}  // namespace dk
