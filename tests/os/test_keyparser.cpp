/*
 * Tests that KeyParser turns raw terminal bytes into key codes: cursor and function keys in their
 * CSI, SS3 and console forms, Alt chords, control bytes, and UTF-8 text mapped to code page 437,
 * with anything it does not know dropped whole. Input may arrive split across reads. The parser
 * holds a partial sequence and reports it through pending(), and a lone Esc is only released once
 * idle() has been told the Esc delay has passed. The code page 437 table is also checked in both
 * directions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cp437.h"
#include "os/keyparser.h"
#include "core/keys.h"

using namespace dk;

namespace {

// Feeds bytes, then lets the Esc delay pass.
std::vector<int> decode(std::string_view bytes) {
    // A fresh parser each call, so no state carries over from one case to the next.
    KeyParser p;
    std::vector<int> out = p.feed(bytes);
    // Idling for the full delay releases a held Esc, or whatever is held after Esc.
    for (int k : p.idle(KeyParser::kEscDelayMs)) out.push_back(k);
    // Nothing may still be held once the delay has passed, so every case ends fully resolved.
    EXPECT_FALSE(p.pending());
    return out;
}

}  // namespace

TEST(KeyParser, SequencesAndBytes) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> keys;
    } cases[] = {
        {"up csi", "\x1b[A", {key::Up}},
        {"down csi", "\x1b[B", {key::Down}},
        {"right csi", "\x1b[C", {key::Right}},
        {"left csi", "\x1b[D", {key::Left}},
        {"up ss3", "\x1bOA", {key::Up}},
        {"left ss3", "\x1bOD", {key::Left}},
        {"home csi H", "\x1b[H", {key::Home}},
        {"home ss3", "\x1bOH", {key::Home}},
        {"home 1~", "\x1b[1~", {key::Home}},
        {"home 7~", "\x1b[7~", {key::Home}},
        {"end csi F", "\x1b[F", {key::End}},
        {"end ss3", "\x1bOF", {key::End}},
        {"end 4~", "\x1b[4~", {key::End}},
        {"end 8~", "\x1b[8~", {key::End}},
        {"pgup", "\x1b[5~", {key::PgUp}},
        {"pgdn", "\x1b[6~", {key::PgDn}},
        {"ins", "\x1b[2~", {key::Ins}},
        {"del", "\x1b[3~", {key::Del}},
        {"f1 ss3", "\x1bOP", {key::F1}},
        {"f1 vt", "\x1b[11~", {key::F1}},
        {"f1 linux", "\x1b[[A", {key::F1}},
        {"f2 ss3", "\x1bOQ", {key::F2}},
        {"f3 vt", "\x1b[13~", {key::F3}},
        {"f4 linux", "\x1b[[D", {key::F4}},
        {"f5 linux", "\x1b[[E", {key::F5}},
        {"f5", "\x1b[15~", {key::F5}},
        {"f6", "\x1b[17~", {key::F6}},
        {"f7", "\x1b[18~", {key::F7}},
        {"f8", "\x1b[19~", {key::F8}},
        {"f9", "\x1b[20~", {key::F9}},
        {"f10", "\x1b[21~", {key::F10}},
        {"ctrl left", "\x1b[1;5D", {key::CtrlLeft}},
        {"backspace 127", "\x7f", {key::Backspace}},
        {"backspace 8", "\x08", {key::Backspace}},
        {"enter cr", "\r", {key::Enter}},
        {"enter lf", "\n", {key::Enter}},
        {"ctrl letters keep their codes", "\x03\x17\x19", {3, 23, 25}},
        {"ctrl z suspends, ctrl left stays", "a\x1a\x1b[1;5D", {'a', KeyParser::kSuspend, key::CtrlLeft}},
        {"alt c", "\x1b" "c", {302}},
        {"alt C", "\x1b" "C", {302}},
        {"alt h", "\x1bh", {291}},
        {"alt a and z", "\x1b" "a\x1bz", {286, 300}},
        {"alt d has no code", "\x1b" "d", {}},
        {"alt o after the delay", "\x1bO", {280}},
        {"alt digit dropped", "\x1b" "1x", {'x'}},
        {"lone esc", "\x1b", {key::Esc}},
        {"esc esc", "\x1b\x1b", {key::Esc, key::Esc}},
        {"esc then arrow", "\x1b\x1b[A", {key::Esc, key::Up}},
        {"text", "Ab 9", {'A', 'b', ' ', '9'}},
        {"utf-8 to code page 437", "caf\xc3\xa9", {'c', 'a', 'f', 0x82}},
        {"utf-8 box and shade", "\xe2\x95\x90\xe2\x96\x91", {205, 176}},
        {"unmappable dropped", "a\xe2\x82\xac" "b", {'a', 'b'}},
        {"glyph of a control byte dropped", "\xe2\x98\xba", {}},
        {"broken utf-8 dropped", "\xc3(x", {'(', 'x'}},
        {"stray continuation dropped", "\x80q", {'q'}},
        {"unknown csi dropped whole", "\x1b[99;3zk", {'k'}},
        {"unknown ss3 dropped", "\x1bOZk", {'k'}},
        {"ss3 with a modifier dropped whole", "\x1bO2Pk", {'k'}},
        {"unknown linux fkey dropped", "\x1b[[Zk", {'k'}},
        {"nul dropped", std::string("\0a", 2), {'a'}},
        {"keys in a row", "\x1b[A\x1b[B\rx", {key::Up, key::Down, key::Enter, 'x'}},
    };
    // The "what" label names the failing case.
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

TEST(KeyParser, SequenceSplitAcrossReads) {
    KeyParser p;
    // A CSI split over three reads yields nothing until its final byte arrives, then exactly one
    // key.
    EXPECT_TRUE(p.feed("\x1b").empty());
    EXPECT_TRUE(p.pending());
    EXPECT_TRUE(p.feed("[1").empty());
    EXPECT_EQ(p.feed("9~"), std::vector<int>{key::F8});
    EXPECT_FALSE(p.pending());

    // Shift-F1 of older xterms, in two reads: nothing of it is typed.
    EXPECT_TRUE(p.feed("\x1bO2").empty());
    EXPECT_EQ(p.feed("Pz"), std::vector<int>{'z'});

    // An incomplete UTF-8 character is held until its last byte completes it.
    EXPECT_TRUE(p.feed("\xe2\x95").empty());
    EXPECT_EQ(p.feed("\x94"), std::vector<int>{201});
}

TEST(KeyParser, EscWaitsForItsDelay) {
    KeyParser p;
    EXPECT_TRUE(p.feed("\x1b").empty());
    // One millisecond short of the delay still leaves the Esc held.
    EXPECT_TRUE(p.idle(KeyParser::kEscDelayMs - 1).empty());
    EXPECT_TRUE(p.pending());
    // A letter within the delay makes it Alt with the letter.
    EXPECT_EQ(p.feed("c"), std::vector<int>{302});

    EXPECT_TRUE(p.feed("\x1b").empty());
    // Idle times add up: half the delay releases nothing, but a second call bringing the total to
    // at least the delay releases the Esc. For a delay of 100, that is 50 and then 51.
    EXPECT_TRUE(p.idle(KeyParser::kEscDelayMs / 2).empty());
    EXPECT_EQ(p.idle(KeyParser::kEscDelayMs / 2 + 1), std::vector<int>{key::Esc});
    EXPECT_FALSE(p.pending());
    // With nothing held, idling for any time yields no keys.
    EXPECT_TRUE(p.idle(1000).empty());
}

TEST(Cp437, TableBothWays) {
    // Byte 0 and byte 255 both show as blanks, so only one of them can come back from its glyph.
    EXPECT_EQ(cp437ToUnicode(0), U' ');
    EXPECT_EQ(cp437ToUnicode(1), U'☺');
    EXPECT_EQ(cp437ToUnicode(127), U'⌂');
    EXPECT_EQ(cp437ToUnicode(176), U'░');
    EXPECT_EQ(cp437ToUnicode(205), U'═');
    EXPECT_EQ(cp437ToUnicode(225), U'ß');
    EXPECT_EQ(cp437ToUnicode(255), U' ');
    // Every byte but the two blanks comes back from its glyph.
    for (int b = 1; b < 255; ++b) EXPECT_EQ(unicodeToCp437(cp437ToUnicode(std::uint8_t(b))), b) << b;
    // No-break space is the glyph that maps back to 255, and a character outside the table gives
    // -1.
    EXPECT_EQ(unicodeToCp437(U'\u00A0'), 255);
    EXPECT_EQ(unicodeToCp437(U'€'), -1);
    EXPECT_EQ(cp437ToUtf8("\xC9\xCD\xBB a"), "╔═╗ a");
    EXPECT_EQ(utf8ToCp437("╔═╗ a€"), "\xC9\xCD\xBB a");
    std::string all;
    for (int b = 128; b < 255; ++b) all.push_back(char(b));
    // Every high byte survives a conversion to UTF-8 and back unchanged.
    EXPECT_EQ(utf8ToCp437(cp437ToUtf8(all)), all);
}
