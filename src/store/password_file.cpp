/*
 * Turns the data directory's password file into a reason to refuse an entry: missing, unreadable
 * or damaged, empty, too costly a hash, or no match. An empty result lets the entry in.
 */
#include "store/password_file.h"

#include <optional>
#include <stdexcept>

#include "os/files.h"
#include "store/password_hash.h"
#include "store/saved_vars.h"

namespace dk {

std::string passwordRefusal(const std::string& entry) {
    const std::optional<std::string> path = hostPath(kPasswordFile);
    if (!path || !fileExists(kPasswordFile)) return std::string(kPasswordFile) + " is missing: no password can be checked";
    std::string stored;
    try {
        stored = loadPassword(*path);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    if (trimRight(stored).empty()) return std::string(kPasswordFile) + " holds no password";
    // The cost is checked here, not left to passwordMatches, so an over-costly hash is reported as
    // damage rather than as a wrong password.
    if (!passwordCostAccepted(stored))
        return std::string(kPasswordFile) + ": damaged (the password hash asks for an unreasonable cost)";
    return passwordMatches(stored, entry) ? "" : "wrong password";
}

}  // namespace dk
