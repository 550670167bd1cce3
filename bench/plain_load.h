// What several benchmarks measure beside their own work: a piece of work
// run in a child process of its own (its time and its peak memory alone),
// and the anchor of anything that loads a data set, plain SQLite copying
// the rows of the ten files into empty files of the same schema.
#pragma once

#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "files/files.h"

namespace brinmore::bench {

struct ChildRun {
  double seconds = 0;
  double peak_mb = 0;
  bool ok = false;
};

// Runs `work` in a child process: its wall time and peak resident memory.
// The child starts with the pages of this process resident (its peak counts
// them), so what this process freed, making a data set say, is given back
// to the system first.
inline ChildRun InChild(const std::function<bool()>& work) {
  malloc_trim(0);
  const auto t = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ChildRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

inline bool Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return true;
  std::fprintf(stderr, "%s: %s\n", sql.c_str(), err ? err : "?");
  sqlite3_free(err);
  return false;
}

// Copies every record of the ten files in `from` into the empty files of
// `to` with plain statements, as an application would: a SELECT stepped over
// the demo file, its values bound to an INSERT, one transaction per file.
inline bool PlainCopy(const std::filesystem::path& from, const std::filesystem::path& to, int cache_kib) {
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

}  // namespace brinmore::bench
