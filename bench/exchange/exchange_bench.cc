// Export of a million contacts to vCard and CSV beside `sqlite3 -csv` of the
// same COMPANY columns in the same order on the same file (counter
// "x_sqlite"), and the import taking back an export of 100,000 and of
// 1,000,000 contacts into an empty data set, compared byte for byte.
//
// The data sets are made once under $BRINMORE_BENCH_DIR (default
// /tmp/brinmore-bench)/demo-N and reused. Needs the sqlite3 program for the anchor (skipped without it).
// Run: build-bench/bench/exchange/bench_exchange --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "bench_stats.h"
#include "data_set.h"
#include "plain_load.h"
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

// Whether two files hold the same bytes.
bool SameBytes(const fs::path& a, const fs::path& b) {
  std::FILE* fa = std::fopen(a.c_str(), "rb");
  std::FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa != nullptr && fb != nullptr;
  static char x[1 << 16], y[1 << 16];
  while (same) {
    const size_t n = std::fread(x, 1, sizeof x, fa), m = std::fread(y, 1, sizeof y, fb);
    same = n == m && std::memcmp(x, y, n) == 0;
    if (n == 0) break;
  }
  if (fa != nullptr) std::fclose(fa);
  if (fb != nullptr) std::fclose(fb);
  return same;
}

// The import taking back the export: the demo set of N contacts exported,
// that file imported into an empty data set, the set exported again and the
// two files compared byte for byte. Each step runs in a child process of its
// own, so its peak memory is its own (`import_peak_MB`, `export_peak_MB`).
// The anchor is the export beside a plain load of the same rows into SQLite
// (bound INSERTs into empty files of the same schema, one transaction per
// file): `x_anchor` is the import's time over the two together.
void BM_RoundTrip(benchmark::State& state, const char* format) {
  const int n = static_cast<int>(state.range(0));
  const fs::path source = DataDir(n);
  const fs::path root = source.parent_path();
  const std::string tag = std::string(format) + "-" + std::to_string(n) + "-" + std::to_string(getpid());
  const fs::path file = root / ("roundtrip-" + tag + ".out"), again = root / ("roundtrip-" + tag + ".again");
  const fs::path target = root / ("roundtrip-" + tag), plain = root / ("roundtrip-plain-" + tag);
  double import_peak = 0, export_peak = 0, cards = 0, bytes = 0;
  brinmore::bench::Ratio anchor(state, "anchor");
  for (auto _ : state) {
    const auto exported = brinmore::bench::InChild(
        [&] { return brinmore::exchange::RunExport({.directory = source}, format, file.string()) == 0; });
    if (!exported.ok) return state.SkipWithError("the export failed");
    fs::remove_all(target);
    if (!brinmore::files::CreateEmptyFiles(target)) return state.SkipWithError("cannot create the empty data set");
    const auto imported = brinmore::bench::InChild(
        [&] { return brinmore::exchange::RunImport({.directory = target}, file.string(), false, false) == 0; });
    if (!imported.ok) return state.SkipWithError("the import failed (see its message above)");
    state.SetIterationTime(imported.seconds);
    const auto exported_again = brinmore::bench::InChild(
        [&] { return brinmore::exchange::RunExport({.directory = target}, format, again.string()) == 0; });
    if (!exported_again.ok) return state.SkipWithError("the export of the imported set failed");
    if (!SameBytes(file, again)) return state.SkipWithError("the export of the imported set differs from the first");
    // Gone before the plain load: at a million contacts the files of one
    // repetition would take several gigabytes at once.
    fs::remove(again);
    fs::remove_all(target);
    fs::remove_all(plain);
    if (!brinmore::files::CreateEmptyFiles(plain)) return state.SkipWithError("cannot create the plain files");
    const auto loaded = brinmore::bench::InChild([&] { return brinmore::bench::PlainCopy(source, plain, 0); });
    if (!loaded.ok) return state.SkipWithError("the plain load failed");
    anchor.Add(imported.seconds, exported.seconds + loaded.seconds);
    state.counters["export_s"] = exported.seconds;
    state.counters["plain_load_s"] = loaded.seconds;
    import_peak = std::max(import_peak, imported.peak_mb);
    export_peak = std::max(export_peak, exported.peak_mb);
    bytes = static_cast<double>(fs::file_size(file));
    cards = 0;
    std::FILE* f = std::fopen(file.c_str(), "r");
    static char line[1 << 16];
    while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr)
      cards += std::string_view(line).starts_with("BEGIN:VCARD");
    if (f != nullptr) std::fclose(f);
  }
  anchor.Report();
  state.counters["import_peak_MB"] = import_peak;
  state.counters["export_peak_MB"] = export_peak;
  state.counters["bytes"] = bytes;
  if (std::string_view(format) != "csv") state.counters["cards"] = cards;
  for (const fs::path& p : {file, again}) fs::remove(p);
  for (const fs::path& p : {target, plain}) fs::remove_all(p);
}
// The demo set of 100,000 contacts exports to about 200,000 cards (the
// contacts and their other contacts), that of 1,000,000 to about 2,000,000
// (1.2 GB of vCard).
BENCHMARK_CAPTURE(BM_RoundTrip, vcard, "vcard")->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kSecond)
    ->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_RoundTrip, csv, "csv")->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kSecond)
    ->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
