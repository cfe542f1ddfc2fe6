// The password file of the data directory, checked without a screen.
#pragma once
#include <string>

namespace dk {
// Why the password file of the current directory lets entry not in ("" when
// it matches): missing, damaged, holding no password, or a wrong password.
// Nothing is written: a password still kept in the clear is upgraded by the
// next start with a screen.
std::string passwordRefusal(const std::string& entry);
}  // namespace dk
