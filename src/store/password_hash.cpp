#include "store/password_hash.h"

#include <sodium.h>

#include <stdexcept>

#include "core/value.h"

namespace dk {

namespace {
void initSodium() {
    static const bool ok = sodium_init() >= 0;
    if (!ok) throw std::runtime_error("libsodium could not be initialised");
}
struct HashCost {
    unsigned long long ops;
    std::size_t mem;
};

// Interactive limits: a start-up check must answer at once.
HashCost hashCost{crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};

}  // namespace

void useLowestPasswordHashCost() { hashCost = {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

std::string passwordKey(const std::string& entry) { return trimRight(upper(entry)); }

std::string hashPassword(const std::string& entry) {
    initSodium();
    const std::string key = passwordKey(entry);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, key.data(), key.size(), hashCost.ops, hashCost.mem) != 0)
        throw std::runtime_error("out of memory while hashing the password");
    return out;
}

bool isPasswordHash(const std::string& stored) {
    return stored.rfind("$argon2", 0) == 0 || stored.rfind("$7$", 0) == 0;
}

bool passwordMatches(const std::string& stored, const std::string& entry) {
    const std::string key = passwordKey(entry);
    if (key.empty()) return false;
    if (isPasswordHash(stored)) {
        initSodium();
        const std::string h = trimRight(stored);
        return crypto_pwhash_str_verify(h.c_str(), key.data(), key.size()) == 0;
    }
    return trimRight(upper(stored)) == key;
}

}  // namespace dk
