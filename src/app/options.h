// The command line: options first, then at most one run-mode word.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "store/export.h"

namespace dk {

struct Options {
    bool help = false;
    bool version = false;
    std::optional<std::string> dataDir;       // --data DIR
    std::optional<std::string> passwordFile;  // --password-file F
    std::optional<ExportRequest> exportRun;   // --csv TABLE, --ics, --due
    std::optional<std::string> word;          // the run-mode word
    std::string error;                        // not understood: why
};

Options parseOptions(int argc, char** argv);
// The long options parseOptions knows, without their dashes ("data", ...).
std::vector<std::string> optionNames();

// The --help text; every option parseOptions knows is in it.
extern const char* const kUsage;

}  // namespace dk
