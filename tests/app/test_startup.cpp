// Start-up: run-mode words, the password gate, the settings file, the
// closing notice.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/app_fixture.h"
#include "support/screen_helpers.h"
#include "widgets/ui.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

TEST(StartupWords, PrefixInKeywordOrder) {
    struct Case { const char* word; RunMode mode; } cases[] = {
        {"READ", RunMode::Read},       {"read", RunMode::Read},       {"READER", RunMode::Read},
        {"ReadMe", RunMode::Read},     {"RE", RunMode::Normal},       {"HELP", RunMode::Normal},
        {"MODIFY", RunMode::Modify},   {"modifyit", RunMode::Modify}, {"MOD", RunMode::Normal},
        {"INSTALL", RunMode::Install}, {"installer", RunMode::Install},
        {"INDEX", RunMode::Index},     {"indexes", RunMode::Index},   {"IND", RunMode::Normal},
        {"CHECK", RunMode::Check},     {"check", RunMode::Check},     {"CHECKUP", RunMode::Check},
        {"CHEC", RunMode::Normal},     {"", RunMode::Normal},         {" READ", RunMode::Normal},
        {"XREAD", RunMode::Normal},
    };
    for (const auto& c : cases) EXPECT_EQ(runModeOf(c.word), c.mode) << '"' << c.word << '"';
}

TEST(Startup, PasswordScreenComesFirst) {
    for (const std::optional<std::string>& word :
         {std::optional<std::string>(), std::optional<std::string>("RE"),
          std::optional<std::string>("help"), std::optional<std::string>("checkup")}) {
        TempDir dir;
        writePasswordFile("DUEKEEP");
        HeadlessSession s;
        // The masked entry waits with an empty script: the screen is as it asks.
        EXPECT_THROW(runDuekeep(word), ScriptExhausted);
        EXPECT_EQ(row(2).substr(34, 8), "PASSWORD");
        EXPECT_EQ(trimmedRow(5), " PLEASE ENTER YOUR PASSWORD:");
        EXPECT_EQ(con().charAt(1, 0), 218);  // single box over rows 1 to 3
        EXPECT_EQ(con().charAt(3, 78), 217);
        const bool beeped = !s.be().tones.empty() && s.be().tones.front() == Tone{100, 2};
        EXPECT_EQ(beeped, !word.has_value()) << word.value_or("(none)");
        EXPECT_LE(s.be().tones.size(), 1u);
    }
}

TEST(Startup, WrongPasswordOrEscEndsWithBadPassword) {
    struct Case { const char* typed; bool esc; } cases[] = {
        {"WRONG", false}, {"DUEKEEPX", false}, {"DUEKEE", false}, {"", false}, {"DUEKEEP", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writePasswordFile("DUEKEEP");
        const std::string before = slurp("DUEKEEPP.DTA");
        HeadlessSession s;
        s.be().type(c.typed);
        s.be().keys({c.esc ? key::Esc : key::Enter});
        EXPECT_EQ(runDuekeep("RE"), kExitFailed) << c.typed;
        EXPECT_EQ(trimmedRow(0), "") << c.typed;
        EXPECT_EQ(trimmedRow(1), "Bad Password") << c.typed;
        for (int r = 2; r < kRows; ++r) EXPECT_EQ(trimmedRow(r), "") << r;
        EXPECT_EQ(con().attrAt(1, 0), 0x07);
        EXPECT_EQ(con().attrAt(20, 60), 0x07);
        EXPECT_EQ(slurp("DUEKEEPP.DTA"), before);
        EXPECT_EQ(db().area('F'), nullptr);  // closing clean-up ran
        EXPECT_EQ(s.be().pending(), 0u);
    }
}

// A missing password file is said below the box (its frame stays whole),
// and the last words say so too: no password was asked, so none was bad.
TEST(Startup, MissingPasswordFile) {
    {
        TempDir dir;
        HeadlessSession s;
        EXPECT_THROW(runDuekeep("RE"), ScriptExhausted);  // waits in the pause
        EXPECT_EQ(row(5).substr(0, 26), " Password file is missing.");
        EXPECT_EQ(row(6).substr(0, 28), "Press any key to continue...");
        EXPECT_EQ(row(1).substr(0, 3), "\xDA\xC4\xC4");
    }
    TempDir dir;
    HeadlessSession s;
    s.be().keys({' '});
    EXPECT_EQ(runDuekeep("RE"), kExitFailed);
    EXPECT_EQ(trimmedRow(1), "Password file is missing.");
    EXPECT_FALSE(fs::exists("DUEKEEPP.DTA"));
}

// A password file that is not intact lets nobody in, whatever is typed: it
// is named on the screen, in the last words too, and kept for repair. An
// empty file, or one without a password, is named like any other.
TEST(Startup, DamagedPasswordFileLetsNobodyIn) {
    const std::string good = encodeSavedVars({{"MCOMPPASS", Value(hashPassword("DUEKEEP"))}});
    std::string noLength = good;
    noLength[16] = noLength[17] = 0;
    struct Case { const char* name; std::string bytes; const char* why; } cases[] = {
        {"cut short", good.substr(0, 40), "the value of MCOMPPASS runs past the end of the file"},
        {"garbage", std::string(64, '\xff'), "no variable name at byte 0"},
        {"text of no length", noLength, "the text of MCOMPPASS has no length"},
        {"no password in it", "\x1A", "no password in it"},
        {"empty", "", "no password in it"},
        {"seven bytes", good.substr(0, 7), "no password in it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        spit("DUEKEEPP.DTA", c.bytes);
        HeadlessSession s;
        Probe probe;
        s.be().keys({kProbe, 'x'});  // in the pause under the message
        s.be().type("DUEKEEP");
        s.be().keys({key::Enter});
        EXPECT_EQ(runDuekeep("RE"), kExitFailed);
        const std::string named = std::string("DUEKEEPP.DTA: damaged (") + c.why + ")";
        EXPECT_EQ(trimmedRow(1), named);
        ASSERT_EQ(probe.shots.size(), 1u);
        EXPECT_EQ(trimRight(probe.text(0, 5)), " " + named);
        EXPECT_EQ(probe.text(0, 6).substr(0, 28), "Press any key to continue...");
        EXPECT_EQ(slurp("DUEKEEPP.DTA"), c.bytes);
        db().closeAll();
    }
}

// The normal start up to the main menu, probed there, then Esc.
struct MenuVisit {
    Probe probe;
    bool subjectsOpen = false;
    bool confirmMode = true;
    MenuVisit() {
        probe.also = [this] {
            subjectsOpen = db().area('F') != nullptr;
            confirmMode = confirm();
        };
    }
};

TEST(Startup, WithoutSettingsFileTheMenuComesSilently) {
    TempDir dir(Start::DistData);
    fs::remove("BILLSET.DTA");
    writePasswordFile("DUEKEEP");
    HeadlessSession s;
    MenuVisit visit;
    s.be().type("duekeep");
    s.be().keys({key::Enter, kProbe, key::Esc});
    runDuekeep("");
    ASSERT_EQ(visit.probe.shots.size(), 1u);
    EXPECT_TRUE(visit.subjectsOpen);
    EXPECT_FALSE(visit.confirmMode);
    EXPECT_EQ(visit.probe.text(0, 7).substr(35, 9), "Main Menu");
    EXPECT_EQ(trimRight(visit.probe.text(0, 24)),
              "                     These are the firms that you owe money to.");
    for (int r = 0; r < kRows; ++r)
        EXPECT_EQ(visit.probe.text(0, r).find("BILLSET"), std::string::npos) << r;
    EXPECT_FALSE(fs::exists("BILLSET.DTA"));
}

// A settings file holding a variable that is no setting is refused, and
// said once at start, before the menu; the file stays for Setup to replace.
TEST(Startup, SettingsFileWithAStrangerIsSaidOnce) {
    TempDir dir(Start::DistData);
    writePasswordFile("DUEKEEP");
    const std::string odd = encodeSavedVars({{"MVEDAYS", Value::whole(7)}, {"MVEDAZE", Value::whole(7)}});
    spit("BILLSET.DTA", odd);
    HeadlessSession s;
    MenuVisit visit;
    s.be().type("DUEKEEP");
    s.be().keys({key::Enter, kProbe, 'x', kProbe, key::Esc});
    runDuekeep("HELP");
    ASSERT_EQ(visit.probe.shots.size(), 2u);
    EXPECT_NE(visit.probe.text(0, 0).find("MVEDAZE is not a setting"), std::string::npos) << visit.probe.text(0, 0);
    EXPECT_EQ(visit.probe.text(1, 7).substr(35, 9), "Main Menu");
    EXPECT_EQ(slurp("BILLSET.DTA"), odd);
}

// A settings file damaged after its first record still starts the program
// with what can be read of it.
TEST(Startup, DamagedSettingsFileGivesWhatCanBeRead) {
    TempDir dir(Start::DistData);
    writePasswordFile("DUEKEEP");
    const std::string bad = encodeSavedVars({{"MVEDAYS", Value::whole(7)}, {"MVEOWNER", Value("ANN")}});
    spit("BILLSET.DTA", bad.substr(0, bad.size() - 3));
    HeadlessSession s;
    MenuVisit visit;
    s.be().type("DUEKEEP");
    s.be().keys({key::Enter, kProbe, key::Esc});
    runDuekeep("HELP");
    ASSERT_EQ(visit.probe.shots.size(), 1u);
    EXPECT_EQ(visit.probe.text(0, 7).substr(35, 9), "Main Menu");
    for (int r = 0; r < kRows; ++r)
        EXPECT_EQ(visit.probe.text(0, r).find("BILLSET"), std::string::npos) << r;
    EXPECT_EQ(slurp("BILLSET.DTA"), bad.substr(0, bad.size() - 3));
}

TEST(Startup, LeavingTheMenuPrintsTheClosingNotice) {
    TempDir dir(Start::DistData);
    writePasswordFile("DUEKEEP");
    HeadlessSession s;
    s.be().type("DUEKEEP");
    s.be().keys({key::Enter, key::Esc});
    EXPECT_EQ(runDuekeep(std::nullopt), kExitOk);
    EXPECT_EQ(trimmedRow(0), "");
    EXPECT_EQ(trimmedRow(1), "DUEKEEP! v1.99s");
    EXPECT_EQ(trimmedRow(2), "");
    EXPECT_EQ(trimmedRow(3), "Please type: DUEKEEP READ    to read DOCUMENTATION");
    for (int r = 4; r < kRows; ++r) EXPECT_EQ(trimmedRow(r), "") << r;
    EXPECT_EQ(con().attrAt(1, 0), 0x07);
    EXPECT_EQ(con().attrAt(24, 79), 0x07);
    EXPECT_EQ(db().area('F'), nullptr);
    EXPECT_EQ(s.be().pending(), 0u);
}

// A missing subjects table is met like a busy one: the file is named, the
// busy notice and its two keys, and the program ends in order.
TEST(Startup, MissingSubjectsTableGetsTheBusyNoticeNotAnAbort) {
    TempDir dir(Start::DistData);
    writePasswordFile("DUEKEEP");
    fs::remove("SUBJECTS.DKT");
    RecordingSession s;
    std::string notice;
    s.be().onWait = [&](int) {
        if (notice.empty() && row(12).substr(12, 10) == "Busy File:") notice = row(12).substr(12, 23);
    };
    s.be().type("DUEKEEP");
    s.be().keys({key::Enter, 'x', 'y'});
    runDuekeep(std::nullopt);  // no exception: an orderly end
    EXPECT_EQ(notice, "Busy File: SUBJECT FILE");
    bool named = false;
    for (int r = 0; r < 10; ++r) named = named || row(r).find("SUBJECTS.DKT: table file is missing") != std::string::npos;
    EXPECT_TRUE(named);
    EXPECT_EQ(s.be().pending(), 0u);
    EXPECT_FALSE(fs::exists("SUBJECTS.DKT"));  // nothing is made in its place
}

TEST(Startup, IndexWordCleansThenShowsTheMenu) {
    TempDir dir(Start::DistData);
    writePasswordFile("DUEKEEP");
    fs::remove("MYDATE.SRT");  // written afresh by the clean-up
    HeadlessSession s;
    Probe probe;
    s.be().type("DUEKEEP");
    s.be().keys({key::Enter, kProbe, key::Esc});
    runDuekeep("index");
    ASSERT_EQ(probe.shots.size(), 1u);
    EXPECT_EQ(probe.text(0, 7).substr(35, 9), "Main Menu");
    EXPECT_TRUE(fs::exists("MYDATE.SRT"));
    EXPECT_EQ(trimmedRow(1), "DUEKEEP! v1.99s");
}

TEST(Startup, ReadAndModifyNeverAskThePassword) {
    {
        TempDir dir;
        spit("DUEKEEP.TXT", "The manual.\r\n");
        HeadlessSession s;
        s.be().keys({key::Esc, key::Esc});  // the file list, then the viewer
        EXPECT_EQ(runDuekeep("reader"), kExitOk);
        EXPECT_EQ(row(1).substr(0, 21), " Reading: DUEKEEP.TXT");
        EXPECT_EQ(s.be().pending(), 0u);
    }
    TempDir dir;
    HeadlessSession s;
    s.be().keys({key::Enter});  // empty file name
    EXPECT_EQ(runDuekeep("MODIFY"), kExitFailed);
    bool notFound = false;
    for (int r = 0; r < kRows; ++r) notFound = notFound || trimmedRow(r) == "File not found:";
    EXPECT_TRUE(notFound);
    for (int r = 0; r < kRows; ++r) EXPECT_EQ(row(r).find("PASSWORD"), std::string::npos);
}

}  // namespace
