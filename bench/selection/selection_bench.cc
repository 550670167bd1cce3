// The four selection runs over COMPANY beside the one SQL UPDATE that gives
// the same marks on the same file. Each repetition times the run (criteria A
// over the marks of criteria B) and the UPDATE (B over the marks of A), so
// both unmark and mark about the same number of records; the counter
// "x_sqlite" is the run's time over the UPDATE's.
//
// The file is generated once per size under /tmp/brinmore-bench/selection-N
// and reused by later runs. Run: build-bench/bench/selection/bench_selection
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "files/files.h"
#include "data_set.h"
#include "screen/headless.h"
#include "selection/run.h"
#include "shell/program.h"

namespace {

namespace fs = std::filesystem;
using brinmore::Program;
using brinmore::bench::Clock;
using brinmore::bench::Seconds;

const char* kCities[] = {"Springfield", "Boston", "Chicago", "Denver", "Erie", "Fresno", "Houston", "Miami"};
const char* kStates[] = {"IL", "MA", "NY", "CO", "PA", "CA", "TX", "FL", "OH", "WA"};
const char* kKinds[] = {"DEALER", "PROSPECT", "DISTRIBUTOR", "RETAIL", "WHOLESALE",
                        "GOVERNMENT", "SCHOOL", "HOSPITAL", "BANK", "FACTORY"};

fs::path DataDir(int n) {
  return brinmore::bench::CachedDataSet("selection-" + std::to_string(n), [n](brinmore::files::DataFiles& files) {
    brinmore::files::CompanyFile& COM = files.COM;
    std::mt19937 rng(42);
    brinmore::bench::Generate(COM, n, [&](int i) {
      const uint32_t r = rng();
      COM.NUMBER = i;
      COM.LASTNAME = "Name" + std::to_string(rng() % 100000);
      COM.FIRSTNAME = "Ann";
      COM.COMPANY = "Company " + std::to_string(rng() % 50000);
      COM.CITY = kCities[r % std::size(kCities)];
      COM.STATE = kStates[(r / 8) % std::size(kStates)];
      COM.ZIP = std::to_string(10000 + rng() % 89999);
      COM.PHONE1 = std::to_string(200 + rng() % 800) + "-555-" + std::to_string(1000 + rng() % 9000);
      COM.DESC1 = (r / 128) % 2 ? "CUSTOMER" : "SUPPLIER";
      COM.DESC2 = kKinds[rng() % std::size(kKinds)];
      COM.DESC3 = kKinds[rng() % std::size(kKinds)];
    });
  });
}

// One run's criteria and the SQL test that says the same of a row, with
// the criteria as parameters ?1 .. (stored text has no trailing blanks).
struct Side {
  std::function<void(Program&)> criteria;
  std::vector<std::string> params;
};
struct Workload {
  brinmore::selection::Test test;
  const char* sql_test;
  Side a, b;
};

void Ranges(Program& p, std::u32string state, std::u32string desc_string) {
  p.SEL_CITY_FROM = U"";
  p.SEL_CITY_TO = std::u32string(20, U'z');
  p.SEL_STATE_FROM = state.empty() ? U"" : state;
  p.SEL_STATE_TO = state.empty() ? U"ZZ" : state;
  p.SEL_ZIP_FROM = U"";
  p.SEL_ZIP_TO = U"zzzzz";
  p.SEL_PHONE_FROM = U"";
  p.SEL_PHONE_TO = U"999-999-9999";
  p.SEL_DESC_STRING = std::move(desc_string);
}
void Descs(Program& p, std::array<std::u32string, 4> d) {
  p.SEL_DESC1 = d[0];
  p.SEL_DESC2 = d[1];
  p.SEL_DESC3 = d[2];
  p.SEL_DESC4 = d[3];
}

const char* kRanges =
    "CITY >= ?1 AND CITY <= ?2 AND STATE >= ?3 AND STATE <= ?4 AND ZIP >= ?5 AND ZIP <= ?6 "
    "AND PHONE1 >= ?7 AND PHONE1 <= ?8";
const char* kDescs = "(DESC1, DESC2, DESC3, DESC4, DESC5, DESC6)";
const std::string kAnyDesc = std::string("(?1 IN ") + kDescs + " OR ?2 IN " + kDescs + " OR ?3 IN " + kDescs +
                             " OR ?4 IN " + kDescs + ")";
const std::string kAllDesc = std::string("(?1 IN ") + kDescs + " AND ?2 IN " + kDescs + " AND ?3 IN " + kDescs +
                             " AND ?4 IN " + kDescs + ")";
const std::string kWithText = std::string(kRanges) +
                              " AND instr(printf('%-30s%-30s%-30s%-30s%-30s%-30s', DESC1, DESC2, DESC3, DESC4, "
                              "DESC5, DESC6), ?9) > 0";

std::vector<std::string> RangeParams(const std::string& state, const std::string& text) {
  return {"", "zzzzzzzzzzzzzzzzzzzz", state, state.empty() ? "ZZ" : state, "", "zzzzz", "", "999-999-9999", text};
}

Workload Make(int which) {
  using T = brinmore::selection::Test;
  switch (which) {
    case 0:
      return {T::kCityStateZipPhone, kRanges,
              {[](Program& p) { Ranges(p, U"IL", U""); }, RangeParams("IL", "")},
              {[](Program& p) { Ranges(p, U"NY", U""); }, RangeParams("NY", "")}};
    case 1:
      return {T::kCityStateZipPhoneDescription, kWithText.c_str(),
              {[](Program& p) { Ranges(p, U"", U"DEALER"); }, RangeParams("", "DEALER")},
              {[](Program& p) { Ranges(p, U"", U"PROSPECT"); }, RangeParams("", "PROSPECT")}};
    case 2:
      return {T::kAnyDescription, kAnyDesc.c_str(),
              {[](Program& p) { Descs(p, {U"DEALER", U"NONE", U"NONE", U"NONE"}); }, {"DEALER", "NONE", "NONE", "NONE"}},
              {[](Program& p) { Descs(p, {U"PROSPECT", U"NONE", U"NONE", U"NONE"}); },
               {"PROSPECT", "NONE", "NONE", "NONE"}}};
    default:
      return {T::kAllDescriptions, kAllDesc.c_str(),
              {[](Program& p) { Descs(p, {U"CUSTOMER", U"DEALER", U"CUSTOMER", U"DEALER"}); },
               {"CUSTOMER", "DEALER", "CUSTOMER", "DEALER"}},
              {[](Program& p) { Descs(p, {U"CUSTOMER", U"PROSPECT", U"CUSTOMER", U"PROSPECT"}); },
               {"CUSTOMER", "PROSPECT", "CUSTOMER", "PROSPECT"}}};
  }
}

// The one UPDATE: every record's mark (and the key column of COM:SELECTKEY
// beside it) set to what the test says, written only where it changes.
double PlainUpdate(const fs::path& file, const char* test, const std::vector<std::string>& params) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  const std::string t = std::string("(") + test + ")";
  const std::string sql = "UPDATE COMPANY SET SELECTED = CASE WHEN " + t + " THEN 'Y' ELSE '' END, _SELECTED = CASE WHEN " +
                          t + " THEN 'Y' ELSE ' ' END WHERE SELECTED IS NOT CASE WHEN " + t +
                          " THEN 'Y' ELSE '' END";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db));
    std::abort();
  }
  for (std::size_t i = 0; i < params.size(); ++i)
    sqlite3_bind_text(st, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
  // The key column is kept as the engine keeps it, so the transaction is
  // marked as the engine marks its own: the triggers log nothing for the
  // next open to re-key.
  auto t0 = Clock::now();
  sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE brinmore_state SET own_write = 1", nullptr, nullptr, nullptr);
  if (sqlite3_step(st) != SQLITE_DONE) {
    std::fprintf(stderr, "update: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
  sqlite3_exec(db, "UPDATE brinmore_state SET own_write = 0; COMMIT", nullptr, nullptr, nullptr);
  const double s = Seconds(t0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return s;
}

int64_t CountMarked(Program& p) {
  p.COM.Clear(-1);
  p.COM.SELECTED = "Y";
  p.COM.SetByValue(p.COM.SELECTKEY);
  int64_t n = 0;
  for (;;) {
    p.COM.Next();
    if (p.engine.ErrorCode() != 0 || p.COM.SELECTED.view() != U"Y") break;
    ++n;
  }
  return n;
}

void BM_Run(benchmark::State& state) {
  const fs::path dir = DataDir(static_cast<int>(state.range(0)));
  const Workload w = Make(static_cast<int>(state.range(1)));
  brinmore::screen::HeadlessBackend backend;
  double run_s = 0, plain_s = 0;
  int64_t marked = 0;
  {
    // The marks of B to start from.
    auto p = std::make_unique<Program>(dir, backend);
    p->COM.Open();
    p->SEL_FOR_VIEW = U"N";
    w.b.criteria(*p);
    brinmore::selection::Run(*p, w.test);
  }
  for (auto _ : state) {
    {
      auto p = std::make_unique<Program>(dir, backend);
      p->COM.Open();
      p->SEL_FOR_VIEW = U"N";
      w.a.criteria(*p);
      auto t0 = Clock::now();
      brinmore::selection::Run(*p, w.test);
      const double s = Seconds(t0);
      run_s += s;
      state.SetIterationTime(s);
      marked = CountMarked(*p);
      if (p->engine.ErrorCode() != 0 && p->engine.ErrorCode() != 33) state.SkipWithError(p->engine.Error().c_str());
    }
    plain_s += PlainUpdate(dir / "COMPANY.DAT", w.sql_test, w.b.params);
  }
  state.counters["marked"] = static_cast<double>(marked);
  state.counters["sqlite_ms"] = plain_s / static_cast<double>(state.iterations()) * 1e3;
  state.counters["x_sqlite"] = run_s / plain_s;
}

void Args(benchmark::internal::Benchmark* b) {
  for (int n : {100000, 1000000})
    for (int run = 0; run < 4; ++run) b->Args({n, run});
  b->ArgNames({"contacts", "run"});
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

// run: 0 LAST_CSZP, 1 LAST_CSZPD, 2 LAST_OR, 3 LAST_ALL.
BENCHMARK(BM_Run)
    ->Apply(Args)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
