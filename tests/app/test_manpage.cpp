// The manual page stays true: every option it names is one the program
// takes and --help lists, --help lists every option the program takes, and
// it names every run-mode word and environment variable the program knows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "support/temp_dir.h"
#include "support/tmux_driver.h"

namespace fs = std::filesystem;

namespace {

using namespace dk::testsupport;

const fs::path kSource = DK_SOURCE_DIR;

std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The page as words: roff's escaped minus signs made plain.
std::string manText() {
    std::string s = fileText(kSource / "dist" / "duekeep.1");
    for (std::size_t at; (at = s.find("\\-")) != std::string::npos;) s.replace(at, 2, "-");
    return s;
}

std::set<std::string> longOptions(const std::string& text) {
    std::set<std::string> out;
    const std::regex opt("(^|[^-a-zA-Z])--([a-z][a-z-]*[a-z])");
    for (std::sregex_iterator m(text.begin(), text.end(), opt), end; m != end; ++m) out.insert((*m)[2]);
    return out;
}

TEST(ManPage, OptionsAgreeWithHelpAndTheProgram) {
    const std::string man = manText();
    ASSERT_FALSE(man.empty());
    // --help as the built program prints it.
    const std::string help = commandOutput(shellQuote((distDir() / "duekeep").string()) + " --help");
    ASSERT_FALSE(help.empty());
    const std::vector<std::string> names = dk::optionNames();
    const std::set<std::string> known(names.begin(), names.end());
    EXPECT_EQ(longOptions(help), known) << "--help lists every option, and only those";
    EXPECT_EQ(longOptions(man), known) << "the page names every option, and only those";
    EXPECT_NE(help.find("-h, --help"), std::string::npos);
    EXPECT_NE(man.find(".BR -h \", \" --help"), std::string::npos);
    // Each option heads a paragraph of OPTIONS.
    const std::size_t from = man.find(".SH OPTIONS"), to = man.find(".SH ENVIRONMENT");
    ASSERT_LT(from, to);
    const std::set<std::string> described = longOptions(man.substr(from, to - from));
    EXPECT_EQ(described, known);
}

TEST(ManPage, NamesEveryRunModeWordAndVariable) {
    const std::string man = manText();
    for (const char* word : {"READ", "MODIFY", "INSTALL", "INDEX", "CHECK"})
        EXPECT_NE(man.find(".B " + std::string(word) + "\n"), std::string::npos) << word;
    for (const char* var : {"DUEKEEP_DATA", "DUEKEEP_DRIVE_C", "DUEKEEP_PRINTER", "DUEKEEP_PRINTER_ENCODING",
                            "NO_COLOR", "TERM", "LANG"})
        EXPECT_NE(man.find(var), std::string::npos) << var;
    for (const char* section : {".SH SYNOPSIS", ".SH OPTIONS", ".SH ENVIRONMENT", ".SH FILES", ".SH EXIT STATUS",
                                ".SH EXAMPLES"})
        EXPECT_NE(man.find(section), std::string::npos) << section;
}

// man itself reads the page without a warning.
TEST(ManPage, ManFormatsItWithoutWarnings) {
    if (!haveCommand("man")) GTEST_SKIP() << "man is not installed";
    const std::string page = shellQuote((kSource / "dist" / "duekeep.1").string());
    const std::string warnings = commandOutput("MANWIDTH=80 man --warnings -l " + page + " 2>&1 >/dev/null");
    EXPECT_EQ(warnings, "");
    EXPECT_NE(commandOutput("MANWIDTH=80 man -l " + page + " 2>/dev/null").find("duekeep - a personal bill tracker"),
              std::string::npos);
}

}  // namespace
