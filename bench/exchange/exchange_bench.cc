// Export of a million contacts to vCard and CSV beside `sqlite3 -csv` of the
// same COMPANY columns in the same order on the same file (counter
// "x_sqlite"), and import of 100,000 vCards into an empty data set.
//
// The data sets are made once under $BRINMORE_BENCH_DIR (default
// /tmp/brinmore-bench)/demo-N and reused. Needs the sqlite3 program for the anchor (skipped without it).
// Run: build-bench/bench/exchange/bench_exchange --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "bench_stats.h"
#include "data_set.h"
#include "text/dates.h"
#include "files/demo.h"
#include "exchange/exchange.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path DataDir(int n) { return brinmore::bench::CachedDemoSet(n); }

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The columns of the CSV export that COMPANY holds, in its order.
const char* kSql =
    "SELECT NUMBER, LAST7 || LAST_TAIL, FIRSTNAME, INITIAL, SALUTATION, COMPANY7 || COMPANY_TAIL, POSITION, SUITE, "
    "STREET, CITY, STATE, ZIP, PHONE1, EXT1, PHONE2, EXT2, PHONE3, EXT3, DESC1, DESC2, DESC3, DESC4, DESC5, DESC6, "
    "LASTCONTACT, NEXTCONTACT, LETTERNAME, SENDLETTERS FROM COMPANY ORDER BY NUMBER";

void BM_Export(benchmark::State& state, const char* format) {
  const int n = static_cast<int>(state.range(0));
  const fs::path dir = DataDir(n);
  const std::string out = (dir.parent_path() / ("exchange-out." + std::string(format))).string();
  const bool have_sqlite = std::system("sqlite3 -version >/dev/null 2>&1") == 0;
  const std::string anchor = "sqlite3 -csv " + (dir / "COMPANY.DAT").string() + " \"" + kSql + "\" > " + out + ".sqlite";
  brinmore::bench::Ratio ratio(state, "sqlite");
  for (auto _ : state) {
    const auto start = Clock::now();
    if (brinmore::exchange::RunExport({.directory = dir}, format, out) != 0) state.SkipWithError("export failed");
    const double ours = Seconds(start);
    double theirs = 0;
    if (have_sqlite) {
      state.PauseTiming();
      const auto s = Clock::now();
      if (std::system(anchor.c_str()) != 0) state.SkipWithError("sqlite3 failed");
      theirs = Seconds(s);
      state.ResumeTiming();
    }
    ratio.Add(ours, theirs);
  }
  ratio.Report();
  state.counters["contacts"] = n;
  state.counters["bytes"] = static_cast<double>(fs::file_size(out));
}
BENCHMARK_CAPTURE(BM_Export, vcard, "vcard")->Arg(1'000'000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Export, csv, "csv")->Arg(1'000'000)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ImportVcards(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const fs::path source = DataDir(n);
  const fs::path file = source.parent_path() / ("exchange-" + std::to_string(n) + ".vcf");
  if (!fs::exists(file) && brinmore::exchange::RunExport({.directory = source}, "vcard", file.string()) != 0) std::abort();
  const fs::path target = source.parent_path() / ("exchange-import-" + std::to_string(getpid()));
  size_t cards = 0;
  {
    std::FILE* f = std::fopen(file.c_str(), "r");
    char line[4096];
    while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) cards += std::string_view(line).starts_with("BEGIN:VCARD");
    if (f != nullptr) std::fclose(f);
  }
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(target);
    if (!brinmore::files::CreateEmptyFiles(target)) std::abort();
    state.ResumeTiming();
    if (brinmore::exchange::RunImport({.directory = target}, file.string(), false, false) != 0) state.SkipWithError("import failed");
  }
  fs::remove_all(target);
  state.counters["cards"] = static_cast<double>(cards);
}
// The demo data set of 50,000 contacts exports to about 100,000 cards (the
// contacts and their other contacts); that of 100,000 to about 200,000.
BENCHMARK(BM_ImportVcards)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
