#include <gtest/gtest.h>

#include <filesystem>

#include "platform/printer.h"
#include "platform_tmp.h"

using namespace dk;
using namespace dk::test;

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
