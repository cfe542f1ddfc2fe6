/*
 * Tests pickList, which shows items in a window of four rows and twelve columns and scrolls it as
 * the highlight moves. It returns the chosen item's 1-based number, or 0 for Esc. Each test queues
 * keys on a HeadlessSession and reads the window's rows back through shown().
 */
#include <gtest/gtest.h>

#include <ostream>

#include "console/headless.h"
#include "core/keys.h"
#include "widgets/ui.h"

namespace dk {
namespace {

// The viewer's list: rows 5..8, columns 2..13.
constexpr int kTop = 5, kLeft = 2, kBottom = 8, kRight = 13;

// FILE1.TXT to FILE10.TXT: ten items, so the four-row window must scroll.
std::vector<std::string> tenFiles() {
    std::vector<std::string> v;
    for (int i = 1; i <= 10; ++i) v.push_back("FILE" + std::to_string(i) + ".TXT");
    return v;
}

// The twelve columns kLeft..kRight of a screen row.
std::string shown(int row) { return con().rowText(row).substr(kLeft, kRight - kLeft + 1); }

struct PickCase {
    const char* name;
    std::vector<int> keys;
    int expected;
    int firstShown;  // 1-based item on the top row when the list ends
};
// Shown by name where a test lists its parameter.
void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }

class PickListKeys : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickListKeys, MovesScrollsAndChooses) {
    const PickCase& c = GetParam();
    HeadlessSession s;
    for (int k : c.keys) s.be().keys({k});
    const auto items = tenFiles();
    EXPECT_EQ(pickList(kTop, kLeft, kBottom, kRight, items), c.expected);
    EXPECT_EQ(s.be().pending(), 0u);
    // The window rows must show items firstShown to firstShown + 3, each padded to the window
    // width.
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(shown(kTop + r), padRight(items[std::size_t(c.firstShown - 1 + r)], 12)) << r;
}

using namespace key;
// Down past the bottom scrolls by one, so five Downs reach item 6 with 3..6 shown. The first PgDn
// goes to the window's last row and later ones move a page of four, stopping at 10. End then two
// PgUps ends on 3, with 3 on the top row.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickListKeys,
    ::testing::Values(PickCase{"EnterFirst", {Enter}, 1, 1},
                      PickCase{"DownWithinWindow", {Down, Down, Enter}, 3, 1},
                      PickCase{"DownScrollsByOne", {Down, Down, Down, Down, Down, Enter}, 6, 3},
                      PickCase{"UpAtTopStays", {Up, Enter}, 1, 1},
                      PickCase{"DownAtEndStays", {End, Down, Enter}, 10, 7},
                      PickCase{"UpScrollsBack", {End, Up, Up, Up, Up, Enter}, 6, 6},
                      PickCase{"PgDnToWindowBottom", {PgDn, Enter}, 4, 1},
                      PickCase{"PgDnTwicePages", {PgDn, PgDn, Enter}, 8, 5},
                      PickCase{"PgDnToTheEnd", {PgDn, PgDn, PgDn, PgDn, Enter}, 10, 7},
                      PickCase{"PgUpBack", {End, PgUp, PgUp, Enter}, 3, 3},
                      PickCase{"HomeAfterEnd", {End, Home, Enter}, 1, 1},
                      PickCase{"EscIsZero", {Down, Esc}, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PickList, EmptyListAnswersZeroWithoutWaiting) {
    HeadlessSession s;
    EXPECT_EQ(pickList(kTop, kLeft, kBottom, kRight, {}), 0);
}

TEST(PickList, LetterJumpsToTheNextItemWithIt) {
    HeadlessSession s;
    // Letters match either case and jump to the next item after the current one that starts with
    // that letter, wrapping past the end. Each call starts again on item 1, and a letter that
    // matches nothing leaves the highlight where it is.
    const std::vector<std::string> items = {"ALPHA.TXT", "beta.txt", "CHARLIE.TXT", "BRAVO.TXT", "DELTA.TXT"};
    s.be().keys({'b', Enter});
    EXPECT_EQ(pickList(kTop, kLeft, kBottom, kRight, items), 2);
    s.be().keys({'B', 'b', Enter});
    EXPECT_EQ(pickList(kTop, kLeft, kBottom, kRight, items), 4);
    s.be().keys({'b', 'b', 'b', Enter});  // wraps round to the first B
    EXPECT_EQ(pickList(kTop, kLeft, kBottom, kRight, items), 2);
    s.be().keys({'d', 'z', Enter});  // no Z: stays on DELTA, which scrolled into view
    EXPECT_EQ(pickList(kTop, kLeft, kBottom, kRight, items), 5);
    // DELTA is item 5 and sits on the bottom row, so the window scrolled by one to show 2..5.
    EXPECT_EQ(shown(kBottom), padRight("DELTA.TXT", 12));
}

TEST(PickList, HighlightTruncationAndBlankRows) {
    HeadlessSession s;
    Console& c = con();
    c.setColor("W+/B,B/W");
    // Thirteen # reach one column past kRight, making truncation, blanked rows and untouched cells
    // visible.
    for (int r = kTop; r <= kBottom; ++r) c.say(r, kLeft, "#############");
    const std::vector<std::string> items = {"A-NAME-LONGER-THAN-THE-LIST", "SECOND"};
    std::vector<std::uint8_t> attrs;
    c.bindHotKey(key::F2, [&] {
        for (int r = kTop; r <= kBottom; ++r) attrs.push_back(c.attrAt(r, kLeft + 3));
    });
    s.be().keys({Down, F2, Enter});
    EXPECT_EQ(pickList(kTop, kLeft, kBottom, kRight, items), 2);
    EXPECT_EQ(shown(kTop), "A-NAME-LONGE");
    EXPECT_EQ(shown(kTop + 1), "SECOND      ");
    EXPECT_EQ(shown(kTop + 2), std::string(12, ' '));
    EXPECT_EQ(shown(kTop + 3), std::string(12, ' '));
    EXPECT_EQ(c.rowText(kTop).substr(kRight + 1, 1), "#");  // nothing written past the right edge
    ASSERT_EQ(attrs.size(), 4u);
    EXPECT_EQ(attrs[0], c.standardAttr());
    EXPECT_EQ(attrs[1], c.enhancedAttr());
    EXPECT_EQ(attrs[2], c.standardAttr());
}

TEST(PickList, HotKeysRunInsideTheList) {
    HeadlessSession s;
    int runs = 0;
    con().bindHotKey(key::AltC, [&] { ++runs; });
    // AltC runs twice without moving or choosing, so Down and Enter still give item 2.
    s.be().keys({AltC, Down, AltC, Enter});
    EXPECT_EQ(pickList(kTop, kLeft, kBottom, kRight, tenFiles()), 2);
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace dk
