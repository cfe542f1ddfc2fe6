// Saved-variables files: exact bytes, loading rules, damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>

#include "store/saved_vars.h"
#include "support/test_dbf_support.h"

using namespace dk::testsupport;

using namespace dk;

namespace {

// A 32-byte header as the layout gives it.
std::string hdr(const std::string& name, unsigned char type, unsigned char b16, unsigned char b17) {
    std::string h(32, '\0');
    std::memcpy(h.data(), name.data(), name.size());
    h[11] = char(type);
    h[16] = char(b16);
    h[17] = char(b17);
    return h;
}

std::string dbl(double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    std::string s;
    for (int i = 0; i < 8; ++i) s += char((bits >> (8 * i)) & 0xFF);
    return s;
}

class SavedVarsTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(SavedVarsTest, PasswordFileOfTwelveCharactersIs46Bytes) {
    const std::string bytes = encodeSavedVars({{"mcomppass", Value("SECRETSECRET")}});
    const std::string want = hdr("MCOMPPASS", 0xC3, 13, 0) + "SECRETSECRET" + std::string(1, '\0') + "\x1A";
    EXPECT_EQ(bytes.size(), 46u);
    EXPECT_EQ(bytes, want);
}

TEST_F(SavedVarsTest, ValuesEncodeToTheirExactBytes) {
    struct Case { SavedVar var; std::string bytes; } cases[] = {
        {{"MVEOWNER", Value(std::string(20, ' '))}, hdr("MVEOWNER", 0xC3, 21, 0) + std::string(20, ' ') + '\0'},
        {{"MVEDAYS", Value::whole(4)}, hdr("MVEDAYS", 0xCE, 10, 0) + dbl(4.0)},
        {{"MVECHKBAL", Value::whole(100)}, hdr("MVECHKBAL", 0xCE, 10, 0) + dbl(100.0)},
        {{"MONEY", Value::num(1234)}, hdr("MONEY", 0xCE, 10, 2) + dbl(12.34)},
        {{"NEG", Value::num(-5)}, hdr("NEG", 0xCE, 10, 2) + dbl(-0.05)},
        {{"EMPTY", Value(std::string())}, hdr("EMPTY", 0xC3, 1, 0) + '\0'},
        {{"WHEN", Value(Date::fromYmd(2000, 1, 1))}, hdr("WHEN", 0xC4, 1, 0) + dbl(2451545.0)},
        {{"FLAG", Value(true)}, hdr("FLAG", 0xCC, 1, 0) + '\x01'},
        {{"OFF", Value(false)}, hdr("OFF", 0xCC, 1, 0) + '\x00'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeSavedVars({c.var}), c.bytes + "\x1A") << c.var.name;
        const auto back = decodeSavedVars(c.bytes + "\x1A");
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].name, c.var.name);
        EXPECT_EQ(back[0].value, c.var.value) << c.var.name;
    }
    // A long text keeps its length in two bytes.
    const std::string big(300, 'x');
    const std::string e = encodeSavedVars({{"BIG", Value(big)}});
    EXPECT_EQ(std::uint8_t(e[16]), 301 % 256);
    EXPECT_EQ(std::uint8_t(e[17]), 1);
    EXPECT_EQ(decodeSavedVars(e)[0].value, Value(big));
}

TEST_F(SavedVarsTest, MoneyComesBackExactToTheCent) {
    for (Money m : {Money(1), Money(10), Money(29), Money(1234), Money(-5050), Money(9999999999),
                    Money(123456789012), Money(999999999999999), Money(-1000000000000000)}) {
        const auto back = decodeSavedVars(encodeSavedVars({{"M", Value::num(m)}}));
        EXPECT_EQ(back[0].value.cents(), m);
    }
    // A number written by another program with binary noise still lands on the cent.
    EXPECT_EQ(decodeSavedVars(hdr("X", 0xCE, 10, 2) + dbl(0.1 + 0.2) + "\x1A")[0].value, Value::num(30));
}

TEST_F(SavedVarsTest, LoadingFollowsTheLayoutRules) {
    // Only the closing byte: nothing.
    EXPECT_TRUE(decodeSavedVars("\x1A").empty());
    EXPECT_TRUE(decodeSavedVars("").empty());
    // An unknown type is a variable with no value and no value bytes; the
    // next record follows straight on. The top bit of the type is ignored.
    const std::string bytes = hdr("ODD", 0xD8, 99, 99) + hdr("NEXT", 'C', 3, 0) + "ab" + '\0' +
                              hdr("lower", 0xC3, 2, 0) + "z" + '\0' + "\x1A" + "junk";
    const auto v = decodeSavedVars(bytes);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].name, "ODD");
    EXPECT_TRUE(v[0].value.isNil());
    EXPECT_EQ(v[1].value, Value("ab"));
    EXPECT_EQ(v[2].name, "LOWER");
    // Reserved bytes are ignored.
    std::string reserved = hdr("R", 0xCC, 1, 0) + '\x01' + "\x1A";
    std::memset(reserved.data() + 12, 0x55, 4);
    std::memset(reserved.data() + 18, 0x77, 14);
    EXPECT_EQ(decodeSavedVars(reserved)[0].value, Value(true));
    // A variable with no value survives a save and load as one.
    EXPECT_TRUE(decodeSavedVars(encodeSavedVars({{"NIL", Value()}}))[0].value.isNil());
}

TEST_F(SavedVarsTest, DamagedBytesAreRefused) {
    const std::string good = encodeSavedVars({{"MCOMPPASS", Value("SECRETSECRET")}});
    const std::string cases[] = {
        good.substr(0, 40),                                       // text cut short
        hdr("N", 0xCE, 10, 0) + dbl(1).substr(0, 5),               // number cut short
        hdr("L", 0xCC, 1, 0),                                      // logical with no byte
        hdr("BAD NAME", 0xC3, 1, 0) + '\0',                        // not a name
        hdr("", 0xC3, 1, 0) + '\0',                                // no name
        std::string(11, 'A') + hdr("X", 0xC3, 1, 0).substr(11) + '\0',  // name not ended
        hdr("Z", 0xC3, 0, 0) + "\x1A",                             // text without its length
        hdr("N", 0xCE, 10, 0) + dbl(std::nan("")),                // not a number
    };
    for (const auto& c : cases) EXPECT_THROW(decodeSavedVars(c), std::runtime_error) << c.size();
}

// Settings go to disk under their names, in the order the file has always
// had; each comes back typed, and an empty one stays out of the file.
TEST_F(SavedVarsTest, SettingsTravelUnderTheirNamesAndComeBackTyped) {
    Settings in;
    in.warnDays = SavedNumber{400, {}};
    in.owner = std::string(20, ' ');
    in.checkIn = SavedNumber{100, {}};
    in.checkBalance = SavedNumber{10000, {}};
    ASSERT_TRUE(saveSettings("BILLSET.DTA", in));
    EXPECT_EQ(slurp("BILLSET.DTA"), encodeSavedVars({{"MVECHECKIN", Value::whole(1)},
                                                     {"MVECHKBAL", Value::whole(100)},
                                                     {"MVEDAYS", Value::whole(4)},
                                                     {"MVEOWNER", Value(std::string(20, ' '))}}));
    const Settings out = loadSettings("BILLSET.DTA");
    EXPECT_EQ(out.days(), 4);
    EXPECT_EQ(out.ownerName(), std::string(20, ' '));
    ASSERT_TRUE(out.checkBalance);
    EXPECT_EQ(out.checkBalance->cents, 10000);
    EXPECT_FALSE(std::filesystem::exists("BILLSET.DTA.tmp" + std::to_string(::getpid())));

    ASSERT_TRUE(saveSettings("BILLSET.DTA", Settings{.owner = "ANN"}));
    EXPECT_EQ(slurp("BILLSET.DTA"), encodeSavedVars({{"MVEOWNER", Value("ANN")}}));
    const Settings ownerOnly = loadSettings("BILLSET.DTA");
    EXPECT_FALSE(ownerOnly.warnDays);
    EXPECT_EQ(ownerOnly.days(), 0);
}

// A name that is no setting (a misspelling, a file of another kind) is an
// error naming it, never a setting silently read as 0; a setting of the
// wrong type is empty; names compare without regard to case.
TEST_F(SavedVarsTest, SettingsRefuseAStrangerAndTakeOnlyTheirOwnTypes) {
    spit("BILLSET.DTA", encodeSavedVars({{"MVEDAYS", Value::whole(4)}, {"MVEDAZE", Value::whole(5)}}));
    try {
        loadSettings("BILLSET.DTA");
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("BILLSET.DTA: MVEDAZE is not a setting"), std::string::npos) << e.what();
    }
    spit("DUEKEEPP.DTA", encodeSavedVars({{"MVEOWNER", Value("pw")}}));
    EXPECT_THROW(loadPassword("DUEKEEPP.DTA"), std::runtime_error);
    spit("BILLSET.DTA", encodeSavedVars({{"MCOMPPASS", Value("pw")}}));
    EXPECT_THROW(loadSettings("BILLSET.DTA"), std::runtime_error);

    spit("BILLSET.DTA", encodeSavedVars({{"mvedays", Value("four")}, {"MVEOWNER", Value::whole(3)}}));
    const Settings s = loadSettings("BILLSET.DTA");
    EXPECT_FALSE(s.warnDays);
    EXPECT_FALSE(s.owner);
    spit("BILLSET.DTA", encodeSavedVars({{"mvedays", Value::num(750)}}));
    EXPECT_EQ(loadSettings("BILLSET.DTA").days(), 7);  // whole days, as a number of days reads
}

// Files other programs or a crash left: the loading rule takes what it can
// (records while 32 bytes remain), and says where the bytes leave the layout.
TEST_F(SavedVarsTest, DamagedFilesGiveWhatTheLoadingRuleReads) {
    const std::string days = hdr("MVEDAYS", 0xCE, 3, 0) + dbl(7);
    const std::string owner = hdr("MVEOWNER", 0xC3, 4, 0) + "ANN" + '\0';
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> names;  // variables read, in order
        const char* damage;              // part of the damage said; "" for none
    } cases[] = {
        {"intact", days + owner + "\x1A", {"MVEDAYS", "MVEOWNER"}, ""},
        {"cut inside the last value", days + owner.substr(0, 34), {"MVEDAYS"}, "MVEOWNER runs past the end"},
        {"cut inside a header", days + owner.substr(0, 20), {"MVEDAYS"}, ""},
        {"type byte one off", days + hdr("MVEOWNER", 0, 0xC3, 4) + "ANN" + '\0' + "\x1A", {"MVEDAYS", "MVEOWNER"}, ""},
        {"garbage tail", days + "\x1A" + std::string(40, '\xEE'), {"MVEDAYS"}, "no variable name"},
        {"text of no length", hdr("MVEOWNER", 0xC3, 0, 0) + days + "\x1A", {"MVEOWNER", "MVEDAYS"}, "no length"},
        {"date past 12/31/9999", hdr("WHEN", 0xC4, 1, 0) + dbl(5373485) + owner, {"WHEN", "MVEOWNER"}, "out of range"},
        {"number not a number", hdr("MVEDAYS", 0xCE, 10, 0) + dbl(std::nan("")) + owner, {"MVEDAYS", "MVEOWNER"}, "out of range"},
        // Past 1e13 a double no longer holds every cent: written back it would come back another number.
        {"number past whole cents", hdr("RATE", 0xCE, 6, 1) + dbl(-41255400998277.516) + owner, {"RATE", "MVEOWNER"}, "out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SavedVarsRead r = readSavedVars(c.bytes);
        std::vector<std::string> names;
        for (const auto& v : r.vars) names.push_back(v.name);
        EXPECT_EQ(names, c.names);
        if (*c.damage) {
            EXPECT_NE(r.damage.find(c.damage), std::string::npos) << r.damage;
            EXPECT_THROW(decodeSavedVars(c.bytes), std::runtime_error);
        }
        // Whatever was read can be written back and reads the same.
        const auto again = decodeSavedVars(encodeSavedVars(r.vars));
        ASSERT_EQ(again.size(), r.vars.size());
        for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].value, r.vars[i].value);
    }
    // Loading a damaged settings file gives what was read.
    spit("BILLSET.DTA", days + owner.substr(0, 34));
    const Settings cut = loadSettings("BILLSET.DTA");
    EXPECT_EQ(cut.days(), 7);
    EXPECT_FALSE(cut.owner);
    // A value that is not one loads as a setting left empty.
    spit("BILLSET.DTA", hdr("MVEDAYS", 0xCE, 10, 0) + dbl(std::nan("")) + "\x1A");
    EXPECT_FALSE(loadSettings("BILLSET.DTA").warnDays);
}

TEST_F(SavedVarsTest, ThePasswordFileMustBeIntact) {
    const std::string good = encodeSavedVars({{"MCOMPPASS", Value("after")}});
    spit("DUEKEEPP.DTA", good);
    EXPECT_EQ(loadPassword("DUEKEEPP.DTA"), "after");
    spit("DUEKEEPP.DTA", good.substr(0, good.size() - 3));  // the value cut short
    try {
        loadPassword("DUEKEEPP.DTA");
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("DUEKEEPP.DTA"), std::string::npos) << e.what();
    }
    EXPECT_THROW(loadSettings("NOSUCH.DTA"), std::runtime_error);
    EXPECT_THROW(loadPassword("NOSUCH.DTA"), std::runtime_error);
    // A FIFO planted under the name is refused, not waited on for ever.
    ASSERT_EQ(::mkfifo("FIFO.DTA", 0600), 0);
    EXPECT_THROW(loadSettings("FIFO.DTA"), std::runtime_error);
}

TEST_F(SavedVarsTest, NumbersKeepTheirWidthAndDecimals) {
    const std::string bytes = hdr("MVEDAYS", 0xCE, 3, 0) + dbl(7) + hdr("MVECHKBAL", 0xCE, 6, 1) + dbl(2.5) +
                              hdr("MVECHECKIN", 0xCE, 10, 0) + dbl(1234) + "\x1A";
    spit("IN.DTA", bytes);
    Settings s = loadSettings("IN.DTA");
    ASSERT_TRUE(s.warnDays);
    s.warnDays->cents = 500;                    // a new value keeps the setting's layout
    s.owner = "ANN";
    s.checkIn = SavedNumber{250, {}};           // never loaded: the writer's own layout
    ASSERT_TRUE(saveSettings("OUT.DTA", s));
    const std::string out = slurp("OUT.DTA");
    std::map<std::string, std::pair<int, int>> layouts;
    for (const SavedVar& v : decodeSavedVars(out))
        if (v.value.isNum()) layouts[v.name] = {v.width, v.decimals};
    const std::map<std::string, std::pair<int, int>> want = {
        {"MVECHECKIN", {10, 2}}, {"MVECHKBAL", {6, 1}}, {"MVEDAYS", {3, 0}}};
    EXPECT_EQ(layouts, want);
    EXPECT_EQ(loadSettings("OUT.DTA").days(), 5);
}

TEST_F(SavedVarsTest, SaveThatCannotWriteReportsFalseAndKeepsTheOldFile) {
    EXPECT_FALSE(savePassword("no/such/dir/DUEKEEPP.DTA", "new"));
    EXPECT_FALSE(saveSettings("no/such/dir/BILLSET.DTA", Settings{.owner = "ANN"}));
    const std::string old = encodeSavedVars({{"MCOMPPASS", Value("old")}});
    ::mkdir("ro", 0755);
    spit("ro/DUEKEEPP.DTA", old);
    ::chmod("ro", 0555);
    if (::geteuid() != 0) {  // root writes anywhere
        EXPECT_FALSE(savePassword("ro/DUEKEEPP.DTA", "new"));
        EXPECT_EQ(slurp("ro/DUEKEEPP.DTA"), old);
    }
    ::chmod("ro", 0755);
    EXPECT_TRUE(savePassword("ro/DUEKEEPP.DTA", "new"));
    EXPECT_EQ(slurp("ro/DUEKEEPP.DTA"), encodeSavedVars({{"MCOMPPASS", Value("new")}}));
}

}  // namespace
