// Table engine figures on a generated bills table of 100,000 records with
// one in ten marked deleted. The data lives in a scratch directory under
// $TMPDIR (or /tmp), removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "store/tables.h"
#include "dbf/table.h"

using namespace dk;
namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 100'000;

struct Data {
    fs::path dir;
    std::string table;   // the generated bills table, never changed
    std::string work;    // a copy the changing benchmarks use
    Data() {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp ? tmp : "/tmp") + "/dk_bench_XXXXXX";
        if (!::mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        table = (dir / "DUEKEEP.DKT").string();
        work = (dir / "WORK.DKT").string();
        generate();
    }
    ~Data() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void generate() {
        Table::create(table, billsTable().fields);
        bool busy = false;
        auto t = Table::open(table, true, busy);
        std::mt19937 rng(42);
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        for (int i = 0; i < kRecords; ++i) {
            t->append();
            t->put("CREDITFIRM", "FIRM " + std::to_string(pick(500)));
            t->put("ACCOUNT", std::to_string(100000 + pick(900000)));
            t->put("AMOUNT", Value::num(pick(10'000'000)));
            t->put("DUEDATE", Date::fromYmd(2020 + pick(7), 1 + pick(12), 1 + pick(28)));
            t->put("PAIDBY", std::string("SOMEONE"));
            t->put("SUBJECT", "SUBJECT " + std::to_string(pick(30)));
            t->put("STATUS", std::string("BALANCE DUE"));
            t->put("BILLAMOUNT", Value::num(pick(10'000'000)));
            if (pick(10) == 0) t->deleteRec();
        }
        t->createIndex((dir / "DUEKEEP.SRT").string(), "creditfirm+account");
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    // A fresh copy of the table (and its index) under WORK.*.
    void copyWork() const {
        fs::copy_file(table, work, fs::copy_options::overwrite_existing);
        fs::copy_file(path("DUEKEEP.SRT"), path("WORK.SRT"), fs::copy_options::overwrite_existing);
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

// Reading the file's bytes, as cat does: the yardstick for the scan.
void BM_ReadFileBytes(benchmark::State& state) {
    const std::string& file = data().table;
    std::vector<char> buf(128 * 1024);
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        std::size_t total = 0;
        for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) total += std::size_t(n);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(file)));
}
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);

// The cat program itself, process start included.
void BM_CatProgram(benchmark::State& state) {
    const std::string cmd = "cat '" + data().table + "' > /dev/null";
    for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
}
BENCHMARK(BM_CatProgram)->Unit(benchmark::kMillisecond);

void BM_ScanSumAmount(benchmark::State& state) {
    auto t = open(data().table, false);
    for (auto _ : state) {
        Money sum = 0;
        t->scan([&](const Table& r) { sum += r.num("AMOUNT"); });
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ScanSumAmount)->Unit(benchmark::kMillisecond);

// The same sum stepping record by record in index order (one read a record).
void BM_SumInIndexOrder(benchmark::State& state) {
    auto t = open(data().table, false);
    t->setIndex(data().path("DUEKEEP.SRT"));
    for (auto _ : state) {
        Money sum = 0;
        for (t->goTop(); !t->eof(); t->skip(1)) sum += t->num("AMOUNT");
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SumInIndexOrder)->Unit(benchmark::kMillisecond);

// Opening the table shared with its index: /0 the index built for this
// table file, /1 both files copied to another directory (as the installer
// and tools/run.sh do), opened again and again.
void BM_OpenWithIndex(benchmark::State& state) {
    Data& d = data();
    std::string table = d.table, srt = d.path("DUEKEEP.SRT");
    if (state.range(0) == 1) {
        const fs::path copy = d.dir / "copied";
        fs::create_directories(copy);
        fs::copy_file(d.table, copy / "DUEKEEP.DKT", fs::copy_options::overwrite_existing);
        fs::copy_file(srt, copy / "DUEKEEP.SRT", fs::copy_options::overwrite_existing);
        table = (copy / "DUEKEEP.DKT").string();
        srt = (copy / "DUEKEEP.SRT").string();
    }
    for (auto _ : state) {
        auto t = open(table, false);
        t->setIndex(srt);
        benchmark::DoNotOptimize(t->recno());
    }
    state.SetLabel(state.range(0) == 0 ? "own" : "copied");
}
BENCHMARK(BM_OpenWithIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CreateIndex(benchmark::State& state) {
    auto t = open(data().table, true);
    const std::string srt = data().path("BENCH.SRT");
    const std::string key = state.range(0) == 0 ? "creditfirm+account" : "duedate";
    for (auto _ : state) t->createIndex(srt, key);
    state.SetLabel(key);
}
BENCHMARK(BM_CreateIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Pack of a fresh copy with both of its index files rebuilt afterwards.
void BM_PackWithIndexes(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        state.PauseTiming();
        d.copyWork();
        auto t = open(d.work, true);
        t->setIndex(d.path("WORK.SRT"));
        state.ResumeTiming();
        t->pack();
        t->createIndex(d.path("WORK.SRT"), "creditfirm+account");
        t->createIndex(d.path("WDATE.SRT"), "duedate");
        state.PauseTiming();
        t.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PackWithIndexes)->Unit(benchmark::kMillisecond)->Iterations(5);

// One FF or REW in index order on a shared table.
void BM_StepIndexOrder(benchmark::State& state) {
    auto t = open(data().table, false);
    t->setIndex(data().path("DUEKEEP.SRT"));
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
    Data& d = data();
    d.copyWork();
    auto t = open(d.work, false);
    t->setIndex(d.path("WORK.SRT"));
    t->go(kRecords / 2);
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
    Data& d = data();
    d.copyWork();
    auto t = open(d.work, false);
    t->setIndex(d.path("WORK.SRT"));
    for (auto _ : state) {
        t->append();
        t->unlock();
    }
}
BENCHMARK(BM_Append)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
