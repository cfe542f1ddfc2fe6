#include "store/password_file.h"

#include <optional>
#include <stdexcept>

#include "os/files.h"
#include "store/password_hash.h"
#include "store/saved_vars.h"

namespace dk {

std::string passwordRefusal(const std::string& entry) {
    const std::optional<std::string> bytes = readFile(kPasswordFile);
    if (!bytes) return std::string(kPasswordFile) + " is missing: no password can be checked";
    try {
        for (const SavedVar& v : decodeSavedVars(*bytes))
            if (upper(v.name) == "MCOMPPASS") {
                if (!passwordCostAccepted(v.value.text()))
                    return std::string(kPasswordFile) + ": damaged (the password hash asks for an unreasonable cost)";
                return passwordMatches(v.value.text(), entry) ? "" : "wrong password";
            }
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return std::string(kPasswordFile) + " holds no password";
}

}  // namespace dk
