#pragma once
#include <string>

#include "core/value.h"

namespace dk {
// Run mode INSTALL.
void installer();
// The reminder block put in front of the start-up file (CR LF lines, led by
// an empty line).
std::string reminderBlock(const std::string& drive, Date today);
}  // namespace dk
