// brinmore --query at N contacts, every one with an e-mail address and half
// with an other contact: the time of one answer (what a mail program waits
// for), a word that matches a few hundred and one that matches nothing. The
// anchor: the same COMPANY and CONTACT rows read by plain SQLite
// statements, the floor of any scan over them. Quote the min and median rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_stats.h"
#include "data_set.h"
#include "files/files.h"
#include "find/query.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path DataDir(int contacts) {
  return brinmore::bench::CachedDataSet("query-" + std::to_string(contacts), [contacts](brinmore::files::DataFiles& files) {
    brinmore::files::CompanyFile& COM = files.COM;
    brinmore::bench::Generate(COM, contacts, [&](int i) {
      COM.NUMBER = i;
      COM.LASTNAME = "Name" + std::to_string(i % 9973);
      COM.FIRSTNAME = i % 7 == 0 ? "Jos\xc3\xa9" : "Ann";
      COM.COMPANY = "Company " + std::to_string(i % 4999) + " Ltd";
      COM.EMAIL = "contact" + std::to_string(i) + "@company" + std::to_string(i % 4999) + ".example";
    });
    brinmore::files::ContactFile& CON = files.CON;
    brinmore::bench::Generate(CON, contacts / 2, [&](int i) {
      CON.NUMBER = i;
      CON.COMNUMBER = 2 * i;
      CON.LASTNAME = "Other" + std::to_string(i % 9973);
      CON.FIRSTNAME = "Bob";
      CON.EMAIL = "other" + std::to_string(i) + "@company" + std::to_string((2 * i) % 4999) + ".example";
    });
  });
}

double PlainScan(const fs::path& dir) {
  const auto t = Clock::now();
  long rows = 0;
  for (const char* file : {"COMPANY", "CONTACT"}) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((dir / (std::string(file) + ".DAT")).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, (std::string("SELECT * FROM ") + file).c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) ++rows;
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  benchmark::DoNotOptimize(rows);
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void BM_Query(benchmark::State& state, const char* text) {
  const int contacts = static_cast<int>(state.range(0));
  const fs::path dir = DataDir(contacts);
  brinmore::bench::Ratio anchor(state, "sqlite");
  for (auto _ : state) {
    std::FILE* out = std::fopen("/dev/null", "w");
    const auto t = Clock::now();
    const int rc = brinmore::find::RunQuery(brinmore::record::Store{dir, {}, {}}, text, out);
    const double ours = std::chrono::duration<double>(Clock::now() - t).count();
    std::fclose(out);
    if (rc == 2) std::abort();
    state.SetIterationTime(ours);
    anchor.Add(ours, PlainScan(dir));
  }
  anchor.Report();
}
BENCHMARK_CAPTURE(BM_Query, some, "name42")
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", brinmore::bench::Min)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Query, none, "zzzz")
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", brinmore::bench::Min)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
