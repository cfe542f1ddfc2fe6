// The password check at start-up and the password change screen.
#pragma once
#include <string>

namespace dk {

// True when the password typed matches the one in file. A missing file, or
// one that is damaged or holds no password, is named on the screen and lets
// nobody in: problem (when given) then says which.
bool CHECKPASS(const std::string& file, std::string* problem = nullptr);
// Lets a user who knows the password set a new one. Always false.
bool VX7PASSWRD(const std::string& file);

}  // namespace dk
