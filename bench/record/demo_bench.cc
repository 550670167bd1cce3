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
#include "text/dates.h"
#include "files/demo.h"
#include "files/files.h"

namespace {

namespace fs = std::filesystem;
using namespace brinmore;
using brinmore::bench::Ratio;
using Clock = std::chrono::steady_clock;

struct ChildRun {
  double seconds = 0;
  double peak_mb = 0;
  bool ok = false;
};

// Runs `work` in a child process: its wall time and peak resident memory.
ChildRun InChild(const std::function<bool()>& work) {
  auto t = Clock::now();
  pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ChildRun run;
  run.seconds = std::chrono::duration<double>(Clock::now() - t).count();
  run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

bool Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return true;
  std::fprintf(stderr, "%s: %s\n", sql.c_str(), err ? err : "?");
  sqlite3_free(err);
  return false;
}

// Copies every record of the ten files in `from` into the empty files of
// `to` with plain statements, as an application would: a SELECT stepped over
// the demo file, its values bound to an INSERT, one transaction per file.
bool PlainCopy(const fs::path& from, const fs::path& to, int cache_kib) {
  record::Engine engine(to);
  files::DataFiles files(engine);
  for (record::File* f : files.order) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(f->path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
    std::string src = (from / (f->name() + ".DAT")).string();
    bool ok = Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL") &&
              (cache_kib == 0 || Exec(db, "PRAGMA cache_size = -" + std::to_string(cache_kib))) &&
              Exec(db, "ATTACH '" + src + "' AS src") &&
              Exec(db, "BEGIN IMMEDIATE; UPDATE main.brinmore_state SET own_write = 1");
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* write = nullptr;
    if (ok) {
      const std::string table = "\"" + f->name() + "\"";
      ok = sqlite3_prepare_v2(db, ("SELECT * FROM src." + table).c_str(), -1, &read, nullptr) == SQLITE_OK;
      int columns = ok ? sqlite3_column_count(read) : 0;
      std::string values = "?";
      for (int i = 1; i < columns; ++i) values += ", ?";
      ok = ok && sqlite3_prepare_v2(db, ("INSERT INTO main." + table + " VALUES (" + values + ")").c_str(), -1,
                                    &write, nullptr) == SQLITE_OK;
      while (ok && sqlite3_step(read) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) sqlite3_bind_value(write, i + 1, sqlite3_column_value(read, i));
        ok = sqlite3_step(write) == SQLITE_DONE;
        sqlite3_reset(write);
      }
    }
    sqlite3_finalize(read);
    sqlite3_finalize(write);
    ok = ok && Exec(db, "UPDATE main.brinmore_state SET own_write = 0; COMMIT") &&
         Exec(db, "DETACH src");
    sqlite3_close(db);
    if (!ok) return false;
  }
  return true;
}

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
