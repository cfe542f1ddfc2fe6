// The table engine as a whole process, for tools/bench_compare.sh: makes a
// data directory of generated tables and times one operation on it against
// other programs reading the same file.
//
//   duekeep_tablebench gen DIR N     N bills (one in ten deleted) and the other tables
//   duekeep_tablebench sum DIR       sum of AMOUNT over the bills, file order (a scan)
//   duekeep_tablebench walk DIR      the same sum stepping in DUEKEEP.SRT order
//   duekeep_tablebench open DIR      open the bills shared with DUEKEEP.SRT
//   duekeep_tablebench index DIR     write DUEKEEP.SRT afresh (firm+account)
//
// Sums print as dollars and cents, to be compared with the other readers.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../bench/generated_tables.h"

using namespace dk;

namespace {

std::unique_ptr<Table> openBills(const std::string& dir, bool exclusive) {
    bool busy = false;
    auto t = Table::open(dir + "/DUEKEEP.DKT", exclusive, busy);
    if (!t) throw std::runtime_error("DUEKEEP.DKT is busy");
    return t;
}

void printSum(Money cents) {
    std::printf("%s%lld.%02lld\n", cents < 0 ? "-" : "", std::llabs(cents) / 100, std::llabs(cents) % 100);
}

int usage() {
    std::fprintf(stderr, "usage: duekeep_tablebench gen DIR N | sum DIR | walk DIR | open DIR | index DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string cmd = argv[1], dir = argv[2];
    try {
        if (cmd == "gen" && argc == 4) {
            std::filesystem::create_directories(dir);
            dkbench::generateData(dir, std::uint32_t(std::strtoul(argv[3], nullptr, 10)));
        } else if (cmd == "sum") {
            auto t = openBills(dir, false);
            Money sum = 0;
            t->scan([&](const Table& r) { sum += r.num("AMOUNT"); });
            printSum(sum);
        } else if (cmd == "walk") {
            auto t = openBills(dir, false);
            t->setIndex(dir + "/DUEKEEP.SRT");
            Money sum = 0;
            for (t->goTop(); !t->eof(); t->skip(1)) sum += t->num("AMOUNT");
            printSum(sum);
        } else if (cmd == "open") {
            auto t = openBills(dir, false);
            t->setIndex(dir + "/DUEKEEP.SRT");
        } else if (cmd == "index") {
            auto t = openBills(dir, true);
            t->createIndex(dir + "/DUEKEEP.SRT", "creditfirm+account");
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
