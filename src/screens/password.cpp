#include "screens/password.h"

#include <optional>
#include <stdexcept>

#include "store/password_hash.h"
#include "store/saved_vars.h"
#include "console/console.h"
#include "os/files.h"
#include "widgets/ui.h"
#include "widgets/questions.h"

namespace dk {

namespace {

constexpr int kLength = 12;

std::string resolved(const std::string& file) { return hostPath(file).value_or(file); }

std::string maskedEntry(int row, int col) { return upper(C_QINPUT(row, col, kLength, "*")); }

// Said below the box, so the frame stays whole, with a pause.
void fileProblem(const std::string& why) {
    con().say(5, 1, why);
    pressAnyKey();
}

void header(const char* title, int col) {
    con().clear();
    con().boxSingle(1, 0, 3, 78);
    con().say(2, col, title);
}

// Checks entry against the stored password; one still kept in the clear is
// replaced by its hash as soon as it has been matched.
bool verify(const std::string& path, const std::string& stored, const std::string& entry) {
    if (!passwordMatches(stored, entry)) return false;
    if (!isPasswordHash(stored)) savePassword(path, hashPassword(entry));  // on failure the plain file still works next time
    return true;
}

// The password file's stored password, which must be intact and hold a
// password, as a hash of a cost a check can afford; otherwise why not, said
// below the box after a pause.
struct StoredPassword {
    std::string stored;
    std::string why;  // "" when loaded
};
StoredPassword loadPasswordFile(const std::string& path) {
    StoredPassword r;
    try {
        r.stored = loadPassword(path);
        if (trimRight(r.stored).empty()) r.why = path + ": damaged (no password in it)";
        else if (!passwordCostAccepted(r.stored))
            r.why = path + ": damaged (the password hash asks for an unreasonable cost)";
    } catch (const std::runtime_error& e) {
        r.why = e.what();
    }
    if (!r.why.empty()) fileProblem(r.why);
    return r;
}

}  // namespace

bool CHECKPASS(const std::string& file, std::string* problem) {
    header("PASSWORD", 34);
    StoredPassword loaded;
    if (!fileExists(file)) {
        loaded.why = "Password file is missing.";
        fileProblem(loaded.why);
    } else {
        // A damaged password file lets nobody in: it is named, and kept for repair.
        loaded = loadPasswordFile(resolved(file));
    }
    if (!loaded.why.empty()) {
        if (problem) *problem = loaded.why;
        return false;
    }
    const std::string path = resolved(file);
    con().say(5, 1, "PLEASE ENTER YOUR PASSWORD:");
    const std::string entry = maskedEntry(5, 30);
    if (!verify(path, loaded.stored, entry)) return false;
    con().clear();
    return true;
}

bool VX7PASSWRD(const std::string& file) {
    header("PASSWORD MODIFICATION", 28);
    if (!fileExists(file)) {
        fileProblem("File is missing.");
        return false;
    }
    const std::string path = resolved(file);
    const StoredPassword loaded = loadPasswordFile(path);
    if (!loaded.why.empty()) return false;
    con().say(5, 1, "PLEASE ENTER YOUR PASSWORD:");
    if (!verify(path, loaded.stored, maskedEntry(5, 30))) return false;

    con().clear();
    con().say(12, 2, "Would you like to change the password?");
    const int answer = promptMenu({{12, 40, " Yes ", ""}, {12, 45, " No ", ""}}, 2);
    con().clearRect(12, 0, 24, 79);
    con().setCursor(12, 0);
    if (answer == 2) return false;

    std::string first;
    for (;;) {
        con().say(12, 1, "ENTER NEW PASSWORD:");
        first = maskedEntry(12, 21);
        con().say(13, 1, "RE-ENTER PASSWORD :");
        const std::string second = maskedEntry(13, 21);
        if (trimRight(first).size() <= 2 || trimRight(second).size() <= 2) {
            con().say(20, 1, "The password requires a word of 3 letters or more");
        } else if (trimRight(first) != trimRight(second)) {
            con().say(20, 1, "PASSWORD ONE DOES NOT EQUAL PASSWORD TWO");
        } else {
            break;
        }
        pressAnyKey();
        con().clear();
    }

    if (!savePassword(path, hashPassword(first))) {
        con().say(20, 1, "The password file could not be written; the old password stays.");
        pressAnyKey();
    }
    return false;
}

}  // namespace dk
