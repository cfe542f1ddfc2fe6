// Saved-variables files (BILLSET.DTA, DUEKEEPP.DTA): 32-byte headers, values,
// closing byte 26. Replaced through a temporary file and a rename.
#pragma once
#include <optional>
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

// A number's display width and decimals as a file gives them (width 0: none
// given, the writer chooses).
struct NumLayout {
    int width = 0;
    int decimals = 0;
};

// A number of a saved-variables file: cents, and the layout it is written
// back with.
struct SavedNumber {
    Money cents = 0;
    NumLayout layout;
};

// The settings file. A setting the file does not hold, or holds as a value
// of another type, is empty.
struct Settings {
    std::optional<SavedNumber> warnDays{};      // a bill is flagged this many days before it is due
    std::optional<std::string> owner{};         // the name a new bill starts with
    std::optional<SavedNumber> checkIn{};       // kept in the file; nothing reads it
    std::optional<SavedNumber> checkBalance{};  // likewise
    // The warning days as whole days, as a number of days reads (0 when empty).
    int days() const { return warnDays ? int(warnDays->cents / 100) : 0; }
    std::string ownerName() const { return owner.value_or(""); }
};

// Settings as the loading rule reads them from the file; a damaged file gives
// what can be read of it. Throws std::runtime_error naming the file when it
// cannot be read at all, or holds a variable that is not a setting.
Settings loadSettings(const std::string& file);
// Writes the settings that are not empty, numbers in the layout they came
// with. False when the file cannot be written (the old file is then
// untouched).
bool saveSettings(const std::string& file, const Settings& s);

// The password file's one variable: the password's hash (or a password still
// kept in the clear); empty when the file holds none. The file must be
// intact: throws std::runtime_error naming it when it is unreadable, damaged
// or holds another variable.
std::string loadPassword(const std::string& file);
bool savePassword(const std::string& file, const std::string& stored);

}  // namespace dk
