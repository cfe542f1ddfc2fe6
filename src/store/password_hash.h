// Password storage: the password file keeps a salted hash, never the password.
#pragma once
#include <string>

namespace dk {
// The form a password is compared in: upper case, trailing blanks removed.
std::string passwordKey(const std::string& entry);
// Salted hash (libsodium crypto_pwhash_str) of passwordKey(entry), at the
// interactive cost unless the tests lowered it.
std::string hashPassword(const std::string& entry);
// Tests only: new hashes take libsodium's lowest cost. A check reads the cost
// from the stored hash, so this never changes which passwords match.
void useLowestPasswordHashCost();
// True when stored (a hash, or a plain password from an older file) matches entry.
// An empty entry never matches, nor does a hash whose cost is not accepted.
bool passwordMatches(const std::string& stored, const std::string& entry);
// True when stored is a hash rather than a plain password.
bool isPasswordHash(const std::string& stored);
// True when a stored hash asks for a cost a check can afford: at most four
// times the passes and the memory this program hashes with (a file planted
// with more would hold every start or take gigabytes). Plain passwords pass.
bool passwordCostAccepted(const std::string& stored);
}  // namespace dk
