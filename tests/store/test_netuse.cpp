/*
 * Tests how tables and records are opened against another station's hold. VX7NETUSE opens a file
 * into a lettered area, with one wait after each failed attempt up to a given number of attempts;
 * openShared opens a known table in its own area with its index; VX7NOUSE shows a busy notice;
 * VX7RECLOCK locks the current record or shows a retry-or-quit dialog. A RecordingSession queues
 * keys and counts each wait, an OtherStation holds a file or a record from outside, and several
 * tests compare screen images saved before the call.
 */
#include <cstring>
#include <filesystem>
#include <fstream>

#include "store/netuse.h"
#include "core/keys.h"
#include "support/test_netuse_support.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

// dir is declared before the other members, so it exists before SetUp writes the firms table with
// two records and the subjects table with three.
class DataNetUse : public ::testing::Test {
protected:
    TempDir dir;
    RecordingSession s;
    void SetUp() override {
        makeTable(firmsTable(), {{{"CREDITFIRM", Value("ACME")}}, {{"CREDITFIRM", Value("BETA")}}});
        makeTable(subjectsTable(), subjects({"FOOD", "RENT", "CAR"}));
    }
};

TEST_F(DataNetUse, FreeFileOpensAtOnceWithoutWaitingOrDrawing) {
    con().say(3, 3, "underneath");
    const ScreenImage before = con().saveScreen();
    // One key is queued; it is still pending afterwards, which shows a free open reads no key.
    s.be().keys({'x'});
    Table* t = VX7NETUSE('B', "CARDS.DKT", false, 5);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(db().area('B'), t);
    EXPECT_EQ(db().area('B')->alias(), "CARDS");
    EXPECT_FALSE(db().area('B')->exclusive());
    EXPECT_EQ(s.be().pending(), 1u);
    EXPECT_EQ(s.be().elapsedMs, 0);
    EXPECT_EQ(con().image(), before);
}

// Only a shared open beside a shared holder succeeds; an exclusive hold on either side refuses.
TEST_F(DataNetUse, ConflictingModesAreRefusedAfterFiveAttempts) {
    struct Case {
        bool otherExclusive, wantExclusive, opens;
    } cases[] = {
        {true, false, false},
        {true, true, false},
        {false, true, false},
        {false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "other excl " << c.otherExclusive << ", want excl "
                                        << c.wantExclusive);
        OtherStation other("CARDS.DKT", {.exclusive = c.otherExclusive});
        ASSERT_TRUE(other.ready());
        const ScreenImage before = con().saveScreen();
        const long long t0 = s.be().elapsedMs;
        const int w0 = s.be().waits;
        if (!c.opens)
            for (int i = 0; i < 5; ++i) s.be().keys({key::None});
        EXPECT_EQ(VX7NETUSE('B', "CARDS.DKT", c.wantExclusive, 5) != nullptr, c.opens);
        EXPECT_EQ(db().area('B') != nullptr, c.opens);
        if (c.opens) {
            EXPECT_EQ(s.be().waits, w0);
            EXPECT_EQ(s.be().elapsedMs, t0);
        } else {
            // Five waits of about a second each, and nothing shown.
            EXPECT_EQ(s.be().waits - w0, 5);
            EXPECT_EQ(s.be().pending(), 0u);
            // The bounds allow about a second per wait across the five waits.
            EXPECT_GE(s.be().elapsedMs - t0, 4500);
            EXPECT_LE(s.be().elapsedMs - t0, 5500);
            EXPECT_EQ(con().image(), before);
        }
        // Closing every area lets each case start with area B empty.
        db().closeAll();
    }
}

TEST_F(DataNetUse, EachWaitTakesAtMostOneKey) {
    OtherStation other("CARDS.DKT", {.exclusive = true});
    ASSERT_TRUE(other.ready());
    // Keys typed during the attempts end their waits early and are lost; the
    // ones after the fifth wait stay for the caller.
    s.be().keys({'a', 'b', key::None, 'c', key::None, 'd', 'e'});
    EXPECT_EQ(VX7NETUSE('B', "CARDS.DKT", true, 5), nullptr);
    EXPECT_EQ(s.be().pending(), 2u);
    EXPECT_EQ(con().inkey(0), 'd');
    EXPECT_LT(s.be().elapsedMs, 5000);
}

TEST_F(DataNetUse, OpensOnceTheOtherStationLetsGo) {
    OtherStation other("CARDS.DKT", {.exclusive = true});
    ASSERT_TRUE(other.ready());
    // The holder lets go during the third wait.
    s.be().onWait = [&](int n) {
        if (n == 3) other.release();
    };
    s.be().keys({key::None, key::None, key::None, key::None, key::None});
    Table* t = VX7NETUSE('B', "CARDS.DKT", false, 5);
    EXPECT_EQ(s.be().waits, 3);
    EXPECT_EQ(s.be().pending(), 2u);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->recCount(), 2u);
}

TEST_F(DataNetUse, MissingOrBadFileIsAnErrorNotBusy) {
    {
        std::ofstream bad("BROKEN.DKT", std::ios::binary);
        bad << "this is not a table at all";
    }
    struct Case { const char* file; const char* says; } cases[] = {
        {"NOSUCH.DKT", "NOSUCH.DKT: table file is missing"},
        {"BROKEN.DKT", "BROKEN.DKT: not a dBASE III table"},
    };
    // Each error message is expected one row below the previous one, and only its opening text is
    // compared.
    int row = con().row();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(VX7NETUSE('B', c.file, false, 5), nullptr);
        EXPECT_EQ(s.be().waits, 0);  // no retries: waiting cannot help
        EXPECT_EQ(db().area('B'), nullptr);
        ++row;
        EXPECT_EQ(trimRight(con().rowText(row)).substr(0, std::strlen(c.says)), c.says);
    }
}

TEST_F(DataNetUse, LostOrDamagedIndexFileIsRebuiltOnOpening) {
    // The empty string stands for an index file that is absent; the other bytes make an index file
    // that is present but damaged.
    for (const char* bytes : {"", "DKSRT garbage"}) {
        std::filesystem::remove("SUBJECTS.SRT");
        if (*bytes) std::ofstream("SUBJECTS.SRT", std::ios::binary) << bytes;
        Table* t = openShared(subjectsTable());
        ASSERT_NE(t, nullptr);
        // CAR, FOOD, RENT is sorted order rather than the FOOD, RENT, CAR the rows were written
        // in, so the index is in use.
        EXPECT_EQ(column(*t, "THESUBJECT"), (std::vector<std::string>{"CAR", "FOOD", "RENT"}));
        db().closeAll();
        bool busy = false;
        // Reopening directly and setting the index file shows openShared left a usable index on
        // disk.
        auto again = Table::open("SUBJECTS.DKT", false, busy);
        again->setIndex("SUBJECTS.SRT");  // a sound file now
        EXPECT_EQ(column(*again, "THESUBJECT"), (std::vector<std::string>{"CAR", "FOOD", "RENT"}));
    }
}

TEST_F(DataNetUse, OpenSharedOpensInTheTablesAreaWithItsIndex) {
    Table* t = openShared(subjectsTable());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(db().area('F'), t);
    EXPECT_EQ(&subjectsInUse(), t);
    EXPECT_EQ(column(*t, "THESUBJECT"), (std::vector<std::string>{"CAR", "FOOD", "RENT"}));
}

TEST_F(DataNetUse, OpenSharedFailsWhenBusy) {
    OtherStation other("SUBJECTS.DKT", {.exclusive = true});
    ASSERT_TRUE(other.ready());
    for (int i = 0; i < 5; ++i) s.be().keys({key::None});
    // The five empty entries feed the five failed attempts' waits.
    EXPECT_FALSE(openShared(subjectsTable()));
    EXPECT_EQ(db().area('F'), nullptr);
}

TEST_F(DataNetUse, BusyNoticeShowsLabelAndRestoresScreen) {
    con().say(12, 20, "what was there");
    const ScreenImage before = con().saveScreen();
    std::string shown;
    std::uint8_t corner = 0;
    // The notice is only on screen during the wait, so its label and box corner are captured
    // there.
    s.be().onWait = [&](int) {
        shown = at(12, 12, 23);
        corner = con().charAt(10, 10);
    };
    // The single wait takes 'k'; 'z' stays pending for the caller.
    s.be().keys({'k', 'z'});
    VX7NOUSE("SUBJECT FILE");
    EXPECT_EQ(shown, "Busy File: SUBJECT FILE");
    EXPECT_EQ(corner, 201);
    EXPECT_EQ(s.be().waits, 1);
    EXPECT_EQ(s.be().pending(), 1u);
    EXPECT_EQ(con().image(), before);
}

// ---- Record locks ------------------------------------------------------

class DataRecLock : public DataNetUse {
protected:
    // Record 1 is made current so VX7RECLOCK works on ACME, and the screen is saved after the firm
    // screen is drawn so the comparisons include it.
    void SetUp() override {
        DataNetUse::SetUp();
        firms = openShared(firmsTable());
        ASSERT_NE(firms, nullptr);
        firms->goTop();  // ACME, record 1
        con().say(5, 5, "firm screen");
        before = con().saveScreen();
    }
    ScreenImage before{};
    Table* firms = nullptr;
};

TEST_F(DataRecLock, FreeRecordIsLockedWithNothingDrawn) {
    EXPECT_TRUE(VX7RECLOCK(*firms));
    EXPECT_EQ(con().image(), before);
    EXPECT_EQ(s.be().waits, 0);
    EXPECT_TRUE(firms->put("BALANCE", Value::num(1234)));
    OtherStation other("CARDS.DKT", {.record = 1});
    // Another station failing to take record 1 shows the lock is really held here.
    EXPECT_FALSE(other.ready()) << "the lock is held here";
}

TEST_F(DataRecLock, GivingUpLeavesTheDialogAndNoLock) {
    // Three ways to give up: Q, Esc, or Right to move to QUIT and then Enter.
    struct Case {
        const char* name;
        std::vector<int> keys;
    } cases[] = {
        {"Q", {'Q'}},
        {"Esc", {key::Esc}},
        {"Right Enter", {key::Right, key::Enter}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OtherStation other("CARDS.DKT", {.record = 1});
        ASSERT_TRUE(other.ready());
        con().restoreScreen(before);
        std::string firstMessage;
        s.be().onWait = [&](int n) {
            if (n == 1) firstMessage = con().rowText(24);
        };
        // Resetting the count makes onWait's numbering start at 1 for each case.
        s.be().waits = 0;
        for (int k : c.keys) s.be().keys({k});
        EXPECT_FALSE(VX7RECLOCK(*firms));
        EXPECT_EQ(firstMessage.substr(0, 27), " TRY TO WRITE RECORD AGAIN ");
        EXPECT_EQ(at(12, 12, 7), "BUSY !:");
        EXPECT_EQ(at(12, 19, 8), " RE-TRY ");
        EXPECT_EQ(at(12, 27, 6), " QUIT ");
        EXPECT_EQ(at(12, 34, 6), "TRIES:");
        EXPECT_EQ(con().charAt(10, 10), 218);
        EXPECT_EQ(con().charAt(14, 56), 217);
        // put fails because no lock was taken.
        EXPECT_FALSE(firms->put("BALANCE", Value::num(99)));
        EXPECT_EQ(s.be().pending(), 0u);
    }
}

TEST_F(DataRecLock, QuitMessageShowsWhileQuitIsHighlighted) {
    OtherStation other("CARDS.DKT", {.record = 1});
    ASSERT_TRUE(other.ready());
    std::string msg;
    s.be().onWait = [&](int n) {
        // The second wait comes after Right has moved the highlight onto QUIT.
        if (n == 2) msg = con().rowText(24);
    };
    s.be().keys({key::Right, key::Esc});
    EXPECT_FALSE(VX7RECLOCK(*firms));
    EXPECT_EQ(msg.substr(0, 39), " IGNORE CHANGES - RETURN OF MAIN SCREEN");
}

TEST_F(DataRecLock, RetryCountsThenClearsOnceReleased) {
    // After the lock is taken, Enter and Esc both close the CLEAR dialog with the lock kept.
    for (int lastKey : {int(key::Enter), int(key::Esc)}) {
        SCOPED_TRACE(lastKey);
        OtherStation other("CARDS.DKT", {.record = 1});
        ASSERT_TRUE(other.ready());
        con().restoreScreen(before);
        s.be().waits = 0;
        bool sawTen = false;
        std::string clearText, okText;
        std::uint8_t clearCorner = 0;
        // Runs on each screen update, catching the counter reaching 10 during the failed retry
        // round.
        s.be().onPresent = [&] {
            if (at(12, 34, 6) == "TRIES:" && at(12, 40, 10) == "        10") sawTen = true;
        };
        s.be().onWait = [&](int n) {
            // First RE-TRY meets the held record; the holder lets go before the second.
            if (n == 2) other.release();
            if (n == 3) {
                clearText = at(12, 12, 17);
                okText = at(12, 29, 2);
                clearCorner = con().charAt(10, 34);
            }
        };
        // Enter starts a retry round that fails, 'r' retries after the holder has let go and
        // succeeds, and the last key closes the CLEAR dialog during wait 3.
        s.be().keys({key::Enter, 'r', lastKey});
        EXPECT_TRUE(VX7RECLOCK(*firms));
        s.be().onPresent = nullptr;
        s.be().onWait = nullptr;
        EXPECT_EQ(s.be().waits, 3);
        EXPECT_TRUE(sawTen) << "the counter reached 10 in the failed round";
        EXPECT_EQ(clearText, "CLEAR ! TRY NOW !");
        EXPECT_EQ(okText, "OK");
        EXPECT_EQ(clearCorner, 191);
        EXPECT_EQ(con().image(), before);
        EXPECT_TRUE(firms->put("BALANCE", Value::num(500)));
        // The lock is given back so the next case's OtherStation can take record 1.
        firms->unlock();
    }
}

TEST_F(DataRecLock, RecordOfThisStationIsRelockedAtOnce) {
    // A record this station already holds is relocked with no dialog and no wait.
    ASSERT_TRUE(firms->rlock());
    EXPECT_TRUE(VX7RECLOCK(*firms));
    EXPECT_EQ(s.be().waits, 0);
}

}  // namespace
