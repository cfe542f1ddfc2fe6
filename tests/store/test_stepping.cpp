/*
 * Tests stepping through the subjects table in index order and deleting from it, with the tones
 * and screen that go with each. The DataStepping fixture rebuilds SUBJECTS.DKT and its index for
 * each case, opens it shared and clears the recorded tones, so each case sees only its own. The
 * helpers move by walking the index, read the current subject, and reopen the file separately to
 * show what reached the disk. DataDelete adds a saved screen that each delete must leave
 * unchanged. It also adds an onWait hook that copies the dialog text while queued keys are being
 * consumed.
 */
#include "store/netuse.h"
#include "store/stepping.h"
#include "core/keys.h"
#include "support/test_netuse_support.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

class DataStepping : public ::testing::Test {
protected:
    TempDir dir;
    RecordingSession s;

    // Subjects in physical order; the index shows them alphabetically.
    void useSubjects(std::initializer_list<const char*> names, std::vector<std::uint32_t> deleted = {}) {
        // Every table is closed before its files are removed, so the previous case's open table
        // cannot keep the old file in use.
        db().closeAll();
        std::filesystem::remove("SUBJECTS.DKT");
        std::filesystem::remove("SUBJECTS.SRT");
        makeTable(subjectsTable(), subjects(names), deleted);
        ASSERT_TRUE(openShared(subjectsTable()));
        s.be().tones.clear();
    }
    static void goTo(const std::string& name) {
        Table& t = subjectsInUse();
        // Walks in index order from the top. A name that is never found leaves the table at eof,
        // which is how "" reaches the end of an empty or all-deleted table.
        for (t.goTop(); !t.eof() && trimRight(t.str("THESUBJECT")) != name; t.skip(1)) {
        }
    }
    static std::string shown() { return trimRight(subjectsInUse().str("THESUBJECT")); }
    // The table as a second open of the file sees it.
    static std::vector<std::string> onDisk() {
        bool busy = false;
        // This is a second, non-exclusive open with the same index, so it lists only what the file
        // itself holds, in index order.
        auto t = Table::open("SUBJECTS.DKT", false, busy);
        t->setIndex("SUBJECTS.SRT");
        return column(*t, "THESUBJECT");
    }
};

TEST_F(DataStepping, ForwardAndBackWrapWithTheirTones) {
    enum Op { Next, Prev };
    struct Case {
        std::initializer_list<const char*> names;
        std::vector<std::uint32_t> deleted;
        const char* start;  // "" = first record (or the end of an empty table)
        Op op;
        bool wrapped;
        const char* after;
        std::vector<Tone> tones;
    } cases[] = {
        {{}, {}, "", Next, true, "", {{40, 5}}},
        {{}, {}, "", Prev, true, "", {{100, 5}}},
        {{"ONLY"}, {}, "ONLY", Next, true, "ONLY", {{40, 5}}},
        {{"ONLY"}, {}, "ONLY", Prev, true, "ONLY", {{100, 5}}},
        {{"C", "A", "B"}, {}, "A", Next, false, "B", {}},
        {{"C", "A", "B"}, {}, "C", Next, true, "A", {{40, 5}}},
        {{"C", "A", "B"}, {}, "C", Prev, false, "B", {}},
        {{"C", "A", "B"}, {}, "A", Prev, true, "C", {{100, 5}}},
        {{"A", "B", "C"}, {2}, "A", Next, false, "C", {}},
        {{"A", "B", "C"}, {2}, "C", Prev, false, "A", {}},
        {{"A", "B", "C"}, {3}, "B", Next, true, "A", {{40, 5}}},
        {{"A", "B", "C"}, {1}, "B", Prev, true, "C", {{100, 5}}},
        {{"A", "B"}, {1, 2}, "", Next, true, "", {{40, 5}}},
    };
    // Example: for names A, B, C with record 3 (C) deleted, Next from B finds no later live
    // record. It wraps to A, returns true and sounds {40, 5}.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from '" << c.start << "' " << (c.op == Next ? "FF" : "REW"));
        useSubjects(c.names, c.deleted);
        goTo(c.start);
        // Both calls return true only when the step wrapped past an end of the index.
        const bool wrapped = c.op == Next ? VX7VIEW(subjectsInUse()) : VX7BACKUP(subjectsInUse());
        EXPECT_EQ(wrapped, c.wrapped);
        EXPECT_EQ(shown(), c.after);
        EXPECT_EQ(s.be().tones, c.tones);
    }
}

// The other open appends C between B and D. The step from B must land on C without wrapping, not
// skip to D.
TEST_F(DataStepping, StepsSeeRecordsAddedByAnotherOpen) {
    useSubjects({"B", "D"});
    goTo("B");
    {
        bool busy = false;
        auto other = Table::open("SUBJECTS.DKT", false, busy);
        ASSERT_TRUE(other);
        other->setIndex("SUBJECTS.SRT");
        ASSERT_TRUE(other->append());
        other->put("THESUBJECT", Value("C"));
        other->unlock();
    }
    EXPECT_FALSE(VX7VIEW(subjectsInUse()));
    EXPECT_EQ(shown(), "C");
}

class DataDelete : public DataStepping {
protected:
    void SetUp() override {
        useSubjects({"C", "A", "B"});
        con().say(3, 17, "subject screen");
        // This image is what every delete, whatever the answer, must leave on screen.
        before = con().saveScreen();
    }
    ScreenImage before{};
    std::string firstBox, okBox;
    void watch() {
        // The first wait captures the question box. Every wait overwrites okBox, so it ends
        // holding the last prompt.
        s.be().onWait = [this](int n) {
            if (n == 1)
                firstBox = at(10, 29, 6) + "|" + at(12, 30, 5) + "|" + at(14, 30, 5) + "|" +
                           std::to_string(con().charAt(10, 25));
            okBox = at(10, 12, 14) + "|" + at(10, 28, 4);
        };
    }
};

TEST_F(DataDelete, AnswersDecideTheMarkAndTheScreenMovesOnEitherWay) {
    struct Case {
        const char* name;
        std::vector<int> keys;  // answer to the question; Enter then confirms OK
        bool deletes;
    } cases[] = {
        {"Y", {'Y'}, true},
        {"Enter", {key::Enter}, true},
        {"N", {'n'}, false},
        {"Esc", {key::Esc}, false},
        {"Down Enter", {key::Down, key::Enter}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useSubjects({"C", "A", "B"});
        con().restoreScreen(before);
        goTo("B");
        watch();
        // All keys are queued before the call: the answer first, then the Enter that confirms the
        // OK box.
        for (int k : c.keys) s.be().keys({k});
        s.be().keys({key::Enter});
        EXPECT_TRUE(VX7DELETE(subjectsInUse()));
        EXPECT_EQ(firstBox, "DELETE| Yes | No  |201");
        EXPECT_EQ(okBox, c.deletes ? "RECORD DELETED| OK " : "NOT DELETED\xB0\xB0\xB0| OK ");
        EXPECT_EQ(shown(), "C");
        EXPECT_TRUE(s.be().tones.empty());
        EXPECT_EQ(con().image(), before);
        // Zero pending keys shows that the delete consumed every queued key, no more and no fewer.
        EXPECT_EQ(s.be().pending(), 0u);
        const std::vector<std::string> all{"A", "B", "C"}, without{"A", "C"};
        EXPECT_EQ(onDisk(), c.deletes ? without : all);
        EXPECT_EQ(column(subjectsInUse(), "THESUBJECT"), c.deletes ? without : all);
    }
}

TEST_F(DataDelete, LastRecordInOrderShowsTheFirstWithTone) {
    goTo("C");
    s.be().keys({'Y', key::Enter});
    EXPECT_TRUE(VX7DELETE(subjectsInUse()));
    EXPECT_EQ(shown(), "A");
    EXPECT_EQ(s.be().tones, (std::vector<Tone>{{40, 5}}));
    EXPECT_EQ(onDisk(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(DataDelete, OnlyRecordLeavesBlankValues) {
    useSubjects({"ONLY"});
    s.be().keys({'Y', key::Enter});
    EXPECT_TRUE(VX7DELETE(subjectsInUse()));
    EXPECT_TRUE(subjectsInUse().eof());
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(s.be().tones, (std::vector<Tone>{{40, 5}}));
    EXPECT_TRUE(onDisk().empty());
}

TEST_F(DataDelete, RecordHeldElsewhereStaysWhenTheUserQuits) {
    // The table is built as C, A, B, so A is physical record 2, the one the other station locks.
    goTo("A");  // physical record 2
    OtherStation other("SUBJECTS.DKT", {.record = 2});
    ASSERT_TRUE(other.ready());
    std::string atOk;
    s.be().onWait = [&](int n) {
        // The third wait is the OK prompt that follows quitting the busy dialog with Q.
        if (n == 3) atOk = at(12, 12, 7) + "|" + at(10, 28, 4);
    };
    s.be().keys({'Y', 'Q', key::Enter});
    EXPECT_TRUE(VX7DELETE(subjectsInUse()));
    // The busy dialog stays drawn under the OK prompt.
    EXPECT_EQ(atOk, "BUSY !:| OK ");
    EXPECT_EQ(shown(), "B");
    EXPECT_EQ(con().image(), before);
    other.release();
    // Once the lock is released, all three subjects are still on disk, because the quit left the
    // record unmarked.
    EXPECT_EQ(onDisk(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(DataDelete, DeletedRecordIsUnlockedAfterwards) {
    goTo("A");
    s.be().keys({'Y', key::Enter});
    EXPECT_TRUE(VX7DELETE(subjectsInUse()));
    // Another station can lock the record the deletion passed through.
    OtherStation other("SUBJECTS.DKT", {.record = 2});
    EXPECT_TRUE(other.ready());
}

}  // namespace
