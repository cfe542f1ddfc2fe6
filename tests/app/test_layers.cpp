// The source folders are layers: a file includes only headers of its own
// folder and of the folders below it. The headless backend serves tests,
// benchmarks and tools; the program itself never includes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"

using namespace dk::testsupport;

namespace {

// Lowest first.
const std::vector<std::string> kLayers = {"core",    "os",    "dbf",     "console",
                                          "widgets", "store", "screens", "app"};

int layerOf(const std::string& folder) {
    const auto it = std::find(kLayers.begin(), kLayers.end(), folder);
    return it == kLayers.end() ? -1 : int(it - kLayers.begin());
}

// "file:line: what is wrong" for every include under src that breaks the
// layering: a quoted include that names no layer folder, one of a folder
// above the includer's, and the headless backend anywhere but its own file.
std::vector<std::string> layeringFaults(const fs::path& src) {
    static const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]*)")re");
    std::vector<std::string> faults;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        if (!e.is_regular_file()) continue;
        const fs::path rel = fs::relative(e.path(), src);
        const std::string folder = rel.begin()->string();
        const int own = layerOf(folder);
        std::ifstream in(e.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            std::smatch m;
            if (!std::regex_search(line, m, quoted)) continue;
            const std::string target = m[1];
            const std::string where = rel.string() + ":" + std::to_string(n) + ": ";
            const auto slash = target.find('/');
            const int theirs = slash == std::string::npos ? -1 : layerOf(target.substr(0, slash));
            if (own < 0)
                faults.push_back(where + "file outside the layer folders");
            else if (theirs < 0)
                faults.push_back(where + "\"" + target + "\" names no layer folder");
            else if (theirs > own)
                faults.push_back(where + folder + " includes " + target + " from a layer above");
            else if (target == "console/headless.h" && rel != fs::path("console/headless.cpp"))
                faults.push_back(where + "the program includes the tests' headless backend");
        }
    }
    std::sort(faults.begin(), faults.end());
    return faults;
}

TEST(Layers, NoIncludeRunsUpward) {
    const auto faults = layeringFaults(fs::path(DK_SOURCE_DIR) / "src");
    for (const std::string& f : faults) ADD_FAILURE() << f;
}

// The check on a planted tree: each kind of fault is caught, a downward or
// sideways include is not.
TEST(Layers, CheckFindsEachKindOfFault) {
    TempDir dir;
    const auto put = [](const std::string& file, const std::string& text) { spit(file, text); };
    put("src/core/value.h", "#pragma once\n#include <string>\n");
    put("src/core/dates.cpp", "#include \"core/value.h\"\n#include \"widgets/calendar.h\"\n");
    put("src/store/tables.cpp", "#include \"dbf/table.h\"\n#include \"store/tables.h\"\n");
    put("src/store/cleanup.cpp", "#include \"app/program.h\"\n");
    put("src/console/console.cpp", "#include \"console/headless.h\"\n");
    put("src/console/headless.cpp", "#include \"console/headless.h\"\n");
    put("src/widgets/menu.cpp", "  #  include \"menu.h\"\n");
    put("src/extra/odd.cpp", "#include \"core/value.h\"\n");
    const std::vector<std::string> expected = {
        "console/console.cpp:1: the program includes the tests' headless backend",
        "core/dates.cpp:2: core includes widgets/calendar.h from a layer above",
        "extra/odd.cpp:1: file outside the layer folders",
        "store/cleanup.cpp:1: store includes app/program.h from a layer above",
        "widgets/menu.cpp:1: \"menu.h\" names no layer folder",
    };
    EXPECT_EQ(layeringFaults(dir.path() / "src"), expected);
}

// A header of the folder, in name order.
std::string firstHeader(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(DK_SOURCE_DIR) / "src" / folder))
        if (e.path().extension() == ".h") names.push_back(folder + "/" + e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : names.front();
}

// Whether the preprocessor finds header through the folder's include root,
// as the build compiles that folder.
bool foundFrom(const std::string& folder, const std::string& header) {
    spit("probe.cpp", "#include \"" + header + "\"\n");
    const fs::path root = fs::path(DK_BINARY_DIR) / "layers" / folder;
    const std::string cmd = std::string(DK_CXX_COMPILER) + " -std=c++20 -E -o /dev/null -I '" + root.string() +
                            "' probe.cpp >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// The build itself refuses an upward include: each folder's include root
// holds its own folder and those below, and nothing from above; the
// compiler, given the engine's root, finds a screen header no more.
TEST(Layers, BuildFindsNoHeaderFromAbove) {
    for (std::size_t i = 0; i < kLayers.size(); ++i) {
        const fs::path root = fs::path(DK_BINARY_DIR) / "layers" / kLayers[i];
        for (std::size_t j = 0; j < kLayers.size(); ++j)
            EXPECT_EQ(fs::exists(root / firstHeader(kLayers[j])), j <= i) << root << " and " << kLayers[j];
    }
    TempDir dir;
    EXPECT_TRUE(foundFrom("dbf", "core/value.h"));
    EXPECT_FALSE(foundFrom("dbf", firstHeader("screens")));
}

// The map names every header, as `folder/name.h`, so a newcomer finds each.
TEST(Layers, TheMapNamesEveryHeader) {
    const std::string map = slurp(fs::path(DK_SOURCE_DIR) / "docs" / "ARCHITECTURE.md");
    ASSERT_FALSE(map.empty());
    const fs::path src = fs::path(DK_SOURCE_DIR) / "src";
    for (const auto& e : fs::recursive_directory_iterator(src))
        if (e.path().extension() == ".h") {
            const std::string name = fs::relative(e.path(), src).string();
            EXPECT_NE(map.find("`" + name + "`"), std::string::npos) << name << " is not in docs/ARCHITECTURE.md";
        }
}

}  // namespace
