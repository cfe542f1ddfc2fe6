// Saved-variables files (BILLSET.DTA, DUEKEEPP.DTA): 32-byte headers, values,
// closing byte 26. Replaced through a temporary file and a rename.
#pragma once
#include <string>
#include <vector>

#include "core/value.h"

namespace dk {

// The two saved-variables files beside the tables.
inline constexpr const char* kSettingsFile = "BILLSET.DTA";  // MVEDAYS, MVEOWNER, ...
inline constexpr const char* kPasswordFile = "DUEKEEPP.DTA";  // MCOMPPASS

struct SavedVar {
    std::string name;
    Value value;
    // A number's display width and decimals as the file gives them; width 0
    // lets the writer choose (10, with 2 decimals for a value with cents).
    int width = 0;
    int decimals = 0;
};

// What the loading rule reads from a file's bytes: a 32-byte header while 32
// bytes remain, its value after it; a record of an unknown type is a variable
// with no value. damage says where the bytes leave the layout (a value cut
// short, a header without a name, a number that is not one); empty when the
// file is intact. A value cut short ends the reading; a header without a name
// gives no variable; a number out of range gives a variable with no value.
struct SavedVarsRead {
    std::vector<SavedVar> vars;
    std::string damage;
};
SavedVarsRead readSavedVars(const std::string& bytes);

// Encoding, and decoding of an intact file: decode throws std::runtime_error
// with the damage when the bytes are not entirely in the layout.
std::string encodeSavedVars(const std::vector<SavedVar>& vars);
std::vector<SavedVar> decodeSavedVars(const std::string& bytes);

// Save every shared variable whose name begins with prefix (numbers keep
// the width and decimals they were loaded with). False when the file cannot
// be written (the old file is then untouched).
bool saveVars(const std::string& file, const std::string& prefix);
// Load what the loading rule reads from the file into the shared variables;
// a damaged file gives what can be read of it. Throws std::runtime_error
// naming the file when it cannot be read at all.
void loadVars(const std::string& file);
// Load a file that must be intact (the password file): throws
// std::runtime_error naming the file when it is unreadable or damaged, and
// the shared variables are then unchanged.
void loadIntactVars(const std::string& file);

}  // namespace dk
