// Program setup: the settings fields, the settings file and the subject setup.
#include <gtest/gtest.h>

#include <map>

#include "support/app_fixture.h"
#include "screens/setup.h"
#include "widgets/ui.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

// Gives each test its own directory, started from the distributed data, and a headless session. At
// every kProbe it also records the cursor row and the value of confirm(), so a test can tell which
// field held the cursor when the shot was taken, and that confirm was on there.
struct SetupRun {
    TempDir dir{Start::DistData};
    HeadlessSession s;
    Probe probe;
    std::vector<int> cursorRows;
    std::vector<bool> confirms;
    SetupRun() {
        // Removing the settings file makes each run a first visit unless the test writes
        // BILLSET.DTA itself.
        fs::remove("BILLSET.DTA");
        probe.also = [this] {
            cursorRows.push_back(con().row());
            confirms.push_back(confirm());
        };
    }
    void keys(std::initializer_list<int> k) { s.be().keys(k); }
    void type(const std::string& t) { s.be().type(t); }
};

// Reads BILLSET.DTA into a map keyed by variable name; if a name occurs twice, the later value
// wins. The file must end in byte 26.
std::map<std::string, Value> settingsFile() {
    std::map<std::string, Value> out;
    const std::string bytes = slurp("BILLSET.DTA");
    EXPECT_EQ(bytes.back(), char(26));
    for (const auto& v : decodeSavedVars(bytes)) out[v.name] = v.value;
    return out;
}

// Lists the subjects in SUBJECTS.SRT order with trailing blanks cut off. If the table cannot be
// opened, the list is empty, so a comparison with the expected subjects fails rather than throws.
std::vector<std::string> subjects() {
    bool busy = false;
    auto t = Table::open("SUBJECTS.DKT", false, busy);
    std::vector<std::string> out;
    if (!t) return out;
    t->setIndex("SUBJECTS.SRT");
    for (t->goTop(); !t->eof(); t->skip()) out.push_back(trimRight(t->str("THESUBJECT")));
    return out;
}

TEST(ProgramSetup, FirstVisitWritesTheFourSettings) {
    SetupRun r;
    // The probe is taken on the first field; two Enters pass days and owner, and Esc leaves the
    // subject setup that follows.
    r.keys({kProbe, key::Enter, key::Enter, key::Esc});
    BILLSET();
    ASSERT_EQ(r.probe.shots.size(), 1u);
    EXPECT_EQ(r.probe.text(0, 2).substr(2, 13), "Duekeep Setup");
    EXPECT_EQ(r.probe.text(0, 6).substr(1, 20), "Payment Due Warning:");
    EXPECT_EQ(r.probe.text(0, 6)[22], '4');
    EXPECT_EQ(r.probe.text(0, 6).substr(24, 27), "days before payment is due.");
    EXPECT_EQ(r.probe.text(0, 8).substr(1, 43), "Whose bills are being entered in DUEKEEP!: ");
    EXPECT_EQ(r.probe.text(0, 8).substr(45, 20), std::string(20, ' '));
    EXPECT_EQ(r.cursorRows[0], 6);
    EXPECT_TRUE(r.confirms[0]);

    const auto file = settingsFile();
    ASSERT_EQ(file.size(), 4u);
    // The values are compared in cents, so the default of 4 days reads as 400, and a check-in of 1
    // reads as 100.
    EXPECT_EQ(file.at("MVEDAYS").cents(), 400);
    EXPECT_EQ(file.at("MVEOWNER").text(), std::string(20, ' '));
    EXPECT_EQ(file.at("MVECHECKIN").cents(), 100);
    EXPECT_EQ(file.at("MVECHKBAL").cents(), 10000);
    // Confirm is on only while the setup fields run; BILLSET turns it off again before it returns.
    EXPECT_FALSE(confirm());
    EXPECT_NE(db().area('F'), nullptr);  // the subjects table stays open
}

TEST(ProgramSetup, ZeroDaysIsRefused) {
    SetupRun r;
    // A zero in the days field is refused, so the probe still finds the cursor on row 6; the 7
    // typed next replaces it and is saved as 700.
    r.type("0");
    r.keys({key::Enter, kProbe});
    r.type("7");
    r.keys({key::Enter});
    r.type("JANE");
    r.keys({key::Enter, key::Esc});
    BILLSET();
    ASSERT_EQ(r.probe.shots.size(), 1u);
    EXPECT_EQ(r.cursorRows[0], 6);  // still in the days field
    const auto file = settingsFile();
    EXPECT_EQ(file.at("MVEDAYS").cents(), 700);
    EXPECT_EQ(file.at("MVEOWNER").text(), "JANE" + std::string(16, ' '));
}

TEST(ProgramSetup, ConfirmOnKeepsAFullFieldUntilEnter) {
    SetupRun r;
    r.keys({key::Enter});
    // With confirm on, a full field does not move on by itself: the probe still shows row 8, and
    // only the Enter leads to the subject setup.
    r.type("ABCDEFGHIJKLMNOPQRST");  // twenty: the field is full
    r.keys({kProbe, key::Enter, kProbe, key::Esc});
    BILLSET();
    ASSERT_EQ(r.probe.shots.size(), 2u);
    EXPECT_EQ(r.cursorRows[0], 8);
    EXPECT_EQ(r.probe.text(0, 2).substr(2, 13), "Duekeep Setup");
    EXPECT_EQ(r.probe.text(1, 2).substr(2, 13), "Subject Setup");
    EXPECT_EQ(settingsFile().at("MVEOWNER").text(), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_FALSE(confirm());
}

TEST(ProgramSetup, ExistingSettingsAreShownAndKept) {
    SetupRun r;
    Settings old;
    // 900 cents is 9 whole days, which the screen shows as the single digit '9' at column 22.
    old.warnDays = SavedNumber{900, {}};
    old.owner = "ROBERT              ";
    old.checkIn = SavedNumber{300, {}};
    old.checkBalance = SavedNumber{25000, {}};
    ASSERT_TRUE(saveSettings("BILLSET.DTA", old));
    r.keys({kProbe, key::Enter, key::Enter, key::Esc});
    BILLSET();
    EXPECT_EQ(r.probe.text(0, 6)[22], '9');
    EXPECT_EQ(r.probe.text(0, 8).substr(45, 6), "ROBERT");
    const auto file = settingsFile();
    EXPECT_EQ(file.at("MVEDAYS").cents(), 900);
    EXPECT_EQ(file.at("MVECHECKIN").cents(), 300);
    EXPECT_EQ(file.at("MVECHKBAL").cents(), 25000);
}

// Whatever state the old file is in, the screen shows what can be read of it
// and writes a good file.
TEST(ProgramSetup, DamagedSettingsFileIsReplacedByAGoodOne) {
    // The four cases, traced: cutting four bytes off the end damages only the owner, so the days
    // value of 6 written before it is still read. Garbage, and days of 250, both fall back to the
    // default 4. The empty bytes case makes a directory of that name, so the write fails.
    const std::string full = encodeSavedVars({{"MVEDAYS", Value::whole(6)}, {"MVEOWNER", Value("ROBERT")}});
    struct Case { const char* name; std::string bytes; char days; } cases[] = {
        {"cut inside the owner", full.substr(0, full.size() - 4), '6'},
        {"garbage", std::string(100, '\xEE'), '4'},
        {"days out of range", encodeSavedVars({{"MVEDAYS", Value::whole(250)}}), '4'},
        {"a directory in its place", "", '4'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupRun r;
        if (c.bytes.empty()) {
            fs::create_directory("BILLSET.DTA");
        } else {
            spit("BILLSET.DTA", c.bytes);
        }
        r.keys({kProbe, key::Enter, key::Enter});
        // The write error is a second screen that waits for a key, which is why this case expects
        // two shots.
        if (c.bytes.empty()) r.keys({kProbe, 'x'});  // "could not be written", and a key
        r.keys({key::Esc});
        BILLSET();
        ASSERT_EQ(r.probe.shots.size(), c.bytes.empty() ? 2u : 1u);
        EXPECT_EQ(r.probe.text(0, 6)[22], c.days);
        if (c.bytes.empty()) {
            EXPECT_EQ(r.probe.text(1, 10).substr(1, 28), "BILLSET.DTA could not be wri");
        }
        EXPECT_FALSE(confirm());
        if (c.bytes.empty()) continue;  // nothing can be renamed over a directory
        const auto file = settingsFile();  // intact, or this throws
        EXPECT_EQ(file.size(), 4u);
        // For example, days '6' expects 600 cents.
        EXPECT_EQ(file.at("MVEDAYS").cents(), (c.days - '0') * 100);
    }
}

TEST(ProgramSetup, SubjectsAddedEditedAndShown) {
    SetupRun r;
    r.keys({key::Enter, key::Enter});
    r.keys({'A'});
    r.type("UTILITIES");
    r.keys({key::Enter, kProbe, 'A'});
    r.type("CAR");
    // E edits the subject just added; Ctrl-Y blanks the field, so CAR becomes AUTO and no CAR is
    // left in the table.
    r.keys({key::Enter, 'E', key::CtrlY});
    r.type("AUTO");
    r.keys({key::Enter, kProbe, 'Q'});
    BILLSET();
    ASSERT_EQ(r.probe.shots.size(), 2u);
    EXPECT_EQ(trimRight(r.probe.text(0, 4).substr(2, 40)), "Subject : UTILITIES");
    EXPECT_EQ(trimRight(r.probe.text(1, 4).substr(2, 40)), "Subject : AUTO");
    EXPECT_EQ(r.probe.text(0, 7).substr(1, 34), " FF  REW  Add  Edit  Delete  Quit ");
    // BILLSET leaves area F open on the subjects table, so every area is closed before subjects()
    // opens the table again.
    db().closeAll();
    EXPECT_EQ(subjects(), (std::vector<std::string>{"AUTO", "UTILITIES"}));
}

TEST(ProgramSetup, AddWithEnterLeavesABlankSubjectFirst) {
    SetupRun r;
    r.keys({key::Enter, key::Enter, 'A'});
    r.type("ZOO");
    // The second Add gets only Enter, which stores a blank subject; in index order the blank sorts
    // before ZOO.
    r.keys({key::Enter, 'A', key::Enter, key::Esc});
    BILLSET();
    db().closeAll();
    EXPECT_EQ(subjects(), (std::vector<std::string>{"", "ZOO"}));
}

}  // namespace
