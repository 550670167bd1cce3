// What the fault sweep and the monkey judge a data set by, and how they run
// a program: shared by tests/faults/sweep.cc and monkey.cc.
#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <vector>

#include "files/files.h"
#include "record/record.h"

namespace brinmore::faults_test {

namespace fs = std::filesystem;

inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ------------------------------------------------------------ running

// A forked child holds a copy of every descriptor of this process until its
// exec closes them, and with it the station locks (open file description
// locks) of any data file a thread of ours has open meanwhile: closed by
// that thread, the file stays locked for as long as the child takes to
// reach its exec, and the next open of it here, alone or beside, finds it
// locked "by another station". So a fork and its child's way to the exec
// never overlap a data set open in this process: every reading and opening
// of a data set here holds the gate shared (InProcess), each fork holds it
// alone until the child has exec'ed.
inline std::shared_mutex& ForkGate() {
  static std::shared_mutex gate;
  return gate;
}

// Held for as long as a data set is open in this process.
class InProcess {
 public:
  InProcess() : lock_(ForkGate()) {}

 private:
  std::shared_lock<std::shared_mutex> lock_;
};

struct Outcome {
  int code = -1;       // exit code, -1 when killed
  int signal = 0;
  std::string output;  // standard output and error together
  std::string report;  // what the fault points noted
};

// Runs argv in dir with the environment additions, its output caught.
inline Outcome Run(const std::vector<std::string>& argv, const fs::path& dir, const std::vector<std::string>& env) {
  static std::atomic<int> serial{0};
  const std::string tag = std::to_string(getpid()) + "-" + std::to_string(++serial);
  const fs::path out_file = fs::temp_directory_path() / ("brinmore-run-output-" + tag);
  const fs::path report_file = fs::temp_directory_path() / ("brinmore-run-faults-" + tag);
  // Everything the child needs is made before the fork: the sweep forks
  // from several threads, and a child may only make system calls.
  std::vector<std::string> environment;
  const auto names = [](const std::string& e) { return e.substr(0, e.find('=') + 1); };
  std::vector<std::string> added = env;
  added.push_back("BRINMORE_FAULT_REPORT=" + report_file.string());
  // A leak report would hide the run's own outcome; leaks are the fuzzers'
  // and the tests' to find.
  added.push_back("ASAN_OPTIONS=detect_leaks=0");
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& a : added) replaced = replaced || names(a) == names(entry);
    if (!replaced) environment.push_back(entry);
  }
  environment.insert(environment.end(), added.begin(), added.end());
  std::vector<char*> envp, args;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (std::string& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);
  // The write end closes at the child's exec (or its end): a read that
  // returns tells the child has let go of our descriptors.
  int exec_seen[2];
  if (pipe2(exec_seen, O_CLOEXEC) != 0) return {};
  std::unique_lock<std::shared_mutex> gate(ForkGate());
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(null, 0);
    // Nothing of ours beyond the three goes on into the program (nor into a
    // server it starts, as tmux does).
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      for (int other = 3; other < 1024; ++other) fcntl(other, F_SETFD, FD_CLOEXEC);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(exec_seen[1]);
  char ignored;
  while (pid > 0 && read(exec_seen[0], &ignored, 1) < 0 && errno == EINTR) {
  }
  close(exec_seen[0]);
  gate.unlock();
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Outcome o;
  if (WIFEXITED(status)) o.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
  o.output = Slurp(out_file);
  o.report = Slurp(report_file);
  fs::remove(out_file);
  fs::remove(report_file);
  return o;
}

inline int64_t PointsOf(const Outcome& o) {
  const size_t at = o.report.rfind("points ");
  return at == std::string::npos ? -1 : std::atoll(o.report.c_str() + at + 7);
}

// Every record of every file of the data set, as text: the state to compare.
// "absent" when it has no file at all.
inline std::string Digest(const record::Store& store) {
  InProcess in_process;
  record::Engine engine(store);
  files::DataFiles files(engine);
  std::string all;
  int missing = 0;
  for (record::File* f : files.order) {
    f->Share();
    if (engine.ErrorCode() == record::kFileNotFound) {
      ++missing;
      all += f->name() + ": absent\n";
      continue;
    }
    if (engine.ErrorCode() != 0) return "unreadable " + f->name() + ": " + engine.Error();
    all += f->name() + ":\n";
    f->Set();
    for (f->Next(); engine.ErrorCode() == 0; f->Next()) {
      all += ' ';
      for (const record::Field* field : f->fields()) {
        if (field->kind() == record::Field::Kind::kGroup) continue;
        if (field->kind() == record::Field::Kind::kLong)
          all += std::to_string(static_cast<const record::LongField*>(field)->get());
        else
          all += static_cast<const record::StrField*>(field)->str();
        all += '|';
      }
      all += '\n';
    }
    if (engine.ErrorCode() != record::kRecordNotFound && engine.ErrorCode() != record::kRecordNotAvailable &&
        engine.ErrorCode() != 0)
      return "unreadable " + f->name() + ": " + engine.Error();
    f->Close();
  }
  return missing == files::kFileCount ? "absent" : all;
}

// Records hanging off a number no contact has, and blank records left over.
inline std::vector<std::string> Leftovers(const record::Store& store) {
  InProcess in_process;
  std::vector<std::string> found;
  record::Engine engine(store);
  files::DataFiles files(engine);
  std::set<int32_t> contacts, others;
  const auto walk = [&](record::File& f, const std::function<void()>& each) {
    f.Share();
    if (engine.ErrorCode() != 0) return;
    f.Set();
    for (f.Next(); engine.ErrorCode() == 0; f.Next()) each();
    f.Close();
  };
  // A record left over blank has nothing typed into it at all; one whose
  // names a user cleared and saved is the user's own.
  const auto nothing_typed = [](const record::File& f) {
    for (const record::Field* field : f.fields())
      if (field->kind() != record::Field::Kind::kLong && !static_cast<const record::StrField*>(field)->blank()) return false;
    return true;
  };
  walk(files.COM, [&] {
    contacts.insert(files.COM.NUMBER.get());
    if (nothing_typed(files.COM)) found.push_back("a blank contact, number " + std::to_string(files.COM.NUMBER.get()));
  });
  walk(files.CON, [&] {
    others.insert(files.CON.NUMBER.get());
    if (nothing_typed(files.CON))
      found.push_back("a blank other contact, number " + std::to_string(files.CON.NUMBER.get()));
    if (!contacts.count(files.CON.COMNUMBER.get()))
      found.push_back("an other contact of no contact (" + std::to_string(files.CON.COMNUMBER.get()) + ")");
  });
  walk(files.NTS, [&] {
    if (files.NTS.COMNUMBER.get() != 0 && !contacts.count(files.NTS.COMNUMBER.get()))
      found.push_back("a note of no contact (" + std::to_string(files.NTS.COMNUMBER.get()) + ")");
    if (files.NTS.CONNUMBER.get() != 0 && !others.count(files.NTS.CONNUMBER.get()))
      found.push_back("a note of no other contact (" + std::to_string(files.NTS.CONNUMBER.get()) + ")");
  });
  const auto of_contact = [&](record::File& f, const record::LongField& number, const char* what) {
    walk(f, [&] {
      if (number.get() != 0 && !contacts.count(number.get()))
        found.push_back(std::string(what) + " of no contact (" + std::to_string(number.get()) + ")");
    });
  };
  of_contact(files.HIS, files.HIS.COMNUMBER, "a history record");
  of_contact(files.APP, files.APP.COMNUMBER, "an appointment");
  of_contact(files.FOL, files.FOL.COMNUMBER, "a follow-up");
  of_contact(files.HOT, files.HOT.COMNUMBER, "a hot-list entry");
  return found;
}

// SQLite's own integrity check of each data file of dir.
inline std::vector<std::string> IntegrityProblems(const fs::path& dir) {
  std::vector<std::string> problems;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".DAT") continue;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(e.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      problems.push_back(e.path().filename().string() + " does not open");
      sqlite3_close(db);
      continue;
    }
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    std::string result;
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW)
      result += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (result != "ok") problems.push_back(e.path().filename().string() + ": " + result.substr(0, 200));
  }
  return problems;
}

}  // namespace brinmore::faults_test
