// The next contact dates over COMPANY beside the one SQL statement that does
// the same on the same file:
//   BM_MoveDueDates  LAST_CONTACT's pass, 10% of the contacts due, against
//                    UPDATE ... SET NEXTCONTACT = ? WHERE NEXTCONTACT > 0 AND NEXTCONTACT <= ?
//   BM_CountDue      CLIENTDATE's count of a range holding about 10%, against
//                    SELECT count(*) ... WHERE NEXTCONTACT BETWEEN ? AND ?
// The counter "x_sqlite" is the engine's time over the statement's.
//
// The due contacts are all met again in every repetition: the engine's pass
// moves them from day d (due, as today is d) to d + 1, and the statement
// then moves them on to d + 2 with today d + 1, so both write the same
// number of records. Contacts not due lie a year and more ahead; a tenth
// have no date at all.
//
// The file is generated once per size under /tmp/brinmore-bench/nextcontact-N
// and reused by later runs. Run: build-bench/bench/schedule/bench_next_contact
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "text/dates.h"
#include "files/files.h"
#include "data_set.h"
#include "screen/headless.h"
#include "schedule/next_contact.h"
#include "shell/program.h"

namespace {

namespace fs = std::filesystem;
using brinmore::Program;
using brinmore::bench::Clock;
using brinmore::bench::Seconds;

const int32_t kBase = brinmore::dates::FromCivil(2026, 12, 20);
// Not due: a year ahead and later, out of reach of the moved dates.
constexpr int32_t kLaterFrom = 1000;
constexpr int32_t kLaterDays = 365;

fs::path DataDir(int n) {
  return brinmore::bench::CachedDataSet("nextcontact-" + std::to_string(n), [n](brinmore::files::DataFiles& files) {
    brinmore::files::CompanyFile& COM = files.COM;
    std::mt19937 rng(42);
    brinmore::bench::Generate(COM, n, [&](int i) {
      const uint32_t r = rng();
      COM.NUMBER = i;
      COM.LASTNAME = "Name" + std::to_string(rng() % 100000);
      COM.FIRSTNAME = "Ann";
      COM.COMPANY = "Company " + std::to_string(rng() % 50000);
      COM.CITY = "Springfield";
      COM.STATE = "IL";
      COM.PHONE1 = "217-555-" + std::to_string(1000 + rng() % 9000);
      switch (r % 10) {
        case 0: COM.NEXTCONTACT = kBase; break;  // due
        case 1: COM.NEXTCONTACT = 0; break;      // no date
        default: COM.NEXTCONTACT = kBase + kLaterFrom + static_cast<int32_t>(rng() % kLaterDays);
      }
    });
  });
}

sqlite3* Plain(const fs::path& dir) {
  sqlite3* db = nullptr;
  sqlite3_open_v2((dir / "COMPANY.DAT").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  return db;
}

sqlite3_stmt* Prep(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
    std::abort();
  }
  return st;
}

// The day the due contacts are on now: the lowest date above 0.
int32_t DueDay(const fs::path& dir) {
  sqlite3* db = Plain(dir);
  sqlite3_stmt* st = Prep(db, "SELECT min(NEXTCONTACT) FROM COMPANY WHERE NEXTCONTACT > 0");
  sqlite3_step(st);
  const int32_t day = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return day;
}

// The statement, on the same file: the due contacts from today to today + 1.
double PlainMove(const fs::path& dir, int32_t today) {
  sqlite3* db = Plain(dir);
  sqlite3_stmt* st = Prep(db, "UPDATE COMPANY SET NEXTCONTACT = ?1 WHERE NEXTCONTACT > 0 AND NEXTCONTACT <= ?2");
  sqlite3_bind_int(st, 1, today + 1);
  sqlite3_bind_int(st, 2, today);
  // NEXTCONTACT is itself the key's column, so the keys stay in step: the
  // transaction is marked as the engine marks its own, and the triggers log
  // nothing for the next open to re-key.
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

std::unique_ptr<Program> Open(const fs::path& dir, brinmore::screen::HeadlessBackend& backend, int32_t* today) {
  brinmore::Clock clock = brinmore::Clock::System();
  clock.today = [today] { return *today; };
  auto p = std::make_unique<Program>(dir, backend, clock);
  p->COM.Open();
  return p;
}

void BM_MoveDueDates(benchmark::State& state) {
  const fs::path dir = DataDir(static_cast<int>(state.range(0)));
  brinmore::screen::HeadlessBackend backend;
  double engine_s = 0, plain_s = 0;
  int64_t moved = 0;
  int32_t today = DueDay(dir);
  for (auto _ : state) {
    {
      auto p = Open(dir, backend, &today);
      p->RANGE_FROM = today + 1;
      auto t0 = Clock::now();
      moved = brinmore::schedule::MoveDueDates(*p);
      const double s = Seconds(t0);
      engine_s += s;
      state.SetIterationTime(s);
      if (p->engine.ErrorCode() != 0) state.SkipWithError(p->engine.Error().c_str());
    }
    ++today;
    plain_s += PlainMove(dir, today);
    ++today;
  }
  state.counters["moved"] = static_cast<double>(moved);
  state.counters["sqlite_ms"] = plain_s / static_cast<double>(state.iterations()) * 1e3;
  state.counters["x_sqlite"] = engine_s / plain_s;
}

void BM_CountDue(benchmark::State& state) {
  const fs::path dir = DataDir(static_cast<int>(state.range(0)));
  brinmore::screen::HeadlessBackend backend;
  int32_t today = kBase;
  // A tenth of the year the contacts not due are spread over.
  const int32_t from = kBase + kLaterFrom + 100;
  const int32_t to = from + kLaterDays / 10;
  double engine_s = 0, plain_s = 0;
  int64_t counted = 0, plain_counted = 0;
  auto p = Open(dir, backend, &today);
  sqlite3* db = Plain(dir);
  sqlite3_stmt* st = Prep(db, "SELECT count(*) FROM COMPANY WHERE NEXTCONTACT BETWEEN ?1 AND ?2");
  for (auto _ : state) {
    p->RANGE_FROM = from;
    p->RANGE_TO = to;
    auto t0 = Clock::now();
    counted = brinmore::schedule::CountDue(*p);
    const double s = Seconds(t0);
    engine_s += s;
    state.SetIterationTime(s);

    t0 = Clock::now();
    sqlite3_bind_int(st, 1, from);
    sqlite3_bind_int(st, 2, to);
    sqlite3_step(st);
    plain_counted = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    plain_s += Seconds(t0);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (counted != plain_counted) state.SkipWithError("the counts differ");
  state.counters["counted"] = static_cast<double>(counted);
  state.counters["sqlite_ms"] = plain_s / static_cast<double>(state.iterations()) * 1e3;
  state.counters["x_sqlite"] = engine_s / plain_s;
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_MoveDueDates)
    ->Arg(1000000)
    ->ArgName("contacts")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CountDue)
    ->Arg(1000000)
    ->ArgName("contacts")
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
