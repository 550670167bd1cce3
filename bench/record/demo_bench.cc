// `brinmore --demo --contacts N` beside plain SQLite inserting the same rows
// into the same schema. Each repetition runs both, side by side:
//
//   ours          CreateDemoFiles: the generator and one engine stream pass
//                 per file, as the command line runs it.
//   sqlite        for each of the ten files, a fresh empty file of the same
//                 schema (keys, triggers and all) and one transaction of
//                 INSERTs with bound values, the rows read from the demo
//                 file with a SELECT; SQLite's default page cache. Like the
//                 engine it marks its transaction as the engine's own, so
//                 the triggers do the same work on both sides.
//   sqlite_256MB  the same with a 256 MB page cache.
//
// Each side runs in a child process of its own, so its peak memory is its
// own. Files go to $BRINMORE_BENCH_DIR (default /tmp/brinmore-bench), as
// demo-run-N and plain-run-N.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bench_stats.h"
#include "data_set.h"
#include "plain_load.h"
#include "text/dates.h"
#include "files/demo.h"
#include "files/files.h"

namespace {

namespace fs = std::filesystem;
using namespace brinmore;
using brinmore::bench::Ratio;
using Clock = std::chrono::steady_clock;

using bench::InChild;
using bench::PlainCopy;
using bench::ChildRun;

void BM_Demo(benchmark::State& state) {
  const int contacts = static_cast<int>(state.range(0));
  const fs::path ours = bench::BenchRoot() / ("demo-run-" + std::to_string(contacts));
  const fs::path plain = bench::BenchRoot() / ("plain-run-" + std::to_string(contacts));
  const int32_t today = dates::FromCivil(2026, 12, 20);
  Ratio ratio_default(state, "sqlite"), ratio_big(state, "sqlite_256MB");
  double peak_ours = 0, peak_plain = 0;
  for (auto _ : state) {
    fs::remove_all(ours);
    ChildRun a = InChild([&] { return static_cast<bool>(files::CreateDemoFiles(ours, contacts, today)); });
    if (!a.ok) return state.SkipWithError("creating the demo files failed");
    state.SetIterationTime(a.seconds);
    peak_ours = a.peak_mb;
    for (int cache_kib : {0, 256 * 1024}) {
      fs::remove_all(plain);
      if (!files::CreateEmptyFiles(plain)) return state.SkipWithError("creating empty files failed");
      ChildRun b = InChild([&] { return PlainCopy(ours, plain, cache_kib); });
      if (!b.ok) return state.SkipWithError("the plain copy failed");
      (cache_kib ? ratio_big : ratio_default).Add(a.seconds, b.seconds);
      if (cache_kib) peak_plain = b.peak_mb;
    }
  }
  ratio_default.Report();
  ratio_big.Report();
  state.counters["peak_MB"] = peak_ours;
  state.counters["sqlite_256MB_peak_MB"] = peak_plain;
  fs::remove_all(plain);
}

}  // namespace

BENCHMARK(BM_Demo)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", brinmore::bench::Min)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
