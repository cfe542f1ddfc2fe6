// The start-up password check and the password change screen.
#include <gtest/gtest.h>

#include <sodium.h>

#include "screens/password.h"
#include "support/app_fixture.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

// Relative name passed to both screens and to slurp and spit, so the screens and the checks touch
// the same file.
constexpr const char* kFile = "DUEKEEPP.DTA";

// Queues the text then Enter; queued keys are read in order, so calls must follow the order of the
// fields the screen asks for.
void enter(HeadlessSession& s, const std::string& text) {
    s.be().type(text);
    s.be().keys({key::Enter});
}

// Each case is checked against padded plain text and against a fresh hash: case and trailing typed
// blanks are ignored, but a leading blank, a dropped inner blank or an extra letter fails, and an
// empty entry never matches.
TEST(PasswordRule, MatchIgnoresCaseAndTrailingBlanksOnly) {
    struct Case { const char* stored; const char* typed; bool ok; } cases[] = {
        {"HELLO", "hello", true},   {"HELLO", "HELLO", true},  {"HELLO", "HeLLo", true},
        {"HELLO", "HELLOX", false}, {"HELLO", "HELL", false},  {"HELLO", " HELLO", false},
        {"A B", "a b", true},       {"A B", "ab", false},      {"HELLO", "", false},
        {"HELLO", "hello   ", true}, {"", "", false},
    };
    for (const auto& c : cases) {
        const std::string plain = padRight(c.stored, 12);  // as an older file keeps it
        EXPECT_EQ(passwordMatches(plain, c.typed), c.ok) << c.stored << " / " << c.typed << " plain";
        // Only the plain check covers "" against "", which must still be refused.
        if (*c.stored == '\0') continue;  // a new password is never empty
        const std::string hash = hashPassword(c.stored);
        ASSERT_TRUE(isPasswordHash(hash));
        EXPECT_EQ(passwordMatches(hash, c.typed), c.ok) << c.stored << " / " << c.typed << " hashed";
    }
}

// The check reads the cost from the hash it is given: the shipped file,
// hashed at the program's own cost, still matches while the tests hash at
// the lowest cost.
TEST(PasswordRule, CheckUsesTheCostTheHashStores) {
    // Reads the distributed file's MCOMPPASS; an empty string comes back if it is missing, and the
    // ASSERT below refuses that.
    const std::string shipped = [] {
        for (const auto& v : decodeSavedVars(slurp(distDir() / "DUEKEEPP.DTA")))
            if (v.name == "MCOMPPASS") return v.value.text();
        return std::string();
    }();
    ASSERT_TRUE(isPasswordHash(shipped));
    // The shipped hash and the test-built one carry different cost fields, so both matching shows
    // the cost is read from the string.
    EXPECT_NE(shipped.find("$m=65536,t=2,"), std::string::npos) << shipped;
    EXPECT_TRUE(passwordMatches(shipped, DUEKEEP_INITIAL_PASSWORD));
    // Literal concatenation with "NOT" needs the macro to be a string literal; the longer word is
    // refused.
    EXPECT_FALSE(passwordMatches(shipped, "NOT" DUEKEEP_INITIAL_PASSWORD));
    const std::string cheap = hashPassword("DUEKEEP");
    EXPECT_NE(cheap.find("$m=8,t=1,"), std::string::npos) << cheap;
    EXPECT_TRUE(passwordMatches(cheap, "duekeep"));
}

TEST(CheckPass, ScreenRunMatchesAndClearsTheScreen) {
    TempDir dir;
    writePasswordFile("HELLO");
    HeadlessSession s;
    enter(s, "hello");
    EXPECT_TRUE(CHECKPASS(kFile));
    for (int r = 0; r < kRows; ++r) EXPECT_EQ(trimmedRow(r), "") << r;
    EXPECT_EQ(s.be().pending(), 0u);
}

// A refused try leaves the plain file alone; only a matched entry replaces it, leaving no trace of
// the old word.
TEST(CheckPass, PlainFileIsRewrittenAsAHashOnceMatched) {
    TempDir dir;
    writePasswordFile("SECRET      ", true);
    {
        HeadlessSession s;
        enter(s, "wrong");
        EXPECT_FALSE(CHECKPASS(kFile));
        EXPECT_EQ(storedPassword(), "SECRET      ");  // a refused try changes nothing
    }
    HeadlessSession s;
    enter(s, "secret");
    ASSERT_TRUE(CHECKPASS(kFile));
    const std::string stored = storedPassword();
    EXPECT_TRUE(isPasswordHash(stored));
    EXPECT_TRUE(passwordMatches(stored, "Secret"));
    EXPECT_EQ(slurp(kFile).find("SECRET"), std::string::npos);
}

// Members are built in declaration order, so the TempDir exists before the body writes the file;
// before keeps its bytes for the unchanged-file checks.
struct ChangeRun {
    TempDir dir;
    HeadlessSession s;
    Probe probe;
    std::string before;
    ChangeRun() {
        writePasswordFile("DUEKEEP");
        before = slurp(kFile);
    }
    // Every test expects false, even after a change is stored, so the tests read the file instead.
    void run() { EXPECT_FALSE(VX7PASSWRD(kFile)); }
};

// Exactly one variable, MCOMPPASS, holding a hash that matches right and no wrong entry, with no
// upper-case copy of right and a final byte of 26.
void expectPassword(const std::string& right, const std::vector<std::string>& wrong) {
    const auto vars = decodeSavedVars(slurp(kFile));
    ASSERT_EQ(vars.size(), 1u);
    EXPECT_EQ(vars[0].name, "MCOMPPASS");
    const std::string stored = vars[0].value.text();
    EXPECT_TRUE(isPasswordHash(stored));
    EXPECT_TRUE(passwordMatches(stored, right)) << right;
    for (const auto& w : wrong) EXPECT_FALSE(passwordMatches(stored, w)) << w;
    const std::string bytes = slurp(kFile);
    EXPECT_EQ(bytes.find(upper(right)), std::string::npos) << "password kept in the clear";
    EXPECT_EQ(bytes.back(), char(26));
}

TEST(PasswordChange, NewPasswordIsStoredAsAHash) {
    ChangeRun c;
    enter(c.s, "duekeep");
    c.s.be().keys({'Y'});
    enter(c.s, "abc");
    enter(c.s, "ABC");
    c.run();
    expectPassword("abc", {"DUEKEEP", "abcd", "ab"});
    EXPECT_EQ(c.s.be().pending(), 0u);
}

// Each case feeds one refused pair, then a good one: the length rule covers either entry, text
// after a blank ("abcd x") counts, and Esc in the first entry followed by "abc" is refused as too
// short.
TEST(PasswordChange, TooShortOrDifferingEntriesAreAskedAgain) {
    struct Case { std::vector<std::string> entries; bool escFirst; const char* message; } cases[] = {
        {{"ab", "ab"}, false, " The password requires a word of 3 letters or more"},
        {{"abc", ""}, false, " The password requires a word of 3 letters or more"},
        {{"", "abc"}, false, " The password requires a word of 3 letters or more"},
        {{"abc"}, true, " The password requires a word of 3 letters or more"},
        {{"abcd", "abce"}, false, " PASSWORD ONE DOES NOT EQUAL PASSWORD TWO"},
        {{"abcd", "abcd x"}, false, " PASSWORD ONE DOES NOT EQUAL PASSWORD TWO"},
    };
    for (const auto& k : cases) {
        ChangeRun c;
        enter(c.s, "DUEKEEP");
        c.s.be().keys({'Y'});
        if (k.escFirst) c.s.be().keys({key::Esc});
        for (const auto& e : k.entries) enter(c.s, e);
        // The shot is taken while the message waits for a key; ' ' ends the pause.
        c.s.be().keys({kProbe, ' '});  // in the pause after the message
        enter(c.s, "xyz");
        enter(c.s, "XYZ");
        c.run();
        ASSERT_EQ(c.probe.shots.size(), 1u);
        EXPECT_EQ(trimRight(c.probe.text(0, 20)), k.message);
        EXPECT_EQ(c.probe.text(0, 12).substr(0, 20), " ENTER NEW PASSWORD:");
        EXPECT_EQ(c.probe.text(0, 13).substr(0, 20), " RE-ENTER PASSWORD :");
        expectPassword("xyz", {"DUEKEEP", "abc", "abcd", "ab"});
    }
}

// Esc at the question leads into the entry just as Yes does; the script then runs out, leaving the
// cursor right of the prompt and the file untouched.
TEST(PasswordChange, EscOrYesAtTheQuestionLeadsToTheEntry) {
    for (int answer : {int(key::Esc), int('Y'), int('y')}) {
        ChangeRun c;
        enter(c.s, "DUEKEEP");
        c.s.be().keys({answer});
        EXPECT_THROW(c.run(), ScriptExhausted);  // waiting in the first new entry
        EXPECT_EQ(trimmedRow(12), " ENTER NEW PASSWORD:");
        EXPECT_EQ(con().row(), 12);
        EXPECT_EQ(con().col(), 21);
        EXPECT_EQ(slurp(kFile), c.before);
    }
}

// The attribute inside " No " differs from the one inside " Yes ", so " No " starts lit; after 'N'
// the question rows are cleared.
TEST(PasswordChange, QuestionScreen) {
    ChangeRun c;
    enter(c.s, "DUEKEEP");
    c.s.be().keys({kProbe, 'N'});
    c.run();
    ASSERT_EQ(c.probe.shots.size(), 1u);
    EXPECT_EQ(c.probe.text(0, 12).substr(2, 38), "Would you like to change the password?");
    EXPECT_EQ(c.probe.text(0, 12).substr(40, 9), " Yes  No ");
    EXPECT_NE(c.probe.attr(0, 12, 46), c.probe.attr(0, 12, 41));  // " No " lit first
    EXPECT_EQ(slurp(kFile), c.before);
    for (int r = 12; r < kRows; ++r) EXPECT_EQ(trimmedRow(r), "") << r;
}

// A wrong, longer or empty current password returns before the question: row 12 stays empty and no
// key is left.
TEST(PasswordChange, WrongCurrentPasswordReturnsAtOnce) {
    for (const char* typed : {"nope", "DUEKEEPS", ""}) {
        ChangeRun c;
        enter(c.s, typed);
        c.run();
        EXPECT_EQ(row(2).substr(28, 21), "PASSWORD MODIFICATION");
        EXPECT_EQ(trimmedRow(12), "");
        EXPECT_EQ(slurp(kFile), c.before);
        EXPECT_EQ(c.s.be().pending(), 0u);
    }
}

TEST(PasswordChange, MissingFile) {
    TempDir dir;
    HeadlessSession s;
    Probe probe;
    s.be().keys({kProbe, ' '});
    EXPECT_FALSE(VX7PASSWRD(kFile));
    ASSERT_EQ(probe.shots.size(), 1u);
    EXPECT_EQ(probe.text(0, 5).substr(1, 16), "File is missing.");  // below the box
    EXPECT_FALSE(fs::exists(kFile));
}

// A valid encoding cut to 50 bytes cannot be decoded; the bytes are kept as they were.
TEST(PasswordChange, DamagedFileIsNamedAndKept) {
    TempDir dir;
    const std::string bad =
        encodeSavedVars({{"MCOMPPASS", Value(hashPassword("DUEKEEP"))}}).substr(0, 50);
    spit(kFile, bad);
    HeadlessSession s;
    Probe probe;
    s.be().keys({kProbe, ' '});
    EXPECT_FALSE(VX7PASSWRD(kFile));
    ASSERT_EQ(probe.shots.size(), 1u);
    EXPECT_NE(probe.text(0, 5).find("DUEKEEPP.DTA"), std::string::npos) << probe.text(0, 5);
    EXPECT_EQ(slurp(kFile), bad);
    EXPECT_EQ(s.be().pending(), 0u);
}

TEST(PasswordChange, PlainFileIsRewrittenAsAHashEvenWithoutAChange) {
    TempDir dir;
    writePasswordFile("SECRET", true);
    HeadlessSession s;
    enter(s, "secret");
    s.be().keys({'N'});
    EXPECT_FALSE(VX7PASSWRD(kFile));
    expectPassword("secret", {"secre", "DUEKEEP"});
}

}  // namespace

// A password file can be planted or edited by anyone who can write the
// directory. A hash that asks for far more work or memory than this program
// ever writes would hold every start for minutes or take gigabytes: such a
// file is damaged, named, and lets nobody in, even with the right password.
TEST(CheckPass, HashCostsBeyondTheBoundsAreDamage) {
    // crypto_pwhash_str returns nonzero on failure; the throw ends the test instead of storing a
    // bad string.
    const auto costly = [](unsigned long long ops, std::size_t mem) {
        char out[crypto_pwhash_STRBYTES];
        const std::string key = "DUEKEEP";
        if (crypto_pwhash_str(out, key.data(), key.size(), ops, mem) != 0) throw std::runtime_error("hash");
        return std::string(out);
    };
    // Replaces the text between "$m=" and the next comma: with the test cost, "$m=8,t=1," becomes
    // "$m=307200,t=1," or "$m=x,t=1,".
    const auto withMemory = [](std::string h, const std::string& m) {
        const auto at = h.find("$m=") + 3;
        return h.replace(at, h.find(',', at) - at, m);
    };
    const struct {
        const char* what;
        std::string stored;
    } cases[] = {
        {"forty passes", costly(40, crypto_pwhash_MEMLIMIT_MIN)},
        {"300 MiB a try", withMemory(hashPassword("DUEKEEP"), "307200")},
        {"no number for the memory", withMemory(hashPassword("DUEKEEP"), "x")},
    };
    // kProbe and ' ' are queued before the password, yet the shot holds the damage message: damage
    // is reported before any entry is read, so the right password cannot help.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        spit(kFile, encodeSavedVars({{"MCOMPPASS", Value(c.stored)}}));
        HeadlessSession s;
        Probe probe;
        s.be().keys({kProbe, ' '});
        enter(s, "DUEKEEP");
        EXPECT_FALSE(CHECKPASS(kFile));
        ASSERT_EQ(probe.shots.size(), 1u);
        EXPECT_NE(probe.text(0, 5).find("DUEKEEPP.DTA: damaged"), std::string::npos) << probe.text(0, 5);
        EXPECT_EQ(slurp(kFile), encodeSavedVars({{"MCOMPPASS", Value(c.stored)}})) << "kept for repair";
    }
}
