/*
 * Turns the command line into Options with getopt_long, stopping at the first error it finds. Long
 * options have ints from 256 up and short -h has 'h', all handled in one switch. The three export
 * options pass through chooseExport, which allows only one. After the options, a single run-mode
 * word may follow. checkTogether then applies rules that need all the options at once. kUsage is
 * the help text printed for --help.
 */
#include "app/options.h"

#include <getopt.h>

#include "core/cp437.h"

namespace dk {

const char* const kUsage =
    "Usage: duekeep [--data DIR] [RUN-MODE-WORD]\n"
    "       duekeep [--data DIR] [--password-file FILE] --csv TABLE | --ics | --due\n"
    "       duekeep --help | --version\n"
    "\n"
    "A personal bill tracker for an 80x25 terminal, working on the data\n"
    "directory it is started in (the tables, DUEKEEPP.DTA and DUEKEEP.TXT).\n"
    "\n"
    "Run-mode words (any case, matched by their beginning):\n"
    "  (none)   the password, then the main menu\n"
    "  READ     view a *.TXT file of the data directory (the manual DUEKEEP.TXT)\n"
    "  MODIFY   edit a file whose name you type\n"
    "  INSTALL  copy the program to a drive and add the due-bills reminder\n"
    "  INDEX    the password, clean-up of all tables, then the main menu\n"
    "  CHECK    the password, then list or print the bills falling due\n"
    "\n"
    "Options:\n"
    "  --data DIR            work in the data directory DIR (or DUEKEEP_DATA=DIR)\n"
    "  --csv TABLE           write TABLE (bills, firms, closed or subjects) as CSV\n"
    "                        to standard output\n"
    "  --ics                 write the open bills with a due date as an iCalendar\n"
    "  --due                 list the bills falling due, as CHECK would, changing nothing\n"
    "  --password-file FILE  the password for --csv, --ics and --due, read from FILE\n"
    "                        (yours, mode 600); asked on the terminal without it\n"
    "  -h, --help            print this help and exit\n"
    "  --version             print the version and exit\n"
    "\n"
    "Environment: DUEKEEP_DATA, DUEKEEP_PRINTER, DUEKEEP_PRINTER_ENCODING,\n"
    "DUEKEEP_DRIVE_C .. DUEKEEP_DRIVE_Z, NO_COLOR; see man duekeep.\n"
    "Exit status: 0 done, 1 failed (bad password, missing or busy file,\n"
    "unwritable file, unusable terminal), 2 command line not understood.\n";

namespace {

// Values from 256 up can never equal a one-byte short option letter such as 'h'.
enum : int { kData = 256, kPasswordFileOpt, kCsv, kIcs, kDue, kVersion };

// Ends with an all-null entry; getopt_long and optionNames both stop there.
const option kLong[] = {
    {"data", required_argument, nullptr, kData},
    {"password-file", required_argument, nullptr, kPasswordFileOpt},
    {"csv", required_argument, nullptr, kCsv},
    {"ics", no_argument, nullptr, kIcs},
    {"due", no_argument, nullptr, kDue},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// One export a run; a second is a mistake, not a choice.
void chooseExport(Options& o, ExportRequest r) {
    // The second request still replaces the first, but the set error stops the parsing loop, so
    // nothing uses it.
    if (o.exportRun) o.error = "only one of --csv, --ics and --due at a time";
    o.exportRun = r;
}

// What getopt stopped at, in words.
std::string refusal(int c, const char* arg) {
    const std::string shown = visibleText(arg ? arg : "");
    // With ':' at the front of the short-option string, getopt returns ':' for a missing value
    // instead of '?'.
    if (c == ':') return "option " + shown + " needs a value";
    return "unknown option " + shown;
}

// Rules between options, once all are read.
void checkTogether(Options& o) {
    // Only the first error is kept and reported.
    if (!o.error.empty()) return;
    // Checked in this order, so "--csv bogus read" reports the word first, not the bad table name.
    if (o.exportRun && o.word) o.error = "a run-mode word does not go with --csv, --ics or --due";
    else if (o.passwordFile && !o.exportRun) o.error = "--password-file goes with --csv, --ics or --due";
    else if (o.exportRun && o.exportRun->kind == ExportKind::Csv && !csvTableNamed(o.exportRun->csvTable))
        o.error = "--csv takes one of " + std::string(csvTableNames());
}

}  // namespace

std::vector<std::string> optionNames() {
    std::vector<std::string> names;
    for (const option* o = kLong; o->name; ++o) names.push_back(o->name);
    return names;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    // opterr 0 silences getopt's own messages; resetting optind lets the parse run again from
    // argv[1].
    opterr = 0;
    optind = 1;
    // "+": options end at the first word, which is the run-mode word.
    for (int c; o.error.empty() && (c = getopt_long(argc, argv, "+:h", kLong, nullptr)) != -1;) {
        switch (c) {
        case 'h': o.help = true; break;
        case kVersion: o.version = true; break;
        case kData: o.dataDir = optarg; break;
        case kPasswordFileOpt: o.passwordFile = optarg; break;
        case kCsv: chooseExport(o, {ExportKind::Csv, optarg}); break;
        case kIcs: chooseExport(o, {ExportKind::Ics, {}}); break;
        case kDue: chooseExport(o, {ExportKind::Due, {}}); break;
        default: o.error = refusal(c, argv[optind - 1]); break;
        }
    }
    // "duekeep read more" gives word "read" and then the error "one run-mode word at most
    // (more?)".
    if (o.error.empty() && optind < argc) o.word = argv[optind++];
    if (o.error.empty() && optind < argc) o.error = "one run-mode word at most (" + visibleText(argv[optind]) + "?)";
    checkTogether(o);
    return o;
}

}  // namespace dk
