/*
 * Builds a station's shared state and carries calls between subsystems that do not know each
 * other. Procedures, the date finder and the print runner are registered first and looked up when
 * called; a missing one gives a notice or a neutral result. Undos of open forms are kept by token
 * until they are forgotten or run.
 */
#include "shell/program.h"

#include <cstdlib>
#include <ctime>
#include <random>

#include "text/dates.h"
#include "shell/prompts.h"

namespace brinmore {

// Set by the build from the project's version.
const std::string_view Program::kVersion = BRINMORE_VERSION;

Clock Clock::System() {
  Clock c;
  c.today = [] {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return dates::FromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  };
  c.time_of_day = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    // Midnight gives 1 and 12:30 gives 45000 * 100 + 1 = 4500001, so 0 is never a time of day.
    return static_cast<int32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 100 +
                                ts.tv_nsec / 10'000'000 + 1);
  };
  c.random = [] {
    std::random_device rd;
    return static_cast<uint32_t>(rd());
  };
  return c;
}

Program::Program(std::filesystem::path directory, screen::Backend& backend, Clock clock)
    : Program(record::Store{std::move(directory), {}, {}}, backend, std::move(clock)) {}

// The files are built on the engine, so the engine must stay declared before them. The wait
// handler keeps a reference to this object, which therefore must not move.
Program::Program(record::Store store, screen::Backend& backend, Clock clock)
    : engine(std::move(store)), files(engine), screen(backend), clock_(std::move(clock)) {
  screen.SetToday(clock_.today());
  ShowWaitsForOtherStations(*this);
}

int Program::OnAbandon(std::function<void()> undo) {
  // Tokens only grow, so the map's order is the order of registering and its last entry is the
  // innermost form.
  const int token = next_undo_++;
  undos_[token] = std::move(undo);
  return token;
}

void Program::Forget(int token) { undos_.erase(token); }

void Program::AbandonOpenForms() {
  while (!undos_.empty()) {
    auto last = std::prev(undos_.end());
    std::function<void()> undo = std::move(last->second);
    // Removed before it runs, so an undo may itself call Forget or OnAbandon, and none is run
    // twice.
    undos_.erase(last);
    undo();
  }
}

void Program::Register(ProcName name, Procedure procedure) {
  procedures_[std::string(name.view())] = std::move(procedure);
}

bool Program::Has(ProcName name) const { return procedures_.find(name.view()) != procedures_.end(); }

void Program::Call(ProcName name) {
  auto it = procedures_.find(name.view());
  if (it == procedures_.end()) {
    PAUSEMSG_(*this, U"This function is not available yet");
    return;
  }
  // Keep the procedure alive even if it re-registers names while it runs.
  Procedure procedure = it->second;
  procedure(*this);
}

int32_t Program::DATEFINDER(int32_t given) {
  if (!date_finder_) return given;
  // Works on a copy, so the finder stays alive even if another is registered while it runs.
  DateFinder finder = date_finder_;
  return finder(*this, given);
}

bool Program::PrintReport(uint8_t& screen_flag, const print::PrintJob& job) {
  if (!print_runner_) {
    PAUSEMSG_(*this, U"This function is not available yet");
    return false;
  }
  PrintRunner runner = print_runner_;
  return runner(*this, screen_flag, job);
}

void Program::Exit(int code) {
  if (exit_by_exception) throw ProgramExit{code};
  // std::exit does not unwind the stack: locals of the calling procedures, open windows among
  // them, are not destroyed.
  std::exit(code);
}

}  // namespace brinmore
