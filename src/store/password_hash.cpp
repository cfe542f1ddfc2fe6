/*
 * Hashes and checks passwords with libsodium's crypto_pwhash, always on the upper-cased,
 * right-trimmed key, and still matches plain passwords kept by older files. The file-wide hashCost
 * sets only the cost of new hashes, and tests lower it. A check takes the cost written in the
 * stored string, after passwordCostAccepted has bounded it.
 */
#include "store/password_hash.h"

#include <sodium.h>

#include <cstdio>
#include <stdexcept>

#include "core/value.h"

namespace dk {

namespace {
void initSodium() {
    // The static runs sodium_init only once; a failure is remembered, so every later call throws
    // again.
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

bool passwordCostAccepted(const std::string& stored) {
    if (!isPasswordHash(stored)) return true;
    // "$argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$..." as libsodium writes it.
    const auto at = stored.find("$m=");
    unsigned long long kib = 0, passes = 0, lanes = 0;
    int used = 0;
    // used stays 0 unless the '$' after the lanes matched, so a cut-off parameter block is
    // refused.
    if (stored.rfind("$argon2", 0) != 0 || at == std::string::npos ||
        std::sscanf(stored.c_str() + at, "$m=%llu,t=%llu,p=%llu$%n", &kib, &passes, &lanes, &used) != 3 || used == 0)
        return false;
    // With libsodium's interactive limits of 2 passes and 64 MiB, this allows up to 8 passes and
    // 262144 KiB.
    constexpr unsigned long long kMaxPasses = 4ull * crypto_pwhash_OPSLIMIT_INTERACTIVE;
    constexpr unsigned long long kMaxKib = 4ull * crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024;
    return passes >= 1 && passes <= kMaxPasses && kib >= 1 && kib <= kMaxKib && lanes == 1;
}

bool passwordMatches(const std::string& stored, const std::string& entry) {
    const std::string key = passwordKey(entry);
    // An empty key fails here, before the plain comparison below could match an empty stored
    // password.
    if (key.empty()) return false;
    if (isPasswordHash(stored)) {
        if (!passwordCostAccepted(stored)) return false;
        initSodium();
        const std::string h = trimRight(stored);
        return crypto_pwhash_str_verify(h.c_str(), key.data(), key.size()) == 0;
    }
    return trimRight(upper(stored)) == key;
}

}  // namespace dk
