// brinmore --import killed at random moments: what the next program run
// finds is the data set as it was or the import whole, never a part of it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "text/dates.h"
#include "files/demo.h"
#include "files/files.h"
#include "files/joined_write.h"
#include "contacts/client.h"
#include "contacts/register.h"
#include "home/main_menu.h"
#include "shell/startup.h"
#include "support/station.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "support/read_file.h"

namespace brinmore::exchange {
namespace {

using testing::ReadFile;

namespace fs = std::filesystem;
using testing::Station;

// Starts brinmore with `args` in `dir`, its output thrown away.
pid_t Start(const fs::path& dir, const std::vector<std::string>& args) {
  const std::string program = testing::ProgramPath();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// The descriptions on file as a reader sees them: without what an import
// that never finished added.
int64_t Descriptions(const fs::path& dir) {
  record::Engine e(dir);
  files::DataFiles f(e);
  for (record::File* file : f.order) file->Share();
  files::UnfinishedWrites unfinished;
  EXPECT_TRUE(unfinished.Load(f));
  int64_t n = 0;
  f.DSC.Set();
  for (f.DSC.Next(); e.ErrorCode() == 0; f.DSC.Next()) n += unfinished.Shown(f.DSC) ? 1 : 0;
  return n;
}

// Whether a file holds what an unfinished joined write left to undo.
bool AnyUndoMark(const fs::path& dir) {
  record::Engine e(dir);
  files::DataFiles f(e);
  bool any = false;
  for (record::File* file : f.order) {
    file->Share();
    any = any || !file->Mark("joined-write").empty();
  }
  return any;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ExportOf(const fs::path& dir, const fs::path& to) {
  EXPECT_EQ(Wait(Start(dir, {"--export", "vcard", to.string()})), 0);
  return ReadFile(to);
}

// Our own export of `dir` changed as a user would (a new title and a new note
// on every card: updates of records on file and notes added to them), then
// new cards from elsewhere, each with notes and an other contact.
std::string ImportFile(const std::string& own) {
  std::string out;
  std::istringstream in(own);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("TITLE:")) line = "TITLE:Head buyer\r";
    if (line.starts_with("END:VCARD")) out += "NOTE:2026-11-30: asked for the new price list\r\n";
    out += line + "\n";
  }
  for (int i = 1; i <= 150; ++i) {
    const std::string n = std::to_string(i);
    const std::string uid = "urn:uuid:5e0d1f3a-0000-4000-8000-" + std::string(12 - n.size(), '0') + n;
    out += "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nN:Newcomer" + n + ";Pat;;;\r\nFN:Pat Newcomer" + n +
           "\r\nORG:Fresh Produce " + n + "\r\nTEL;TYPE=WORK:617-555-" + std::string(4 - n.size(), '0') + n +
           "\r\nCATEGORIES:Wholesale,Crash test " + std::to_string(i % 7) +
           "\r\nNOTE:2026-11-02: met at the fair\r\nNOTE:2026-11-20: sent samples\r\nEND:VCARD\r\n";
    out += "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Helper" + n + ";Sam;;;\r\nFN:Sam Helper" + n +
           "\r\nRELATED;TYPE=co-worker:" + uid + "\r\nNOTE:2026-11-21: orders on Mondays\r\nEND:VCARD\r\n";
  }
  return out;
}

TEST(ImportKilled, LeavesTheDataSetAsItWasOrTheImportWhole) {
  testing::TempDir temp;
  const fs::path base = temp.path() / "base";
  ASSERT_TRUE(files::CreateDemoFiles(base, 300, dates::FromCivil(2026, 12, 20)));
  const std::string before = ExportOf(base, temp.path() / "before.vcf");
  const fs::path file = temp.path() / "import.vcf";
  std::ofstream(file, std::ios::binary) << ImportFile(before);

  const auto copy = [&](const std::string& name) {
    const fs::path dir = temp.path() / name;
    fs::copy(base, dir, fs::copy_options::recursive);
    return dir;
  };
  // The import run whole, and how long it takes.
  const fs::path whole = copy("whole");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(Start(whole, {"--import", file.string()})), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string after = ExportOf(whole, temp.path() / "after.vcf");
  ASSERT_NE(after, before);

  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const int64_t took_us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  std::uniform_int_distribution<int64_t> anywhere(0, took_us * 11 / 10);
  // The files are written out only at the end, one commit each, COMPANY
  // first: half the kills fall in the first moments after the log of another
  // file shows one.
  std::uniform_int_distribution<int64_t> writing_out(0, 5000);
  int as_before = 0, as_after = 0;
  for (int round = 0; round < 12; ++round) {
    const fs::path dir = copy("round" + std::to_string(round));
    const bool late = round % 2 == 1;
    const int64_t at = late ? writing_out(random) : anywhere(random);
    SCOPED_TRACE(std::string(late ? "killed after the first commit plus " : "killed after ") + std::to_string(at) + " us");
    // Whether the log of a file other than COMPANY holds a commit.
    const auto written = [&dir] {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".DAT-wal" && e.path().stem() != "COMPANY" && e.file_size(ec) > 0 && !ec)
          return true;
      return false;
    };
    const pid_t pid = Start(dir, {"--import", file.string()});
    if (late) {
      const auto give_up = std::chrono::steady_clock::now() + 4 * took + std::chrono::seconds(5);
      while (!written() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    kill(pid, SIGKILL);
    Wait(pid);
    // What the next run finds of what the killed one left (a station's
    // start-up undoes it, an export reads it as undone) must be one of the
    // two.
    if (round % 4 == 1) {
      Station station(dir);
      G_OPENFILES(station.p());
      for (record::File* f : station.p().files.order)
        EXPECT_TRUE(f->Mark("joined-write").empty()) << f->name() << " left to undo after the start-up";
    }
    const bool marked = AnyUndoMark(dir);
    const std::string found = ExportOf(dir, dir / "found.vcf");
    // --find reads it as the export does (0 with hits, 1 with none), and
    // neither writes: what the killed import left is still there to undo.
    EXPECT_EQ(Wait(Start(dir, {"--find", "Newcomer1"})), found == after ? 0 : 1);
    EXPECT_EQ(AnyUndoMark(dir), marked);
    if (found == before) ++as_before;
    else if (found == after) ++as_after;
    else ADD_FAILURE() << "a part of the import is on file";
    // The description list too, which no card shows whole.
    EXPECT_EQ(Descriptions(dir), found == before ? Descriptions(base) : Descriptions(whole));
    // And the search index of every searched file holds what its records
    // give, no more and no less, whichever way the import ended.
    {
      record::Engine engine(dir);
      files::DataFiles files(engine);
      for (record::File* f : files.order) {
        const record::CheckReport report = f->Check();
        EXPECT_EQ(report.verdict, record::CheckReport::Verdict::kWell) << f->name() << ": " << report.detail;
      }
    }
    // An import run again from the state before ends with the whole import.
    if (found == before && round % 3 == 0) {
      ASSERT_EQ(Wait(Start(dir, {"--import", file.string()})), 0);
      EXPECT_EQ(ExportOf(dir, dir / "again.vcf"), after);
    }
  }
  std::printf("killed imports found as before: %d, whole: %d\n", as_before, as_after);
}

// A station running beside an import that is killed undoes what the import
// left (the importer is gone) rather than going on showing the half until
// some station starts again: back at its main menu, and as a list of the
// contacts opens.
struct Undoing {
  const char* name;
  const char* keys;
  void (*procedure)(Program&);
};

class RunningStation : public ::testing::TestWithParam<Undoing> {};

TEST_P(RunningStation, UndoesWhatAKilledImportLeft) {
  testing::TempDir temp;
  const fs::path base = temp.path() / "base";
  ASSERT_TRUE(files::CreateDemoFiles(base, 300, dates::FromCivil(2026, 12, 20)));
  const std::string before = ExportOf(base, temp.path() / "before.vcf");
  const fs::path file = temp.path() / "import.vcf";
  std::ofstream(file, std::ios::binary) << ImportFile(before);
  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int64_t> writing_out(0, 3000);
  bool tried = false;
  for (int round = 0; round < 10 && !tried; ++round) {
    const fs::path dir = temp.path() / ("round" + std::to_string(round));
    fs::copy(base, dir, fs::copy_options::recursive);
    Station station(dir);
    station.p().multi_user = 'M';
    G_OPENFILES(station.p());
    const auto written = [&dir] {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".DAT-wal" && e.path().stem() != "COMPANY" && e.file_size(ec) > 0 && !ec)
          return true;
      return false;
    };
    const pid_t pid = Start(dir, {"--import", file.string()});
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!written() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::this_thread::sleep_for(std::chrono::microseconds(writing_out(random)));
    kill(pid, SIGKILL);
    Wait(pid);
    bool left = false;
    for (record::File* f : station.p().files.order) left = left || !f->Mark("joined-write").empty();
    if (!left) continue;  // the kill came before the first mark or after the last
    tried = true;
    RegisterContacts(station.p());
    station.screen().Type(GetParam().keys);
    GetParam().procedure(station.p());
    for (record::File* f : station.p().files.order)
      EXPECT_TRUE(f->Mark("joined-write").empty()) << f->name() << " left to undo";
  }
  EXPECT_TRUE(tried) << "no kill left a part of the import on file";
}

INSTANTIATE_TEST_SUITE_P(Where, RunningStation,
                         ::testing::Values(Undoing{"AtTheMainMenu", "{End}{Enter}", MAIN_MENU},
                                           Undoing{"AsTheContactsListOpens", "{Esc}", CLIENT}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brinmore::exchange
