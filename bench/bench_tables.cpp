// Table engine and screen figures on generated tables of 100,000 bills with
// one in ten marked deleted (bench/generated_tables.h). The data lives in a
// scratch directory under $TMPDIR (or /tmp), removed at the end. Each figure
// of the speed goals has its benchmark here; tools/bench_compare.sh sets the
// engine side by side with cat and other DBF readers at other sizes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "screens/check.h"
#include "store/program.h"
#include "screens/bills_screen.h"
#include "store/cleanup.h"
#include "alloc_counter.h"
#include "generated_tables.h"
#include "console/headless.h"

using namespace dk;
using namespace dkbench;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kRecords = 100'000;

fs::path scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp ? tmp : "/tmp") + "/dk_bench_XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    return tmpl;
}

// Two data directories: "mixed" with 2.3% of the bills due and already
// marked, "alldue" with every bill overdue and none marked yet. "work" is a
// copy the changing benchmarks make afresh.
struct Data {
    fs::path dir = scratch();
    fs::path mixed = dir / "mixed";
    fs::path alldue = dir / "alldue";
    fs::path work = dir / "work";
    Data() {
        fs::create_directories(mixed);
        fs::create_directories(alldue);
        generateData(mixed.string(), kRecords);
        generateData(alldue.string(), kRecords, BillMix{1.0, false});
    }
    ~Data() {
        db().closeAll();
        std::error_code ec;
        fs::current_path(dir.parent_path(), ec);
        fs::remove_all(dir, ec);
    }
    std::string bills() const { return (mixed / "DUEKEEP.DKT").string(); }
    std::string index() const { return (mixed / "DUEKEEP.SRT").string(); }
    // work becomes a fresh copy of from.
    void copyWork(const fs::path& from) const {
        std::error_code ec;
        fs::remove_all(work, ec);
        fs::copy(from, work);
    }
};

Data& data() {
    static Data d;
    return d;
}

std::unique_ptr<Table> open(const std::string& path, bool exclusive) {
    bool busy = false;
    auto t = Table::open(path, exclusive, busy);
    if (!t) std::abort();
    return t;
}

std::int64_t fileBytes(const std::string& path) { return std::int64_t(fs::file_size(path)); }

// Reading the file's bytes, as cat does: the yardstick for the scans.
void BM_ReadFileBytes(benchmark::State& state) {
    const std::string file = data().bills();
    std::vector<char> buf(128 * 1024);
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        std::size_t total = 0;
        for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) total += std::size_t(n);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * fileBytes(file));
}
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);

// The cat program itself, process start included.
void BM_CatProgram(benchmark::State& state) {
    const std::string cmd = "cat '" + data().bills() + "' > /dev/null";
    for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
}
BENCHMARK(BM_CatProgram)->Unit(benchmark::kMillisecond);

void BM_ScanSumAmount(benchmark::State& state) {
    auto t = open(data().bills(), false);
    for (auto _ : state) {
        Money sum = 0;
        t->scan([&](const Table& r) { sum += r.num("AMOUNT"); });
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ScanSumAmount)->Unit(benchmark::kMillisecond);

// The same sum stepping record by record in index order through the record
// API, on a table already open (goal: at most twice cat of the file; set it
// beside BM_CatProgram, and beside BM_ReadFileBytes for the reading alone).
// tools/bench_compare.sh's "engine walk" times it as a whole process.
void BM_SumInIndexOrder(benchmark::State& state) {
    auto t = open(data().bills(), false);
    t->setIndex(data().index());
    for (auto _ : state) {
        Money sum = 0;
        for (t->goTop(); !t->eof(); t->skip(1)) sum += t->num("AMOUNT");
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SumInIndexOrder)->Unit(benchmark::kMillisecond);

// Opening the bills table shared with its index (goal: at most 1.5 times
// cat of the file, as above). /0: the index written for this table file. /1: both
// files just copied to another directory (as the installer and tools/run.sh
// do), measured on the first opening of each copy, the one that checks it.
void BM_OpenWithIndex(benchmark::State& state) {
    const Data& d = data();
    const bool copied = state.range(0) == 1;
    const fs::path copy = d.dir / "copied";
    fs::create_directories(copy);
    std::string table = d.bills(), srt = d.index();
    if (copied) {
        table = (copy / "DUEKEEP.DKT").string();
        srt = (copy / "DUEKEEP.SRT").string();
    }
    for (auto _ : state) {
        if (copied) {
            state.PauseTiming();
            fs::copy_file(d.bills(), table, fs::copy_options::overwrite_existing);
            fs::copy_file(d.index(), srt, fs::copy_options::overwrite_existing);
            state.ResumeTiming();
        }
        auto t = open(table, false);
        t->setIndex(srt);
        benchmark::DoNotOptimize(t->recno());
    }
    state.SetLabel(copied ? "copied, first opening" : "own");
}
BENCHMARK(BM_OpenWithIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Heap the engine takes for the bills table with its firm+account index, in
// bytes a record (goal: at most 64): what it keeps once open
// (bytes_per_record) and the most it held at once on the way
// (peak_bytes_per_record). /0: its own index. /1: the index copied with the
// table, first opening (checked key by key). /2: the table grown by 1% since
// the index was written. /3: the index written afresh.
void BM_EngineMemory(benchmark::State& state) {
    const Data& d = data();
    const int kind = int(state.range(0));
    static const char* const kLabels[] = {"own index", "copied, first opening", "table grown by 1%",
                                          "index created"};
    constexpr std::uint32_t kGrowth = kRecords / 100;
    const fs::path dir = kind == 0 ? d.mixed : d.work;
    if (kind == 2) {
        d.copyWork(d.mixed);
        auto t = open((dir / "DUEKEEP.DKT").string(), false);
        t->setIndex((dir / "DUEKEEP.SRT").string());
        for (std::uint32_t i = 0; i < kGrowth; ++i) {
            t->append();
            t->put("CREDITFIRM", std::string("FIRM ") + std::to_string(i % 500));
            t->unlockAll();
        }
    }
    const std::uint32_t records = kind == 2 ? kRecords + kGrowth : kRecords;
    double kept = 0, peak = 0;
    for (auto _ : state) {
        if (kind == 1 || kind == 3) {
            state.PauseTiming();
            d.copyWork(d.mixed);
            state.ResumeTiming();
        }
        const std::size_t before = heapInUse();
        resetHeapPeak();
        auto t = open((dir / "DUEKEEP.DKT").string(), kind == 3);
        if (kind == 3)
            t->createIndex((dir / "DUEKEEP.SRT").string(), billsTable().mainKey);
        else
            t->setIndex((dir / "DUEKEEP.SRT").string());
        kept = double(heapInUse() - before) / records;
        peak = double(heapPeak() - before) / records;
        benchmark::DoNotOptimize(t->recno());
    }
    state.counters["bytes_per_record"] = kept;
    state.counters["peak_bytes_per_record"] = peak;
    state.SetLabel(kLabels[kind]);
}
BENCHMARK(BM_EngineMemory)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CreateIndex(benchmark::State& state) {
    auto t = open(data().bills(), true);
    const std::string srt = (data().dir / "BENCH.SRT").string();
    const std::string key = state.range(0) == 0 ? "creditfirm+account" : "duedate";
    for (auto _ : state) t->createIndex(srt, key);
    state.SetLabel(key);
}
BENCHMARK(BM_CreateIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The firm+account index created by a fresh process (open, create, exit),
// as the clean-up's first table does it (goal: at most 60 ms).
void BM_CreateIndexFreshProcess(benchmark::State& state) {
    const std::string table = data().bills();
    const std::string srt = (data().dir / "FRESH.SRT").string();
    for (auto _ : state) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            bool busy = false;
            auto t = Table::open(table, true, busy);
            if (t) t->createIndex(srt, "creditfirm+account");
            ::_exit(t ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (status != 0) state.SkipWithError("the child process failed");
    }
}
BENCHMARK(BM_CreateIndexFreshProcess)->Unit(benchmark::kMillisecond);

// Pack of a fresh copy with exactly the index builds the clean-up makes for
// the bills table: opened exclusive without an index, packed, then
// DUEKEEP.SRT and MYDATE.SRT written.
void BM_PackAsCleanUp(benchmark::State& state) {
    const Data& d = data();
    const TableDef& b = billsTable();
    for (auto _ : state) {
        state.PauseTiming();
        d.copyWork(d.mixed);
        state.ResumeTiming();
        auto t = open((d.work / b.file).string(), true);
        t->pack();
        t->createIndex((d.work / b.mainIndex).string(), b.mainKey);
        t->createIndex((d.work / b.extraIndex).string(), b.extraKey);
    }
}
BENCHMARK(BM_PackAsCleanUp)->Unit(benchmark::kMillisecond)->Iterations(5);

// One FF or REW in index order on a shared table.
void BM_StepIndexOrder(benchmark::State& state) {
    auto t = open(data().bills(), false);
    t->setIndex(data().index());
    const int dir = state.range(0) == 0 ? 1 : -1;
    if (dir > 0) t->goTop(); else t->goBottom();
    for (auto _ : state) {
        t->skip(dir);
        if (t->eof() || t->bof()) {
            if (dir > 0) t->goTop(); else t->goBottom();
        }
    }
    state.SetLabel(dir > 0 ? "FF" : "REW");
}
BENCHMARK(BM_StepIndexOrder)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Lock, change the key field (the index file follows), unlock.
void BM_LockedKeyChange(benchmark::State& state) {
    const Data& d = data();
    d.copyWork(d.mixed);
    auto t = open((d.work / "DUEKEEP.DKT").string(), false);
    t->setIndex((d.work / "DUEKEEP.SRT").string());
    t->go(kRecords / 2 + 1);
    bool flip = false;
    for (auto _ : state) {
        t->rlock();
        t->put("CREDITFIRM", std::string(flip ? "FIRM 1" : "FIRM 499"));
        t->unlock();
        flip = !flip;
    }
}
BENCHMARK(BM_LockedKeyChange)->Unit(benchmark::kMicrosecond);

// A blank record appended under the append lock, then released.
void BM_Append(benchmark::State& state) {
    const Data& d = data();
    d.copyWork(d.mixed);
    auto t = open((d.work / "DUEKEEP.DKT").string(), false);
    t->setIndex((d.work / "DUEKEEP.SRT").string());
    for (auto _ : state) {
        t->append();
        t->unlock();
    }
}
BENCHMARK(BM_Append)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Screens on the headless console, in the data directory as the program
// runs them (password and start-up left out).

struct InDir {
    fs::path old = fs::current_path();
    explicit InDir(const fs::path& p) { fs::current_path(p); }
    ~InDir() {
        db().closeAll();
        fs::current_path(old);
    }
};

// Runs routine with keys queued, then enterKeys times Enter; a ProgramEnd
// ends it like the program.
template <class Fn>
void runHeadless(std::initializer_list<int> keys, int enterKeys, Fn routine) {
    HeadlessSession session(benchToday());
    session.be().keys(keys);
    for (int i = 0; i < enterKeys; ++i) session.be().keys({13});
    try {
        routine();
    } catch (const ProgramEnd&) {
    }
}

// Entering the bills screen (tables opened, settings read, late-payment
// scan, warning count) and leaving it with Esc. /0: 2.3% of the bills due
// and already marked (goal: 50 ms). /1: every bill due and to be marked, on
// a fresh copy each time (goal: 250 ms, writes included).
void BM_BillsScreenOpen(benchmark::State& state) {
    const Data& d = data();
    const bool allDue = state.range(0) == 1;
    for (auto _ : state) {
        if (allDue) {
            state.PauseTiming();
            d.copyWork(d.alldue);
            state.ResumeTiming();
        }
        InDir in(allDue ? d.work : d.mixed);
        runHeadless({13, 27}, 0, [] { CLBILLS(); });
    }
    state.SetLabel(allDue ? "every bill due, to be marked" : "2.3% due, marked");
}
BENCHMARK(BM_BillsScreenOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// CHECK after the password: the display list of the 2.3% due bills, paged
// (goal: 50 ms).
void BM_DueCheckList(benchmark::State& state) {
    const Data& d = data();
    for (auto _ : state) {
        InDir in(d.mixed);
        // Esc picks the display; Enter turns each page; the last key ends.
        runHeadless({27}, 2000, [] { dueBillsCheck(); });
    }
}
BENCHMARK(BM_DueCheckList)->Unit(benchmark::kMillisecond)->Iterations(5);

// INDEX: the clean-up of all four tables on a fresh copy (goal: 250 ms).
void BM_CleanUpAll(benchmark::State& state) {
    const Data& d = data();
    for (auto _ : state) {
        state.PauseTiming();
        d.copyWork(d.mixed);
        state.ResumeTiming();
        InDir in(d.work);
        runHeadless({}, 0, [] { INDEXS(); });
    }
}
BENCHMARK(BM_CleanUpAll)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
