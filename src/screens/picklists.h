// Firm and subject pick lists; results in RETCODE1..3 and SRETCODE1.
#pragma once
#include <string>
namespace dk {
bool FIRMSCAN();
std::string GETSUBJECT(const std::string& start);
}  // namespace dk
