// Find anything at size: the first page of hits (19, as the Find screen
// shows) for two-word queries on both stores, beside a plain LIKE '%...%'
// scan of the same columns as the anchor; the index's share of the files'
// size; a stream pass of notes with and without the index.
//
// The data set: N contacts, 3N notes and 2N history records whose text is
// drawn from a word list of 6,000 made-up words made here, with the
// frequencies of a natural text (Zipf: a few words in most records, most
// words in a few), made once into BRINMORE_BENCH_DIR/find-N and, with
// BRINMORE_BENCH_DATABASE set, copied once into its schema bench_find_N.
//   BRINMORE_BENCH_DATABASE="$(cat /tmp/pg.conninfo)" build-bench/bench/find/bench_find
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "data_set.h"
#include "files/copy.h"
#include "files/files.h"
#include "find/find.h"
#include "text/text.h"

namespace brinmore::bench {
namespace {

namespace fs = std::filesystem;
using record::Engine;
using record::Store;

// Times Find against hand-written LIKE scans of the same rows, measures how much room its index
// takes, and weighs what keeping that index costs a stream of writes. One word list feeds both the
// generated records and the queries, so a word's place in the list decides how common it is and
// which queries use it. The directory set is generated first and is the source of the database
// copy; both are kept for later runs, while the stream benchmark wipes a scratch store of its own.
// Each random generator starts from a fixed seed, so reordering the draws changes the data.
constexpr int kWords = 6000;
// A multiple of four, so that Queries() makes 25 of each of its four kinds.
constexpr int kQueries = 100;
// A fixed day rather than the clock's, so that a set cached earlier holds the same dates as one
// made now.
const int32_t kToday = dates::FromCivil(2026, 12, 20);

// Empty when the variable is unset; the benchmarks test for that and skip their database half.
std::string Database() {
  const char* v = std::getenv("BRINMORE_BENCH_DATABASE");
  return v ? v : "";
}

// Made-up words of two to four syllables, each once, in a fixed order: the
// first are the frequent ones.
const std::vector<std::string>& WordList() {
  // Built on the first call and kept for the whole run. The vector holds the order in which words
  // were first drawn, which is their rank; the set only turns away repeats, and its alphabetical
  // order must not be used instead.
  static const std::vector<std::string> words = [] {
    const char* onsets[] = {"b", "c", "d", "f", "g", "h", "j", "k", "l", "m", "n", "p", "r", "s", "t", "v", "w",
                            "z", "br", "ch", "dr", "gl", "pl", "st", "tr", "sh"};
    const char* vowels[] = {"a", "e", "i", "o", "u", "ai", "ou", "ea"};
    std::mt19937 rng(5000);
    std::set<std::string> seen;
    std::vector<std::string> out;
    while (static_cast<int>(out.size()) < kWords) {
      std::string w;
      // Two to four syllables, each an onset and a vowel: "b" + "a" and "ch" + "ou" give "bachou",
      // and one word in three or so gets a closing "n". Words therefore hold lower-case letters
      // only, which Capital() and the LIKE patterns rely on.
      const int syllables = 2 + static_cast<int>(rng() % 3);
      for (int s = 0; s < syllables; ++s) w += std::string(onsets[rng() % std::size(onsets)]) + vowels[rng() % std::size(vowels)];
      if (rng() % 3 == 0) w += "n";
      if (seen.insert(w).second) out.push_back(w);
    }
    return out;
  }();
  return words;
}

// Word ranks by Zipf's law (frequency 1/rank).
class Zipf {
 public:
  Zipf() {
    std::vector<double> weights;
    for (int r = 1; r <= kWords; ++r) weights.push_back(1.0 / r);
    // The distribution scales the weights to a sum of 1 and yields an index from 0, so rank 1 is
    // WordList()[0]. The weights add up to about 9.28, so the first word is about 10.8% of all
    // draws and the second half that.
    pick_ = std::discrete_distribution<int>(weights.begin(), weights.end());
  }
  const std::string& Word(std::mt19937& rng) { return WordList()[static_cast<size_t>(pick_(rng))]; }
  std::string Words(std::mt19937& rng, int n, size_t width) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      const std::string& w = Word(rng);
      // Stops at the first word that would pass the width, so no word is cut. The 1 is the
      // separating space, counted for the first word too. The result can hold fewer than n words.
      if (s.size() + w.size() + 1 > width) break;
      s += (s.empty() ? "" : " ") + w;
    }
    return s;
  }

 private:
  std::discrete_distribution<int> pick_;
};

std::string Capital(std::string w) {
  // Needs a non-empty word that starts with a to z, as those of WordList() do.
  w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

Store DirectoryStore(int n) {
  // The lambda runs only when the folder is not there yet. After a change to it, an existing
  // find-N still serves the old data until the folder is removed.
  const fs::path dir = CachedDataSet("find-" + std::to_string(n), [n](files::DataFiles& f) {
    std::mt19937 rng(38);
    Zipf zipf;
    Generate(f.COM, n, [&](int i) {
      f.COM.NUMBER = i;
      f.COM.LASTNAME = Capital(zipf.Word(rng));
      f.COM.FIRSTNAME = Capital(zipf.Word(rng));
      f.COM.COMPANY = Capital(zipf.Word(rng)) + " " + Capital(zipf.Word(rng)) + " Inc.";
      f.COM.CITY = Capital(zipf.Word(rng));
      f.COM.LASTCONTACT = kToday - static_cast<int32_t>(rng() % 3000);
    });
    Generate(f.NTS, 3 * n, [&](int i) {
      // Deals the notes out in rounds: with n = 100,000, records 1, 100,001 and 200,001 all go to
      // contact 1. Each contact gets exactly three notes and, by the same sum below, two history
      // records.
      f.NTS.COMNUMBER = 1 + (i - 1) % n;
      f.NTS.DATE = kToday - static_cast<int32_t>(rng() % 3000);
      // 8 to 37 words, ended early if they would pass 500 characters.
      f.NTS.NOTE.set(FromUtf8(zipf.Words(rng, 8 + static_cast<int>(rng() % 30), 500)));
    });
    Generate(f.HIS, 2 * n, [&](int i) {
      f.HIS.COMNUMBER = 1 + (i - 1) % n;
      f.HIS.DATE = kToday - static_cast<int32_t>(rng() % 3000);
      f.HIS.ACTIVITY = "Call";
      f.HIS.ACTION = zipf.Words(rng, 6, 45);
    });
  });
  return Store{dir, {}, {}};
}

// The same set in the database, copied once from the directory's.
Store DatabaseStore(int n) {
  Store store{fs::temp_directory_path(), Database(), "bench_find_" + std::to_string(n)};
  {
    // Every file opens as it stands (one whose index is of an older form
    // asks for BUILD): the set is copied again otherwise.
    Engine engine(store);
    files::DataFiles files(engine);
    bool usable = true;
    for (record::File* f : files.order) {
      f->Open();
      // One file that fails to open makes the whole copy unusable; a later success cannot set this
      // back to true.
      usable = usable && engine.ErrorCode() == 0;
    }
    if (usable && files.COM.Records() == n) return store;
  }
  PGconn* c = PQconnectdb(store.database.c_str());
  // IF EXISTS lets the first run pass, when there is no schema yet; CASCADE takes the tables along
  // with it.
  PQclear(PQexec(c, ("DROP SCHEMA IF EXISTS \"" + store.schema + "\" CASCADE").c_str()));
  PQfinish(c);
  std::fprintf(stderr, "copying the data set into the schema %s ...\n", store.schema.c_str());
  if (!files::CopyDataSet(DirectoryStore(n), store, stderr)) std::abort();
  c = PQconnectdb(store.database.c_str());
  // Freshly copied tables may have no planner statistics yet. Gathering them here keeps the first
  // measured queries from being planned on guesses.
  PQclear(PQexec(c, "ANALYZE"));
  PQfinish(c);
  return store;
}

// Two words each, mixing the frequent (the first 100) and the rare (beyond
// the 3,000th): frequent and rare, rare and frequent, both frequent, both rare.
std::vector<std::string> Queries() {
  std::mt19937 rng(100);
  const auto& w = WordList();
  const auto frequent = [&] { return w[rng() % 100]; };
  // Indexes 3,000 to 5,999. Together these words make up only about 7.5% of the draws, against
  // some 56% for the first hundred.
  const auto rare = [&] { return w[3000 + rng() % (kWords - 3000)]; };
  std::vector<std::string> out;
  for (int i = 0; i < kQueries; ++i) {
    switch (i % 4) {
      // Exactly one space must stand between the words: the anchor loops split the query at it.
      case 0: out.push_back(frequent() + " " + rare()); break;
      case 1: out.push_back(rare() + " " + frequent()); break;
      case 2: out.push_back(frequent() + " " + frequent()); break;
      default: out.push_back(rare() + " " + rare()); break;
    }
  }
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // For an even count this is the upper of the two middle values: of 100 timings, the 51st
  // smallest.
  return v.empty() ? 0 : v[v.size() / 2];
}

// The anchor: the same columns scanned with LIKE '%word%' for both words,
// the newest 19 of each file.
struct LikeSql {
  // Names the table and, with .DAT added, the file that holds it.
  const char* file;
  const char* text;     // SQLite
  const char* pg_text;  // PostgreSQL
  const char* date;
};
// Both anchor classes walk this table in order. The ' ' between columns keeps a pattern from
// matching across the end of one name and the start of the next, while the two halves of a split
// column are joined without a gap.
constexpr LikeSql kLike[] = {
    {"COMPANY", "LAST7 || LAST_TAIL || ' ' || FIRSTNAME || ' ' || COMPANY7 || COMPANY_TAIL || ' ' || CITY",
     "\"LAST7\" || \"LAST_TAIL\" || ' ' || \"FIRSTNAME\" || ' ' || \"COMPANY7\" || \"COMPANY_TAIL\" || ' ' || \"CITY\"",
     "LASTCONTACT"},
    {"NOTES", "NOTE", "\"NOTE\"", "DATE"},
    {"HISTORY", "ACTION", "\"ACTION\"", "DATE"},
};

class SqliteLike {
 public:
  explicit SqliteLike(const fs::path& dir) {
    for (const LikeSql& l : kLike) {
      sqlite3* db = nullptr;
      sqlite3_open_v2((dir / (std::string(l.file) + ".DAT")).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
      sqlite3_stmt* st = nullptr;
      // SQLite's LIKE ignores the case of ASCII letters, so a lower-case query word also finds a
      // capitalised name. The limit applies to each file, so one Run can count up to 57 rows.
      const std::string sql = std::string("SELECT rowid FROM ") + l.file + " WHERE (" + l.text + ") LIKE ?1 AND (" +
                              l.text + ") LIKE ?2 ORDER BY " + l.date + " DESC LIMIT 19";
      // Preparing reads the schema, so a missing table or column ends the run here, before
      // anything is timed.
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        std::abort();
      }
      dbs_.push_back(db);
      statements_.push_back(st);
    }
  }
  ~SqliteLike() {
    // Statements go first: sqlite3_close refuses a connection that still has unfinalized ones and
    // leaves it open.
    for (sqlite3_stmt* st : statements_) sqlite3_finalize(st);
    for (sqlite3* db : dbs_) sqlite3_close(db);
  }
  size_t Run(const std::string& a, const std::string& b) {
    size_t rows = 0;
    // The words need no escaping, since they contain neither % nor _.
    const std::string pa = "%" + a + "%", pb = "%" + b + "%";
    for (sqlite3_stmt* st : statements_) {
      sqlite3_bind_text(st, 1, pa.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, pb.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(st) == SQLITE_ROW) ++rows;
      // Without the reset, the binds of the next query would be refused, because the statement has
      // already been stepped.
      sqlite3_reset(st);
    }
    return rows;
  }

 private:
  std::vector<sqlite3*> dbs_;
  std::vector<sqlite3_stmt*> statements_;
};

// PostgreSQL folds unquoted names to lower case, so the upper-case tables and columns are found
// only in quotes.
std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// The PostgreSQL side of the anchor: the constructor prepares one statement per kLike entry, named
// like0, like1 and so on, and Run calls them by the same index. ILIKE stands in for SQLite's
// case-blind LIKE.
class PgLike {
 public:
  explicit PgLike(const Store& store) : conn_(PQconnectdb(store.database.c_str())) {
    int i = 0;
    for (const LikeSql& l : kLike) {
      const std::string text = l.pg_text;
      const std::string sql = "SELECT \"_recno\" FROM " + Quoted(store.schema) + "." + Quoted(l.file) + " WHERE (" + text +
                              ") ILIKE $1 AND (" + text + ") ILIKE $2 ORDER BY " + Quoted(l.date) + " DESC LIMIT 19";
      PGresult* r = PQprepare(conn_, ("like" + std::to_string(i++)).c_str(), sql.c_str(), 2, nullptr);
      // A failed connection shows up here too, since nothing can be prepared on it.
      if (PQresultStatus(r) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "%s\n%s\n", sql.c_str(), PQerrorMessage(conn_));
        std::abort();
      }
      PQclear(r);
    }
  }
  ~PgLike() { PQfinish(conn_); }
  size_t Run(const std::string& a, const std::string& b) {
    size_t rows = 0;
    const std::string pa = "%" + a + "%", pb = "%" + b + "%";
    const char* values[] = {pa.c_str(), pb.c_str()};
    for (size_t i = 0; i < std::size(kLike); ++i) {
      PGresult* r = PQexecPrepared(conn_, ("like" + std::to_string(i)).c_str(), 2, values, nullptr, nullptr, 0);
      rows += static_cast<size_t>(PQntuples(r));
      PQclear(r);
    }
    return rows;
  }

 private:
  PGconn* conn_;
};

// range(0): contacts; range(1): 0 the directory store, 1 the database.
void BM_FindFirstPage(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool database = state.range(1) != 0;
  if (database && Database().empty()) return state.SkipWithError("BRINMORE_BENCH_DATABASE is not set");
  const Store store = database ? DatabaseStore(n) : DirectoryStore(n);
  const std::vector<std::string> queries = Queries();
  Engine engine(store);
  files::DataFiles files(engine);
  for (record::File* f : files.order) f->Share();
  if (engine.ErrorCode() != 0) return state.SkipWithError(engine.Error().c_str());
  std::vector<double> ours, anchor;
  size_t hits = 0, like_rows = 0;
  for (auto _ : state) {
    double total = 0;
    for (const std::string& q : queries) {
      const auto t = Clock::now();
      std::string error;
      // The timed part includes converting and parsing the query as well as the search itself.
      hits += find::Find(files, find::ParseQuery(FromUtf8(q)), {.limit = 19}, error).size();
      const double s = Seconds(t);
      if (!error.empty()) return state.SkipWithError(error.c_str());
      ours.push_back(s * 1000);
      total += s;
    }
    // Manual time in seconds, the sum of the Find calls alone; the anchor pass that follows is not
    // part of it.
    state.SetIterationTime(total);
    if (database) {
      // Connecting and preparing happen before the clock starts, so the anchor is charged for its
      // queries only.
      PgLike like(store);
      for (const std::string& q : queries) {
        const auto t = Clock::now();
        // "bace douku" is split into "bace" and "douku".
        like_rows += like.Run(q.substr(0, q.find(' ')), q.substr(q.find(' ') + 1));
        anchor.push_back(Seconds(t) * 1000);
      }
    } else {
      SqliteLike like(store.directory);
      for (const std::string& q : queries) {
        const auto t = Clock::now();
        like_rows += like.Run(q.substr(0, q.find(' ')), q.substr(q.find(' ') + 1));
        anchor.push_back(Seconds(t) * 1000);
      }
    }
  }
  state.counters["median_ms"] = Median(ours);
  state.counters["max_ms"] = *std::max_element(ours.begin(), ours.end());
  state.counters["like_median_ms"] = Median(anchor);
  // A ratio of medians, not of totals as in Ratio, so a few slow queries do not sway it. 2 ms
  // against 400 ms gives 0.005; below 1, Find is the faster.
  state.counters["x_like"] = Median(ours) / Median(anchor);
  // Hits of one pass over all the queries, not of one query; like_rows is counted the same way and
  // cannot pass 5,700.
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
  state.counters["like_rows"] = static_cast<double>(like_rows) / static_cast<double>(state.iterations());
}

// The index's bytes beside the rest of the files (counters only).
void BM_IndexSize(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool database = state.range(1) != 0;
  if (database && Database().empty()) return state.SkipWithError("BRINMORE_BENCH_DATABASE is not set");
  const Store store = database ? DatabaseStore(n) : DirectoryStore(n);
  double index = 0, all = 0;
  for (auto _ : state) {
    // The directory branch adds up file by file, so without this a second iteration would double
    // the sums.
    index = all = 0;
    if (database) {
      PGconn* c = PQconnectdb(store.database.c_str());
      const char* values[] = {store.schema.c_str()};
      // pg_total_relation_size already includes a table's indexes and TOAST data, so relkind 'r'
      // keeps the indexes from being counted twice. The backslash makes the underscore literal,
      // and coalesce turns the sum of no rows into 0.
      PGresult* r = PQexecParams(c,
                                 "SELECT coalesce(sum(pg_total_relation_size(c.oid)) FILTER (WHERE c.relname LIKE '%\\_search'), 0),"
                                 " coalesce(sum(pg_total_relation_size(c.oid)), 0) FROM pg_class c JOIN pg_namespace s ON"
                                 " s.oid = c.relnamespace WHERE s.nspname = $1 AND c.relkind = 'r'",
                                 1, nullptr, values, nullptr, nullptr, 0);
      if (PQntuples(r) == 1) {
        index = std::atof(PQgetvalue(r, 0, 0));
        all = std::atof(PQgetvalue(r, 0, 1));
      }
      PQclear(r);
      PQfinish(c);
    } else {
      for (const auto& entry : fs::directory_iterator(store.directory)) {
        // Passes over SQLite's side files as well: COMPANY.DAT-wal has the extension .DAT-wal.
        if (entry.path().extension() != ".DAT") continue;
        sqlite3* db = nullptr;
        sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        // dbstat is present only in an SQLite built with it; where it is lacking, the message
        // below is printed and the file adds nothing to either sum. SQLite's LIKE has no default
        // escape character, hence the ESCAPE clause.
        if (sqlite3_prepare_v2(db,
                               "SELECT coalesce(sum(pgsize) FILTER (WHERE name LIKE 'brinmore\\_search%' ESCAPE '\\'), 0),"
                               " sum(pgsize) FROM dbstat",
                               -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
          index += static_cast<double>(sqlite3_column_int64(st, 0));
          all += static_cast<double>(sqlite3_column_int64(st, 1));
        } else {
          std::fprintf(stderr, "dbstat: %s\n", sqlite3_errmsg(db));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
      }
    }
  }
  state.counters["index_MB"] = index / 1e6;
  state.counters["data_MB"] = (all - index) / 1e6;
  // Measured against the rest of the files, not the whole: 30 MB of index in 130 MB is 30%, not
  // 23%. If nothing was measured, the result is 0 instead of a division by zero.
  state.counters["index_pct_of_data"] = all > index ? 100 * index / (all - index) : 0;
}

// A stream pass over a fresh NOTES file: 20,000 ADDs, then 2,000 PUTs and
// 2,000 DELETEs, with the index kept, beside the same pass on a file
// declared without it (x_noindex: the ratio).
double StreamPass(const Store& store, bool indexed) {
  // Each pass starts from nothing, so the store given must be a scratch one. A database store's
  // directory is the system's temporary folder, which is why it must never reach the remove_all of
  // the other branch.
  if (store.is_database()) {
    PGconn* c = PQconnectdb(store.database.c_str());
    PQclear(PQexec(c, ("DROP SCHEMA IF EXISTS \"" + store.schema + "\" CASCADE").c_str()));
    PQfinish(c);
  } else {
    fs::remove_all(store.directory);
    fs::create_directories(store.directory);
  }
  Engine engine(store);
  files::NotesFile nts(engine);
  // Comes before Create, so that the file is made without the index from the start.
  if (!indexed) nts.DeclareSearch({});
  nts.Create();
  nts.Open();
  // Reseeded in each pass, so both write the same notes and change the same records, and the index
  // is the only difference.
  std::mt19937 rng(7);
  Zipf zipf;
  const auto t = Clock::now();
  nts.Stream();
  for (int i = 1; i <= 20000; ++i) {
    nts.Clear();
    // Spreads the notes over contacts 1 to 1,000, twenty each.
    nts.COMNUMBER = 1 + i % 1000;
    nts.DATE = kToday - static_cast<int32_t>(rng() % 3000);
    nts.NOTE.set(FromUtf8(zipf.Words(rng, 8 + static_cast<int>(rng() % 30), 500)));
    nts.Add();
  }
  for (int i = 0; i < 2000; ++i) {
    nts.Get(1 + static_cast<int64_t>(rng() % 20000));
    nts.NOTE.set(FromUtf8(zipf.Words(rng, 10, 500)));
    nts.Put();
  }
  for (int i = 0; i < 2000; ++i) {
    // Records 1, 11, 21 up to 19,991: all different, so no record is deleted twice.
    nts.Get(1 + static_cast<int64_t>(i * 10));
    nts.Delete();
  }
  // Inside the timed part, so that writes still pending at the end of the stream are paid for.
  nts.Flush();
  const double s = Seconds(t);
  if (engine.ErrorCode() != 0) {
    std::fprintf(stderr, "stream pass: %s\n", engine.Error().c_str());
    std::abort();
  }
  return s;
}

void BM_StreamPass(benchmark::State& state) {
  const bool database = state.range(0) != 0;
  if (database && Database().empty()) return state.SkipWithError("BRINMORE_BENCH_DATABASE is not set");
  const Store store = database ? Store{fs::temp_directory_path(), Database(), "bench_find_stream"}
                               : Store{BenchRoot() / "find-stream-run", {}, {}};
  Ratio ratio(state, "noindex");
  for (auto _ : state) {
    const double with = StreamPass(store, true);
    const double without = StreamPass(store, false);
    state.SetIterationTime(with);
    // 3 s with the index and 2 s without would report x_noindex as 1.5.
    ratio.Add(with, without);
  }
  ratio.Report();
}

// One iteration is enough, as it already runs all the queries; the repetitions supply the min and
// median rows.
BENCHMARK(BM_FindFirstPage)
    ->ArgsProduct({{100000, 1000000}, {0, 1}})
    ->ArgNames({"contacts", "database"})
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)
    ->Repetitions(3)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);
// No repetitions here: sizes are counted, not timed.
BENCHMARK(BM_IndexSize)
    ->ArgsProduct({{100000, 1000000}, {0, 1}})
    ->ArgNames({"contacts", "database"})
    ->Iterations(1);
BENCHMARK(BM_StreamPass)
    ->Arg(0)->Arg(1)->ArgName("database")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)
    ->Repetitions(5)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace brinmore::bench

BENCHMARK_MAIN();
