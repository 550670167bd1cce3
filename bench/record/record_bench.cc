// The record engine beside the same work done with plain SQLite statements on
// the same COMPANY.DAT. Each benchmark reports the engine's time per
// iteration and, as the counter "x_sqlite", how many times the plain
// statements' time that is, both measured in the same repetition; the "min"
// and "median" rows over the repetitions are the figures to quote. The
// start-up after an outside change has a clean start-up as its anchor.
//
// The files are generated once per size under $BRINMORE_BENCH_DIR (default
// /tmp/brinmore-bench)/record-N (one stream pass) and reused by later runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "data_set.h"
#include "record_contacts.h"
#include "files/files.h"
#include "text/text.h"

namespace {

namespace fs = std::filesystem;
using brinmore::files::CompanyFile;
using brinmore::files::DataFiles;
using brinmore::record::Engine;
using Clock = std::chrono::steady_clock;
using brinmore::bench::FillCompany;
using brinmore::bench::LastName;

// Fills the data set for one size: record-100000 holds NUMBER 1 to 100000, added in that order to
// an empty COMPANY. The fixed seed 42 gives the same contacts on each generation, since
// std::mt19937 yields the same sequence everywhere. Other benchmarks here rely on record numbers
// running from 1 to n without gaps.
fs::path DataDir(int n) {
  return brinmore::bench::CachedDataSet("record-" + std::to_string(n), [n](DataFiles& files) {
    files.COM.Open();
    std::mt19937 rng(42);
    files.COM.Stream();
    for (int i = 1; i <= n; ++i) {
      FillCompany(files.COM, i, rng);
      files.COM.Add();
    }
    files.COM.Flush();
  });
}

// Opens the plain side's connection, which the caller must close. Without SQLITE_OPEN_CREATE a
// wrong path gives an error rather than a new empty database. The synchronous setting belongs to
// the connection, not to the file, so it is set on each open; it decides how much a commit costs.
sqlite3* Plain(const fs::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  return db;
}

// Aborts when the SQL does not compile, because a null statement would step straight to an error
// and be timed as very fast work. The caller owns the statement and must finalize it before
// closing the connection.
sqlite3_stmt* Prep(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db));
    std::abort();
  }
  return st;
}

// The order matters: rowid is column 0, which the write benchmark reads back, and the 31 names
// after it are the order in which the INSERT binds its values.
const char* kCols =
    "rowid, COMPANY7, COMPANY_TAIL, SUITE, STREET, CITY, STATE, ZIP, PHONE1, PHONE2, PHONE3, EXT1, EXT2, "
    "EXT3, LASTCONTACT, NEXTCONTACT, DESC1, DESC2, DESC3, DESC4, DESC5, DESC6, SELECTED, NUMBER, LAST7, "
    "LAST_TAIL, FIRSTNAME, INITIAL, SALUTATION, LETTERNAME, SENDLETTERS, POSITION";

// Reads every column of the row the way any reader of it must.
int64_t Consume(sqlite3_stmt* st) {
  int64_t sum = 0;
  for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
    // Asking for the text first makes SQLite convert the value, so the byte count below is that of
    // the text: an integer 12345 adds 5, a NULL adds 0.
    sqlite3_column_text(st, c);
    sum += sqlite3_column_bytes(st, c);
  }
  return sum;
}

// Because arguments are evaluated before the call, passing Seconds(t) to Report stops the plain
// side's clock there, before the statements are finalized and the connection closed.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Both arguments are totals over all iterations, so the ratio needs no division by their number.
// With 1.0 s for the engine and 0.5 s for plain SQLite over 1,000 iterations, sqlite_us is 500 and
// x_sqlite is 2. Call it after the timing loop, when the iteration count is final.
void Report(benchmark::State& state, double engine_s, double plain_s) {
  state.counters["sqlite_us"] = plain_s / state.iterations() * 1e6;
  state.counters["x_sqlite"] = engine_s / plain_s;
}

void BM_OpenTenFiles(benchmark::State& state) {
  fs::path dir = DataDir(static_cast<int>(state.range(0)));
  Engine engine(dir);
  DataFiles files(engine);
  double engine_s = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    // All files are opened before the first is closed, so both sides hold the whole set open at
    // once.
    for (auto* f : files.order) f->Open();
    for (auto* f : files.order) f->Close();
    engine_s += Seconds(t);
    if (engine.ErrorCode() != 0) state.SkipWithError(engine.Error().c_str());
  }
  auto t = Clock::now();
  for (int64_t i = 0; i < state.iterations(); ++i) {
    std::vector<sqlite3*> dbs;
    for (auto* f : files.order) {
      sqlite3* db = Plain(f->path());
      // sqlite3_open_v2 puts off reading the file, so a statement has to run before the open costs
      // anything; reading the rows of brinmore_meta forces the header and schema to be loaded.
      sqlite3_stmt* st = Prep(db, "SELECT name, value FROM brinmore_meta");
      while (sqlite3_step(st) == SQLITE_ROW) {
      }
      sqlite3_finalize(st);
      dbs.push_back(db);
    }
    for (sqlite3* db : dbs) sqlite3_close(db);
  }
  Report(state, engine_s, Seconds(t));
}

// Walks the whole file in LASTKEY order. Eof is asked before each Next, so an empty file would
// read nothing. The plain side adds rowid to its ORDER BY to fix the order among equal last names.
void BM_ScanLastKey(benchmark::State& state) {
  fs::path dir = DataDir(static_cast<int>(state.range(0)));
  Engine engine(dir);
  CompanyFile COM(engine);
  COM.Open();
  double engine_s = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    COM.Set(COM.LASTKEY);
    while (!COM.Eof()) {
      COM.Next();
      ++rows;
    }
    engine_s += Seconds(t);
  }
  // rows runs on over all iterations, so the division gives the records of a single pass.
  state.counters["records"] = static_cast<double>(rows / state.iterations());
  sqlite3* db = Plain(COM.path());
  sqlite3_stmt* st = Prep(db, std::string("SELECT ") + kCols + " FROM COMPANY ORDER BY _LAST7, rowid");
  auto t = Clock::now();
  int64_t sum = 0;
  for (int64_t i = 0; i < state.iterations(); ++i) {
    while (sqlite3_step(st) == SQLITE_ROW) sum += Consume(st);
    sqlite3_reset(st);
  }
  Report(state, engine_s, Seconds(t));
  benchmark::DoNotOptimize(sum);
  // The order is required: sqlite3_close refuses a connection that still has unfinalized
  // statements.
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void BM_Locate(benchmark::State& state) {
  fs::path dir = DataDir(static_cast<int>(state.range(0)));
  Engine engine(dir);
  CompanyFile COM(engine);
  COM.Open();
  std::vector<std::string> names;
  std::mt19937 rng(7);
  // Prefixes of 3 to 6 letters, as a user might type them: i = 0 cuts a name to 3 letters, i = 3
  // to 6, and i = 4 starts again at 3. A shorter name stays whole.
  for (int i = 0; i < 1024; ++i) names.push_back(LastName(rng()).substr(0, 3 + i % 4));
  size_t i = 0;
  double engine_s = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    COM.Clear();
    // The index wraps after 1,024 names; the plain loop below starts at the same first name and
    // wraps alike, so both sides look up the same sequence.
    COM.LAST7 = names[i++ % names.size()];
    COM.SetByValue(COM.LASTKEY);
    COM.Next();
    engine_s += Seconds(t);
  }
  sqlite3* db = Plain(COM.path());
  sqlite3_stmt* st =
      Prep(db, std::string("SELECT ") + kCols + " FROM COMPANY WHERE _LAST7 >= ?1 ORDER BY _LAST7, rowid LIMIT 1");
  auto t = Clock::now();
  int64_t sum = 0;
  for (int64_t k = 0; k < state.iterations(); ++k) {
    // The statement compares with the stored key column _LAST7, so the typed name has to be put
    // into the key's form, upper case and 7 wide, before it is bound. This work is timed, as the
    // engine's own handling of LAST7 is.
    std::string key = brinmore::Fit(brinmore::Upper(names[k % names.size()]), 7);
    // SQLITE_TRANSIENT makes SQLite keep its own copy of the key, whose string lives only until
    // the end of this pass.
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) sum += Consume(st);
    sqlite3_reset(st);
  }
  Report(state, engine_s, Seconds(t));
  benchmark::DoNotOptimize(sum);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void BM_GetByNumber(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  fs::path dir = DataDir(n);
  Engine engine(dir);
  CompanyFile COM(engine);
  COM.Open();
  std::mt19937 rng(9);
  double engine_s = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    // The remainder lies in 0 to n - 1, so adding 1 gives record numbers 1 to n.
    COM.Get(1 + static_cast<int64_t>(rng() % n));
    engine_s += Seconds(t);
  }
  sqlite3* db = Plain(COM.path());
  sqlite3_stmt* st = Prep(db, std::string("SELECT ") + kCols + " FROM COMPANY WHERE rowid = ?1");
  // Starting the generator again from the same seed makes the plain side fetch the same records in
  // the same order. A draw added to one loop has to be added to the other.
  rng.seed(9);
  auto t = Clock::now();
  int64_t sum = 0;
  for (int64_t k = 0; k < state.iterations(); ++k) {
    sqlite3_bind_int64(st, 1, 1 + static_cast<int64_t>(rng() % n));
    while (sqlite3_step(st) == SQLITE_ROW) sum += Consume(st);
    sqlite3_reset(st);
  }
  Report(state, engine_s, Seconds(t));
  benchmark::DoNotOptimize(sum);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// One pass: 1,000 ADDs, 1,000 PUTs of existing records, and the added ones
// deleted again, so the cached file stays as it was.
void BM_AddPutStream(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  fs::path dir = DataDir(n);
  constexpr int kBatch = 1000;
  double engine_s = 0;
  {
    // The inner block destroys the file and the engine before the plain connection starts writing
    // to the same database.
    Engine engine(dir);
    CompanyFile COM(engine);
    COM.Open();
    std::mt19937 rng(11);
    for (auto _ : state) {
      auto t = Clock::now();
      COM.Stream();
      std::vector<int64_t> added;
      for (int i = 0; i < kBatch; ++i) {
        FillCompany(COM, n + 1 + i, rng);
        COM.Add();
        // The record number is taken right after each Add, while the new record is still the
        // current one; the last loop needs it to delete exactly these records.
        added.push_back(COM.Pointer());
      }
      for (int i = 0; i < kBatch; ++i) {
        COM.Get(1 + static_cast<int64_t>(rng() % n));
        COM.POSITION = (i % 2) ? "Purchasing" : "Buyer";
        COM.Put();
      }
      for (int64_t p : added) {
        COM.Get(p);
        COM.Delete();
      }
      COM.Flush();
      engine_s += Seconds(t);
      if (engine.ErrorCode() != 0) state.SkipWithError(engine.Error().c_str());
    }
  }
  // The same rows with the same statements, the key columns computed here.
  sqlite3* db = Plain(dir / "COMPANY.DAT");
  // Seven characters are cut off, the five of "rowid" plus the comma and the space. That leaves 31
  // columns, matched by the first "?" and the 30 added in the loop; the three key columns bring
  // the parameters to 34.
  std::string cols = std::string(kCols).substr(7);  // without rowid
  std::string q = "?";
  for (int i = 1; i < 31; ++i) q += ", ?";
  sqlite3_stmt* ins =
      Prep(db, "INSERT INTO COMPANY (" + cols + ", _COMPANY7, _LAST7, _SELECTED) VALUES (" + q + ", ?, ?, ?)");
  sqlite3_stmt* get = Prep(db, std::string("SELECT ") + kCols + " FROM COMPANY WHERE rowid = ?1");
  sqlite3_stmt* upd = Prep(db, "UPDATE COMPANY SET POSITION = ?1 WHERE rowid = ?2");
  sqlite3_stmt* del = Prep(db, "DELETE FROM COMPANY WHERE rowid = ?1");
  // This engine only serves to construct row, which is never opened: it is a record in memory that
  // FillCompany fills and the INSERT takes its values from.
  Engine scratch_engine("/nonexistent");
  CompanyFile row(scratch_engine);
  // The same seed as on the engine's side, with the draws made in the same order, gives the same
  // contacts and the same records to update.
  std::mt19937 rng(11);
  auto t = Clock::now();
  for (int64_t k = 0; k < state.iterations(); ++k) {
    // The flag is raised and lowered inside one transaction, so the committed value is 0 again.
    // BEGIN IMMEDIATE takes the write lock at once instead of at the first write.
    sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE brinmore_state SET own_write = 1", nullptr, nullptr, nullptr);
    std::vector<int64_t> added;
    for (int i = 0; i < kBatch; ++i) {
      FillCompany(row, n + 1 + i, rng);
      int p = 1;
      for (auto* f : row.fields()) {
        // A group has no column of its own in kCols, so it must not use up a parameter. One extra
        // or missing bind here would shift every later value into the wrong column.
        if (f->kind() == brinmore::record::Field::Kind::kGroup) continue;
        if (f->kind() == brinmore::record::Field::Kind::kLong) {
          sqlite3_bind_int64(ins, p++, static_cast<const brinmore::record::LongField*>(f)->get());
        } else {
          std::string s = static_cast<const brinmore::record::StrField*>(f)->str();
          sqlite3_bind_text(ins, p++, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
      }
      // The key columns follow in the order the INSERT names them, as parameters 32 to 34, each in
      // upper case and fitted to its field's width.
      for (const auto* f : {&row.COMPANY7, &row.LAST7, &row.SELECTED}) {
        std::string s = brinmore::Fit(brinmore::Upper(f->str()), static_cast<size_t>(f->width()));
        sqlite3_bind_text(ins, p++, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
      sqlite3_step(ins);
      sqlite3_reset(ins);
      added.push_back(sqlite3_last_insert_rowid(db));
    }
    for (int i = 0; i < kBatch; ++i) {
      sqlite3_bind_int64(get, 1, 1 + static_cast<int64_t>(rng() % n));
      int64_t id = 0;
      while (sqlite3_step(get) == SQLITE_ROW) Consume(get), id = sqlite3_column_int64(get, 0);
      sqlite3_reset(get);
      // A string literal lives as long as the program, so SQLITE_STATIC lets SQLite use it without
      // a copy.
      sqlite3_bind_text(upd, 1, (i % 2) ? "Purchasing" : "Buyer", -1, SQLITE_STATIC);
      sqlite3_bind_int64(upd, 2, id);
      sqlite3_step(upd);
      sqlite3_reset(upd);
    }
    for (int64_t p : added) {
      // Each record is read before it is deleted, to match the Get that comes before Delete on the
      // engine's side.
      sqlite3_bind_int64(get, 1, p);
      while (sqlite3_step(get) == SQLITE_ROW) Consume(get);
      sqlite3_reset(get);
      sqlite3_bind_int64(del, 1, p);
      sqlite3_step(del);
      sqlite3_reset(del);
    }
    sqlite3_exec(db, "UPDATE brinmore_state SET own_write = 0; COMMIT", nullptr, nullptr, nullptr);
  }
  Report(state, engine_s, Seconds(t));
  for (auto* st : {ins, get, upd, del}) sqlite3_finalize(st);
  sqlite3_close(db);
}

void BM_Build(benchmark::State& state) {
  fs::path dir = DataDir(static_cast<int>(state.range(0)));
  double engine_s = 0;
  {
    Engine engine(dir);
    CompanyFile COM(engine);
    COM.Open();
    for (auto _ : state) {
      auto t = Clock::now();
      COM.Build();
      engine_s += Seconds(t);
      if (engine.ErrorCode() != 0) state.SkipWithError(engine.Error().c_str());
    }
  }
  // Plain SQLite rebuilding the same five indexes from the stored columns.
  sqlite3* db = Plain(dir / "COMPANY.DAT");
  auto t = Clock::now();
  for (int64_t k = 0; k < state.iterations(); ++k) {
    // REINDEX with a table's name rebuilds all indexes of that table and leaves its rows alone.
    sqlite3_exec(db, "BEGIN IMMEDIATE; REINDEX COMPANY; COMMIT", nullptr, nullptr, nullptr);
  }
  Report(state, engine_s, Seconds(t));
  sqlite3_close(db);
}

// The start-up after someone changed `rows` records of COMPANY outside the
// program (a changed last name each, spread over the file), beside a clean
// start-up of the same file in the same iteration: opening the ten files.
void BM_OpenAfterOutsideChange(benchmark::State& state) {
  fs::path dir = DataDir(static_cast<int>(state.range(0)));
  const int64_t rows = state.range(1);
  // Spreads the changes evenly: 10,000 rows out of 100,000 give a step of 10 and so records 10, 20
  // up to 100,000, while a single row gives a step of 100,000 and so the last record. The lower
  // bound of 1 keeps the SQL from taking a remainder by 0.
  const int64_t step = std::max<int64_t>(1, state.range(0) / rows);
  Engine engine(dir);
  DataFiles files(engine);
  // Returns the seconds for opening all files, with any rebuild included and the closing left out.
  // It leaves the files closed, so the next call opens them afresh.
  auto open_all = [&] {
    auto t = Clock::now();
    for (auto* f : files.order) {
      f->Open();
      if (engine.ErrorCode() == 46) f->Build();  // what the start-up does
    }
    double s = Seconds(t);
    if (engine.ErrorCode() != 0) state.SkipWithError(engine.Error().c_str());
    for (auto* f : files.order) f->Close();
    return s;
  };
  brinmore::bench::Ratio clean(state, "clean");
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = Plain(dir / "COMPANY.DAT");
    // The CASE gives each chosen row a different name every time: Smith becomes Jones and anything
    // else becomes Smith. Setting a fixed name would change nothing from the second iteration on.
    std::string sql = "UPDATE COMPANY SET LAST7 = CASE WHEN LAST7 = 'Smith' THEN 'Jones' ELSE 'Smith' END "
                      "WHERE rowid IN (SELECT rowid FROM COMPANY WHERE rowid % " + std::to_string(step) +
                      " = 0 LIMIT " + std::to_string(rows) + ")";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    state.ResumeTiming();
    double changed = open_all();
    state.PauseTiming();
    // The clean start-up has to come second: it opens the files after the call above has dealt
    // with the change. The library's timer is paused here, so its own time covers only the
    // start-up after the change.
    clean.Add(changed, open_all());
    state.ResumeTiming();
  }
  clean.Report();
}

}  // namespace

using brinmore::bench::Min;
// "min" is added to the library's own aggregates over the five repetitions, and the rows of the
// single repetitions are not shown.
BENCHMARK(BM_OpenTenFiles)->Apply(brinmore::bench::Sizes)->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScanLastKey)->Apply(brinmore::bench::Sizes)->Unit(benchmark::kMillisecond)->Iterations(3)
    ->Repetitions(5)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);
BENCHMARK(BM_Locate)->Apply(brinmore::bench::Sizes)->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);
BENCHMARK(BM_GetByNumber)->Apply(brinmore::bench::Sizes)->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);
// The fixed count bounds the writing: five iterations are 15,000 adds, puts and deletes per
// repetition on each side.
BENCHMARK(BM_AddPutStream)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5)
    ->Repetitions(5)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);
// The first argument is the number of records in the file, the second the number changed before
// each start-up.
BENCHMARK(BM_OpenAfterOutsideChange)
    ->Args({100000, 1})->Args({100000, 10000})->Args({1000000, 1})->Args({1000000, 10000})
    ->Unit(benchmark::kMillisecond)->Iterations(3)
    ->Repetitions(5)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);
// With one iteration, each repetition times a single rebuild, and the aggregates are taken over
// three of them.
BENCHMARK(BM_Build)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(3)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
