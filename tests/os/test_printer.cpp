#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "core/cp437.h"
#include "os/printer.h"
#include "support/platform_tmp.h"

using namespace dk;
using namespace dk::testsupport;

TEST(Printer, PositionedStream) {
    TempDir tmp;
    EnvVar env("DUEKEEP_PRINTER", tmp.file("lpt1.out"));
    Printer& p = Printer::instance();
    ASSERT_TRUE(p.ready());
    ASSERT_TRUE(p.begin());
    EXPECT_TRUE(p.active());
    p.say(2, 5, "AB");     // two rows down, five blanks
    p.say(2, 10, "CD");    // further right on the same row
    EXPECT_EQ(p.prow(), 2);
    EXPECT_EQ(p.pcol(), 12);
    p.say(3, 2, "E");
    p.say(3, 0, "F\xCD");  // to the left: CR then from column 0
    p.say(1, 1, "G");      // a row above: a new sheet first
    EXPECT_EQ(p.prow(), 1);
    EXPECT_EQ(p.pcol(), 2);
    p.eject();
    EXPECT_EQ(p.prow(), 0);
    EXPECT_EQ(p.pcol(), 0);
    ASSERT_TRUE(p.end());
    EXPECT_FALSE(p.active());
    const std::string expected =
        "\r\n\r\n     AB   CD"
        "\r\n  E"
        "\rF\xCD"
        "\f\r\r\n G"
        "\f\r";
    EXPECT_EQ(p.lastRun(), expected);
    EXPECT_EQ(slurp(tmp.file("lpt1.out")), expected);  // code page 437 bytes as they are

    // A second run is appended, as a printer would print it after the first.
    ASSERT_TRUE(p.begin());
    p.say(0, 3, "x");
    ASSERT_TRUE(p.end());
    EXPECT_EQ(slurp(tmp.file("lpt1.out")), expected + "   x");
}

// A printed line never passes column 80: a spooler or printer would wrap it
// into a line of its own.
TEST(Printer, NoLineWiderThanThePage) {
    TempDir tmp;
    EnvVar env("DUEKEEP_PRINTER", tmp.file("lpt1.out"));
    Printer& p = Printer::instance();
    ASSERT_TRUE(p.begin());
    const std::string ref34 = "Credit Card - 12345678901234567890";
    p.say(0, 2, "Date Paid     :  06/10/1994");
    p.say(0, 40, "Pay method/#: " + ref34);     // 88 columns as placed: moves left
    p.say(1, 2, "Status        :  PAID" + std::string(40, ' '));  // trailing blanks not sent
    p.say(1, 70, "   ");                          // only blanks: nothing sent
    p.say(2, 0, std::string(100, 'x'));           // longer than a line: cut
    p.say(3, 10, "left");
    p.say(3, 60, std::string(30, 'y'));          // would overlap "left" if moved all the way
    ASSERT_TRUE(p.end());
    const std::string run = p.lastRun();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= run.size();) {
        std::size_t e = run.find("\r\n", at);
        lines.push_back(run.substr(at, e == std::string::npos ? std::string::npos : e - at));
        if (e == std::string::npos) break;
        at = e + 2;
    }
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& l : lines) EXPECT_LE(l.size(), 80u) << l;
    EXPECT_EQ(lines[0].substr(0, 29), "  Date Paid     :  06/10/1994");
    EXPECT_EQ(lines[0].substr(80 - 48), "Pay method/#: " + ref34);
    EXPECT_EQ(lines[1], "  Status        :  PAID");
    EXPECT_EQ(lines[2], std::string(80, 'x'));
    EXPECT_EQ(lines[3], std::string(10, ' ') + "left" + std::string(36, ' ') + std::string(30, 'y'));
}

// Code page 437 bytes by default (what a printer device takes); UTF-8 when
// the user asks for it, for a file read on a modern system.
TEST(Printer, FileEncodingIsTheUsersChoice) {
    struct Case {
        const char* encoding;
        std::string expected;
    } cases[] = {
        {nullptr, "Zo\x89 M\x81ller \xCD"},
        {"CP437", "Zo\x89 M\x81ller \xCD"},
        {"UTF-8", "Zo\xC3\xAB M\xC3\xBCller \xE2\x95\x90"},
        {"utf8", "Zo\xC3\xAB M\xC3\xBCller \xE2\x95\x90"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        EnvVar env("DUEKEEP_PRINTER", tmp.file("out.prn"));
        std::optional<EnvVar> enc;
        if (c.encoding) enc.emplace("DUEKEEP_PRINTER_ENCODING", c.encoding);
        Printer& p = Printer::instance();
        ASSERT_TRUE(p.begin());
        p.say(0, 0, "Zo\x89 M\x81ller \xCD");
        p.eject();
        ASSERT_TRUE(p.end());
        EXPECT_EQ(slurp(tmp.file("out.prn")), c.expected + "\f\r") << (c.encoding ? c.encoding : "(default)");
    }
}

// Table text is anyone's: escape sequences in it (a window title, a screen
// clear, a bell, an 8-bit CSI) must not reach the printer file raw, where
// `cat` would run them. Each control byte shows as one visible character,
// so the columns stay where they were.
TEST(Printer, ControlBytesInTextNeverReachTheFile) {
    static const char raw[] = "A\x1B]2;owned\x07" "B\x1B[2J\x9B" "31mC\x7F\x00" "D\r\n\f";
    const std::string hostile(raw, sizeof raw - 1);
    for (const char* encoding : {"CP437", "UTF-8"}) {
        SCOPED_TRACE(encoding);
        TempDir tmp;
        EnvVar env("DUEKEEP_PRINTER", tmp.file("out.prn"));
        EnvVar enc("DUEKEEP_PRINTER_ENCODING", encoding);
        Printer& p = Printer::instance();
        ASSERT_TRUE(p.begin());
        p.say(0, 0, hostile);
        p.say(1, 0, "next");
        ASSERT_TRUE(p.end());
        const std::string out = slurp(tmp.file("out.prn"));
        const std::string firstLine = out.substr(0, out.find("\r\n"));
        for (unsigned char c : firstLine) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "byte " << int(c) << " in " << out;
        EXPECT_NE(firstLine.find("]2;owned"), std::string::npos) << out;
        EXPECT_EQ(out.substr(firstLine.size()), "\r\nnext") << "the stream's own line ends stay";
        if (std::string(encoding) == "UTF-8") {
            EXPECT_TRUE(isUtf8(out));
            EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos) << "no C1 CSI";
        }
    }
}

TEST(Printer, ReadyTestCreatesNothing) {
    TempDir tmp;
    EnvVar env("DUEKEEP_PRINTER", tmp.file("new.prn"));
    EXPECT_TRUE(Printer::instance().ready());
    EXPECT_FALSE(std::filesystem::exists(tmp.file("new.prn")));
}

TEST(Printer, NotReadySendsNothing) {
    TempDir tmp;
    std::filesystem::create_directory(tmp.file("adir"));
    for (std::string dest : {tmp.file("missing/dir/lpt1.out"), tmp.file("adir")}) {
        EnvVar env("DUEKEEP_PRINTER", dest);
        Printer& p = Printer::instance();
        EXPECT_FALSE(p.ready()) << dest;
        EXPECT_FALSE(p.begin()) << dest;
        EXPECT_FALSE(p.active());
        p.say(1, 1, "lost");
        p.eject();
        EXPECT_EQ(p.prow(), 0);
        EXPECT_FALSE(p.end());
    }
    EXPECT_FALSE(std::filesystem::exists(tmp.file("missing")));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.file("adir")));
}

namespace {

// A stand-in spooler on PATH: lpstat answers for one default destination in
// the given state, lp appends every job it gets to jobs.out with an end mark.
struct FakeSpooler {
    TempDir tmp;
    EnvVar noFile{"DUEKEEP_PRINTER", ""};
    std::optional<EnvVar> path;
    FakeSpooler(const std::string& accepting, const std::string& enabled) {
        write("lpstat",
              "case \"$1\" in\n"
              "-d) echo 'system default destination: dkq';;\n"
              "-a) echo 'dkq " + accepting + " requests since Mon 01 Jan 2024';;\n"
              "-p) echo 'printer dkq " + enabled + " since Mon 01 Jan 2024 -';;\n"
              "*) exit 1;;\n"
              "esac\n");
        write("lp", "cat >> '" + tmp.file("jobs.out") + "'; echo '<end>' >> '" + tmp.file("jobs.out") + "'\n");
        path.emplace("PATH", tmp.file("bin") + ":" + std::getenv("PATH"));
    }
    void write(const std::string& name, const std::string& body) {
        std::filesystem::create_directories(tmp.file("bin"));
        const std::string f = tmp.file("bin/" + name);
        std::ofstream(f) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(f, std::filesystem::perms::owner_all);
    }
    std::string jobs() { return slurp(tmp.file("jobs.out")); }
};

}  // namespace

TEST(Printer, SpoolerGetsOneUtf8JobARun) {
    FakeSpooler s("accepting", "is idle.  enabled");
    Printer& p = Printer::instance();
    ASSERT_TRUE(p.ready());
    ASSERT_TRUE(p.begin());
    p.say(1, 2, "Caf\x82");
    p.eject();
    ASSERT_TRUE(p.end());
    EXPECT_EQ(s.jobs(), "\r\n  Caf\xC3\xA9\f\r<end>\n");
}

TEST(Printer, StoppedOrRejectingSpoolerIsNotReady) {
    const std::pair<const char*, const char*> states[] = {
        {"not accepting", "is idle.  enabled"}, {"accepting", "disabled"}};
    for (const auto& [accepting, enabled] : states) {
        FakeSpooler s(accepting, enabled);
        Printer& p = Printer::instance();
        EXPECT_FALSE(p.ready()) << accepting << " / " << enabled;
        EXPECT_FALSE(p.begin());
        p.say(1, 1, "lost");
        EXPECT_FALSE(p.end());
        EXPECT_EQ(s.jobs(), "");
    }
}
