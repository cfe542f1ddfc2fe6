// Password storage: the password file keeps a salted hash, never the password.
#pragma once
#include <string>

namespace dk {
// The form a password is compared in: upper case, trailing blanks removed.
std::string passwordKey(const std::string& entry);
// Salted hash (libsodium crypto_pwhash_str) of passwordKey(entry).
std::string hashPassword(const std::string& entry);
// True when stored (a hash, or a plain password from an older file) matches entry.
// An empty entry never matches.
bool passwordMatches(const std::string& stored, const std::string& entry);
// True when stored is a hash rather than a plain password.
bool isPasswordHash(const std::string& stored);
}  // namespace dk
