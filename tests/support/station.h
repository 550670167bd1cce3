// A station under test: a Program on a headless screen over a data directory
// of its own (or another station's), with a fixed clock. Procedures run
// against it exactly as in the program; the screen is read back as text.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "text/dates.h"
#include "files/demo.h"
#include "screen/headless.h"
#include "shell/program.h"
#include "support/temp_dir.h"

namespace brinmore::testing {

// 20 December 2026 at 10:30, unless a test moves the clock.
struct FixedClock {
  int32_t today = dates::FromCivil(2026, 12, 20);
  int32_t time = dates::TimeOf(10, 30);
  uint32_t next_random = 123456;

  Clock AsClock() {
    Clock c;
    c.today = [this] { return today; };
    c.time_of_day = [this] { return time; };
    c.random = [this] { return next_random++; };
    return c;
  }
};

class Station {
 public:
  explicit Station(const std::filesystem::path& dir) : Station(record::Store{dir, {}, {}}) {}
  explicit Station(const record::Store& store)
      : program_(std::make_unique<Program>(store, backend_, clock_.AsClock())) {
    program_->exit_by_exception = true;
    program_->screen.SetHelpDirectory(BRINMORE_HELP_DIR);
  }
  Program& p() { return *program_; }
  screen::HeadlessBackend& screen() { return backend_; }
  FixedClock& clock() { return clock_; }
  // Opens the ten files as the start-up does, for this station alone.
  void OpenAll() {
    for (record::File* f : program_->files.order) f->Open();
  }

 private:
  screen::HeadlessBackend backend_;
  FixedClock clock_;
  std::unique_ptr<Program> program_;
};

// Creates the ten empty data files in dir.
inline void CreateFiles(const std::filesystem::path& dir) {
  if (!files::CreateEmptyFiles(dir)) std::abort();
}

inline void CreateFiles(const record::Store& store) {
  if (!files::CreateEmptyFiles(store)) std::abort();
}

}  // namespace brinmore::testing
