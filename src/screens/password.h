// The password check at start-up and the password change screen.
#pragma once
#include <string>

namespace dk {

// True when the password typed matches the one in file. A file that is
// damaged or not a password file is said and lets nobody in (the file is
// left alone).
bool CHECKPASS(const std::string& file);
// Lets a user who knows the password set a new one. Always false.
bool VX7PASSWRD(const std::string& file);

}  // namespace dk
