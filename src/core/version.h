// The program's name and version as every screen and the command line show it.
#pragma once

namespace dk {
inline constexpr const char* kNameVersion = "DUEKEEP! v1.99s";
}  // namespace dk
