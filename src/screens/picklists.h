// Firm and subject pick lists; results in RETCODE1..3 and SRETCODE1.
#pragma once
#include <string>
namespace dk {
class Table;
// Browses the firms from the one named start (the firm handed back when
// nothing is picked); the firms table is left on the record shown last.
bool FIRMSCAN(Table& firms, const std::string& start);
// Browses the subjects from the one named start; the subject handed back.
std::string GETSUBJECT(Table& subjects, const std::string& start);
}  // namespace dk
