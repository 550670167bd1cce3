// The data sets the benchmarks run on: made once, kept between runs under
// BRINMORE_BENCH_DIR (/tmp/brinmore-bench when unset), each in a folder of
// its own name.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "files/demo.h"
#include "files/files.h"
#include "text/dates.h"

namespace brinmore::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

inline std::filesystem::path BenchRoot() {
  const char* dir = std::getenv("BRINMORE_BENCH_DIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp/brinmore-bench";
}

// Adds `count` records to `file` (opened here), each filled by fill(i),
// i from 1, in passes of 50,000: commits of that size keep the generation
// linear at a million records.
inline void Generate(record::File& file, int count, const std::function<void(int)>& fill) {
  file.Open();
  for (int i = 1; i <= count; ++i) {
    if (i % 50000 == 1) file.Stream();
    file.Clear();
    fill(i);
    file.Add();
    if (i % 50000 == 0 || i == count) file.Flush();
  }
  if (file.engine().ErrorCode() != 0) {
    std::fprintf(stderr, "generating %s: %s\n", file.name().c_str(), file.engine().Error().c_str());
    std::abort();
  }
}

// The data set `name`: the ten files, filled by make the first time. It is
// made in a folder beside its place and moved there whole, so that a run
// cut short never leaves half a set for the next run to measure.
inline std::filesystem::path CachedDataSet(const std::string& name, const std::function<void(files::DataFiles&)>& make) {
  namespace fs = std::filesystem;
  const fs::path dir = BenchRoot() / name;
  if (fs::exists(dir / "FOLLOWUP.DAT")) return dir;
  const fs::path tmp = dir.string() + ".new." + std::to_string(getpid());
  fs::remove_all(tmp);
  fs::create_directories(tmp);
  std::fprintf(stderr, "generating the data set %s ...\n", dir.c_str());
  {
    record::Engine engine(tmp);
    files::DataFiles files(engine);
    for (record::File* f : files.order) f->Create();
    make(files);
    if (engine.ErrorCode() != 0) {
      std::fprintf(stderr, "generating: %s\n", engine.Error().c_str());
      std::abort();
    }
  }
  fs::remove_all(dir);
  fs::rename(tmp, dir);
  return dir;
}

// The demo data set of `contacts` contacts (`brinmore --demo --contacts N`,
// today 20 December 2026), made once under the name demo-N the same way:
// whole or not at all.
inline std::filesystem::path CachedDemoSet(int contacts) {
  namespace fs = std::filesystem;
  const fs::path dir = BenchRoot() / ("demo-" + std::to_string(contacts));
  if (fs::exists(dir / "FOLLOWUP.DAT")) return dir;
  const fs::path tmp = dir.string() + ".new." + std::to_string(getpid());
  fs::remove_all(tmp);
  fs::create_directories(BenchRoot());
  std::fprintf(stderr, "generating %d demo contacts in %s ...\n", contacts, dir.c_str());
  const auto made = files::CreateDemoFiles(tmp, contacts, dates::FromCivil(2026, 12, 20));
  if (!made) {
    std::fprintf(stderr, "generating: %s\n", made.message.c_str());
    std::abort();
  }
  fs::remove_all(dir);
  fs::rename(tmp, dir);
  return dir;
}

}  // namespace brinmore::bench
