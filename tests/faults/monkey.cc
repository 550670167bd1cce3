// The monkey: the real program in tmux, driven with random keys weighted to
// the keys the screens take, over a demo data set, first as one station and
// then as two shared stations, for a bounded time. Afterwards: no crash and
// no sanitizer report, no ERROR.LOG entry, --check clean, no record hanging
// off a missing contact and no blank record left over.
//
//   faults_monkey [--seconds N] [--seed S]
//
// The seed is printed first, so that a failure replays with --seed. The
// program runs confined: SHELL is a command that returns at once (so "Go to
// DOS" comes straight back), the data directory has no RUN.BAT, the print
// spooler's and the mail programs' commands are stand-ins that refuse, and
// the only text typed is letters, digits and blanks, so every file name it
// types names a file in the data directory.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "faults/judge.h"
#include "files/files.h"
#include "files/joined_write.h"

namespace brinmore {
namespace {

namespace fs = std::filesystem;
using faults_test::Outcome;
using faults_test::Run;
using faults_test::Slurp;

struct Key {
  const char* name;  // as tmux send-keys names it
  int weight;
};

// The keys the screens take, weighted: moving and choosing most, Esc and
// Ctrl-Esc (here Ctrl-] and F12, which the program takes for it) often.
constexpr Key kKeys[] = {
    {"Enter", 14}, {"Escape", 9}, {"C-]", 3},    {"F12", 1},    {"Up", 8},     {"Down", 10}, {"Left", 3},
    {"Right", 3},  {"PageUp", 3}, {"PageDown", 3}, {"Home", 2}, {"End", 2},    {"IC", 3},    {"DC", 2},
    {"Tab", 3},    {"BTab", 1},   {"BSpace", 2}, {"C-j", 3},    {"F1", 1},     {"F2", 2},    {"F3", 1},
    {"F4", 1},     {"F5", 1},     {"F6", 1},     {"F7", 1},     {"F8", 1},     {"F9", 1},    {"F10", 2},
    {"Space", 2},  {"C-y", 1},    {"C-m", 1},
};
constexpr int kTextWeight = 18;  // a letter, digit or Y/N
constexpr const char kText[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789YYNN";

class Monkey {
 public:
  Monkey(fs::path scratch, unsigned seed) : scratch_(std::move(scratch)), random_(seed) {
    socket_ = "brinmore-monkey-" + std::to_string(getpid());
  }
  ~Monkey() { Tmux({"kill-server"}); }

  bool Prepare() {
    data_ = scratch_ / "data";
    const Outcome made = Run({BRINMORE_BINARY_PATH, "--demo", data_.string(), "--contacts", "40"}, scratch_, {});
    if (made.code != 0) {
      std::printf("monkey: --demo failed: %s\n", made.output.c_str());
      return false;
    }
    // Stand-ins for the commands that would reach outside: the spooler and
    // the mail programs refuse.
    const fs::path bin = scratch_ / "bin";
    fs::create_directories(bin);
    for (const char* name : {"lp", "lpr", "lpstat", "lpoptions", "sendmail", "msmtp"}) {
      std::ofstream(bin / name) << "#!/bin/sh\necho \"$0: not here\" >&2\nexit 1\n";
      fs::permissions(bin / name, fs::perms::owner_all);
    }
    path_ = bin.string() + ":/usr/bin:/bin";
    return true;
  }

  // One station, or two shared ones, for `seconds`.
  bool Round(int stations, int seconds) {
    Tmux({"kill-server"});
    for (int s = 0; s < stations; ++s) {
      const std::string log = (scratch_ / ("station" + std::to_string(s) + ".log")).string();
      const std::string exits = (scratch_ / ("station" + std::to_string(s) + ".exits")).string();
      // Ended from a menu, it starts again; each end's code is noted.
      const std::string loop = "while :; do " + std::string(BRINMORE_BINARY_PATH) + (stations > 1 ? " --shared" : "") +
                               " 2>>" + log + "; echo $? >>" + exits + "; sleep 0.2; done";
      std::vector<std::string> args = {s == 0 ? "new-session" : "new-window"};
      if (s == 0) args.insert(args.end(), {"-d", "-x", "80", "-y", "25"});
      else args.insert(args.end(), {"-d"});
      args.insert(args.end(), {"-c", data_.string(), "env", "LC_ALL=C.UTF-8", "TERM=xterm-256color",
                               "SHELL=/bin/true", "PATH=" + path_, "CUPS_SERVER=/nonexistent",
                               "ASAN_OPTIONS=detect_leaks=0", "sh", "-c", loop});
      if (Tmux(args) != 0) {
        std::printf("monkey: tmux would not start\n");
        return false;
      }
      if (s == 0) Tmux({"set", "-g", "extended-keys", "on"});
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int total = 0;
    for (const Key& k : kKeys) total += k.weight;
    total += kTextWeight;
    std::uniform_int_distribution<int> pick(0, total - 1);
    std::uniform_int_distribution<int> letter(0, static_cast<int>(sizeof kText) - 2);
    std::uniform_int_distribution<int> station(0, stations - 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      int r = pick(random_);
      std::string key;
      for (const Key& k : kKeys) {
        if (r < k.weight) {
          key = k.name;
          break;
        }
        r -= k.weight;
      }
      if (key.empty()) key = std::string(1, kText[letter(random_)]);
      const std::string target = ":" + std::to_string(station(random_));
      Tmux({"send-keys", "-t", target, key});
      ++keys_;
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    // Ending stations: a hangup, as a closed terminal gives them. Each then
    // abandons its open forms before it ends, which takes its time on a
    // loaded machine: the data set is judged once every station has ended.
    Tmux({"kill-server"});
    const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (StationsRunning() > 0 && std::chrono::steady_clock::now() < given_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (const int left = StationsRunning(); left > 0) {
      std::printf("monkey: %d station(s) still running a minute after the hangup\n", left);
      return false;
    }
    return true;
  }

  // The program's processes working in the data directory.
  int StationsRunning() const {
    int running = 0;
    std::error_code ec;
    const fs::path program = fs::weakly_canonical(BRINMORE_BINARY_PATH, ec);
    const fs::path data = fs::weakly_canonical(data_, ec);
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      const std::string pid = e.path().filename().string();
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code gone;
      if (fs::read_symlink(e.path() / "exe", gone) == program && fs::read_symlink(e.path() / "cwd", gone) == data)
        ++running;
    }
    return running;
  }

  // What must hold afterwards; each problem printed.
  int Judge() {
    int problems = 0;
    for (const auto& e : fs::directory_iterator(scratch_)) {
      const std::string name = e.path().filename().string();
      if (name.ends_with(".log")) {
        const std::string text = Slurp(e.path());
        for (const char* sign : {"AddressSanitizer", "runtime error", "LeakSanitizer", "Segmentation"})
          if (text.find(sign) != std::string::npos) {
            std::printf("monkey: %s in %s:\n%s\n", sign, name.c_str(), text.substr(0, 3000).c_str());
            ++problems;
          }
      }
      if (name.ends_with(".exits")) {
        std::ifstream in(e.path());
        for (std::string code; std::getline(in, code);)
          if (code != "0" && code != "129") {  // 129: the hangup at the end
            std::printf("monkey: a station ended with %s (%s)\n", code.c_str(), name.c_str());
            ++problems;
          }
      }
    }
    if (fs::exists(data_ / "ERROR.LOG") && fs::file_size(data_ / "ERROR.LOG") > 0) {
      std::printf("monkey: ERROR.LOG:\n%s\n", Slurp(data_ / "ERROR.LOG").c_str());
      ++problems;
    }
    // What the next start-up settles: new records whose station was hung up
    // with their form open go, as abandoning the form would have them go,
    // and so does what an interrupted import wrote.
    {
      record::Engine engine(data_);
      files::DataFiles files(engine);
      for (record::File* f : files.order) f->Share();
      if (engine.ErrorCode() != record::kOk || !files::RemoveAbandonedPreAdded(files) ||
          !files::FinishJoinedWrites(files)) {
        std::printf("monkey: what the stations left could not be settled: %s\n", engine.Error().c_str());
        ++problems;
      }
      for (record::File* f : files.order) f->Close();
    }
    const Outcome check = Run({BRINMORE_BINARY_PATH, "--check", data_.string()}, scratch_, {});
    if (check.code != 0) {
      std::printf("monkey: --check:\n%s\n", check.output.c_str());
      ++problems;
    }
    for (const std::string& l : faults_test::Leftovers(record::Store{data_, {}, {}})) {
      std::printf("monkey: %s\n", l.c_str());
      ++problems;
    }
    return problems;
  }

  long keys() const { return keys_; }

 private:
  int Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/tmux", "-L", socket_, "-f", "/dev/null"});
    return Run(args, scratch_, {}).code;
  }

  fs::path scratch_, data_;
  std::string socket_, path_;
  std::mt19937 random_;
  long keys_ = 0;
};

}  // namespace
}  // namespace brinmore

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  int seconds = 120;
  unsigned seed = std::random_device{}();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
    else if (a == "--seed" && i + 1 < argc) seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else {
      std::fprintf(stderr, "usage: faults_monkey [--seconds N] [--seed S]\n");
      return 2;
    }
  }
  if (brinmore::faults_test::Run({"/usr/bin/tmux", "-V"}, fs::temp_directory_path(), {}).code != 0) {
    std::printf("monkey: tmux is not installed\n");
    return 77;
  }
  std::printf("monkey: seed %u (replay with --seed %u), %d seconds\n", seed, seed, seconds);
  std::fflush(stdout);
  char scratch[] = "/tmp/brinmore-monkey-XXXXXX";
  if (mkdtemp(scratch) == nullptr) return 1;
  int problems = 0;
  long keys = 0;
  {
    brinmore::Monkey monkey(scratch, seed);
    if (!monkey.Prepare()) return 1;
    if (!monkey.Round(1, seconds / 2) || !monkey.Round(2, seconds - seconds / 2)) return 1;
    problems = monkey.Judge();
    keys = monkey.keys();
  }
  std::printf("monkey: %ld keys, %d problems\n", keys, problems);
  std::error_code ec;
  if (problems == 0) fs::remove_all(scratch, ec);
  else std::printf("monkey: what it left is in %s\n", scratch);
  return problems == 0 ? 0 : 1;
}
