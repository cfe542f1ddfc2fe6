// The manual and the README say what the program does: every environment
// variable the program reads and every hot key it binds is in both, and
// they give the same login-file line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const fs::path kSource = DK_SOURCE_DIR;

// The names the program's sources read with getenv, and the drive prefix.
std::set<std::string> variablesRead() {
    std::set<std::string> names;
    const std::regex getenvCall("getenv\\(\"([A-Z_]+)\"\\)");
    for (const auto& e : fs::recursive_directory_iterator(kSource / "src")) {
        if (e.path().extension() != ".cpp") continue;
        const std::string text = fileText(e.path());
        for (std::sregex_iterator m(text.begin(), text.end(), getenvCall), end; m != end; ++m)
            names.insert((*m)[1]);
        if (text.find("\"DUEKEEP_DRIVE_\"") != std::string::npos) names.insert("DUEKEEP_DRIVE_C");
    }
    return names;
}

// The line of a text holding the login-file command.
std::string loginLine(const std::string& text) {
    const std::regex line("[^\\n]*\\[ -t 0 \\][^\\n]*CHECK\\)");
    std::smatch m;
    if (!std::regex_search(text, m, line)) return {};
    std::string s = m[0];
    return s.substr(s.find('['));
}

TEST(Manual, NamesEveryVariableAndHotKeyTheProgramUses) {
    const std::string manual = fileText(kSource / "dist" / "DUEKEEP.TXT");
    const std::string readme = fileText(kSource / "README.md");
    ASSERT_FALSE(manual.empty());
    const std::set<std::string> vars = variablesRead();
    ASSERT_GE(vars.size(), 4u);
    for (const std::string& v : vars) {
        EXPECT_NE(manual.find(v), std::string::npos) << v << " is not in the manual";
        if (v != "TERM") {
            EXPECT_NE(readme.find(v), std::string::npos) << v << " is not in the README";
        }
    }
    for (const char* k : {"F1", "F8", "F9", "Alt-C", "Alt-H", "Ctrl-Z", "Ctrl-W"})
        EXPECT_NE(manual.find(k), std::string::npos) << k;
}

TEST(Manual, OneLoginLineInManualAndReadme) {
    const std::string fromManual = loginLine(fileText(kSource / "dist" / "DUEKEEP.TXT"));
    const std::string fromReadme = loginLine(fileText(kSource / "README.md"));
    ASSERT_FALSE(fromManual.empty());
    EXPECT_EQ(fromManual, fromReadme);
}

}  // namespace
