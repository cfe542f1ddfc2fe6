// The password check at start-up and the password change screen.
#pragma once
#include <string>

namespace dk {

// True when the password typed matches the one in file. Sets SPEAK to lang.
// Throws std::runtime_error naming the file when it is not a saved-variables
// file (the file is left alone).
bool CHECKPASS(const std::string& file, int lang);
// Lets a user who knows the password set a new one. Always false.
bool VX7PASSWRD(const std::string& file, int lang);

}  // namespace dk
