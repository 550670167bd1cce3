// Where brinmore --export writes: never over a file of the data set, into a
// device, pipe or terminal as it is, through a link to what it points at,
// keeping the mode of a file it replaces, and leaving nothing of its own
// behind when it fails or is ended.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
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

#include "files/demo.h"
#include "record/fault_points.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "text/dates.h"

namespace brinmore::exchange {
namespace {

namespace fs = std::filesystem;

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

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Export(const fs::path& dir, const std::string& file) { return Wait(Start(dir, {"--export", "vcard", file})); }

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Files of the directory whose names the export would give its own.
std::vector<std::string> Partials(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".partial-") != std::string::npos) found.push_back(e.path().filename());
  return found;
}

class ExportFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(files::CreateDemoFiles(dir(), 20, dates::FromCivil(2026, 12, 20))); }
  fs::path dir() const { return temp_.path(); }
  testing::TempDir temp_;
};

// The data files, the store's files beside them and ERROR.LOG, by any name:
// refused, each left as it was.
TEST_F(ExportFile, AFileOfTheDataSetIsRefusedByWhateverNameLeadsToIt) {
  std::ofstream(dir() / "ERROR.LOG") << "an entry\n";
  fs::create_directory(dir() / "sub");
  fs::create_symlink(dir() / "COMPANY.DAT", dir() / "sub" / "link.vcf");
  fs::create_hard_link(dir() / "NOTES.DAT", dir() / "sub" / "hard.vcf");
  for (const std::string name : {"COMPANY.DAT", "ERROR.LOG", "sub/link.vcf", "sub/hard.vcf", "sub/../HISTORY.DAT",
                                 "COMPANY.DAT-wal"}) {
    SCOPED_TRACE(name);
    const fs::path real = fs::weakly_canonical(dir() / name);
    const bool existed = fs::exists(real);
    const std::string before = existed ? Slurp(real) : "";
    EXPECT_EQ(Export(dir(), name), 2);
    EXPECT_EQ(fs::exists(real), existed);
    if (!existed) continue;
    // A data file may change under the export's own reads (the data set's
    // identity); it must stay a data file with no card in it.
    const std::string after = Slurp(real);
    if (real.extension() == ".DAT") {
      EXPECT_EQ(after.rfind("SQLite format 3", 0), 0u);
      EXPECT_EQ(after.find("BEGIN:VCARD"), std::string::npos);
    } else {
      EXPECT_TRUE(after == before);
    }
  }
  EXPECT_TRUE(fs::is_symlink(dir() / "sub" / "link.vcf"));
  EXPECT_TRUE(Partials(dir()).empty());
}

// A pipe and a terminal get the cards as they are: neither becomes a
// regular file.
TEST_F(ExportFile, APipeAndATerminalAreWrittenInto) {
  ASSERT_EQ(mkfifo((dir() / "pipe").c_str(), 0600), 0);
  std::string through_pipe;
  std::thread reader([&] {
    std::ifstream in(dir() / "pipe", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    through_pipe = s.str();
  });
  EXPECT_EQ(Export(dir(), "pipe"), 0);
  reader.join();
  EXPECT_TRUE(fs::is_fifo(dir() / "pipe"));
  EXPECT_NE(through_pipe.find("BEGIN:VCARD"), std::string::npos);

  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  std::string through_terminal;
  std::thread drain([&] {
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) through_terminal.append(buf, static_cast<size_t>(n));
  });
  EXPECT_EQ(Export(dir(), name), 0);
  close(slave);
  drain.join();
  close(master);
  EXPECT_NE(through_terminal.find("BEGIN:VCARD"), std::string::npos);
}

// Through a link the file it points at is replaced and the link stays; a
// file replaced keeps its mode; a new one is its owner's alone.
TEST_F(ExportFile, ALinkKeepsPointingAtTheReplacedFileWhichKeepsItsMode) {
  fs::create_directory(dir() / "out");
  std::ofstream(dir() / "out" / "cards.vcf") << "old\n";
  ASSERT_EQ(chmod((dir() / "out" / "cards.vcf").c_str(), 0640), 0);
  fs::create_symlink("out/cards.vcf", dir() / "latest.vcf");
  EXPECT_EQ(Export(dir(), "latest.vcf"), 0);
  EXPECT_TRUE(fs::is_symlink(dir() / "latest.vcf"));
  EXPECT_NE(Slurp(dir() / "out" / "cards.vcf").find("BEGIN:VCARD"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((dir() / "out" / "cards.vcf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A link to a file not there yet makes that file.
  fs::create_symlink("out/new.vcf", dir() / "new-link.vcf");
  EXPECT_EQ(Export(dir(), "new-link.vcf"), 0);
  EXPECT_TRUE(fs::is_symlink(dir() / "new-link.vcf"));
  ASSERT_EQ(stat((dir() / "out" / "new.vcf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "a new export is readable by others";
  EXPECT_TRUE(Partials(dir() / "out").empty());
}

// Killed or ended at any moment: the old file or the whole export, and no
// file of the export's own beside it.
TEST(ExportEnded, LeavesNoPartialFileBehind) {
  testing::TempDir temp;
  ASSERT_TRUE(files::CreateDemoFiles(temp.path(), 3000, dates::FromCivil(2026, 12, 20)));
  std::ofstream(temp.path() / "cards.vcf") << "old\n";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Export(temp.path(), "whole.vcf"), 0);
  const int64_t took_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  const std::string whole = Slurp(temp.path() / "whole.vcf");
  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int64_t> anywhere(0, took_us);
  for (int sig : {SIGKILL, SIGTERM, SIGINT, SIGKILL}) {
    const int64_t at = anywhere(random);
    SCOPED_TRACE("signal " + std::to_string(sig) + " after " + std::to_string(at) + " us");
    const pid_t pid = Start(temp.path(), {"--export", "vcard", "cards.vcf"});
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    kill(pid, sig);
    Wait(pid);
    const std::string found = Slurp(temp.path() / "cards.vcf");
    EXPECT_TRUE(found == "old\n" || found == whole);
    EXPECT_TRUE(Partials(temp.path()).empty()) << Partials(temp.path())[0];
  }
}

// Killed after the file it replaces has its new content named beside it and
// before that takes its place: the old file stays, and the next export to
// the same file removes what the killed one left.
TEST(ExportEnded, TheNextExportRemovesWhatOneKilledBeforeItsRenameLeft) {
  if (!record::faults::Compiled()) GTEST_SKIP() << "this build has no fault points";
  testing::TempDir temp;
  ASSERT_TRUE(files::CreateDemoFiles(temp.path(), 20, dates::FromCivil(2026, 12, 20)));
  const fs::path report = temp.path() / "faults.txt";
  const auto run = [&](const std::string& faults) {
    std::ofstream(temp.path() / "cards.vcf") << "old\n";
    fs::remove(report);
    setenv("BRINMORE_FAULTS", faults.c_str(), 1);
    setenv("BRINMORE_FAULT_REPORT", report.c_str(), 1);
    Export(temp.path(), "cards.vcf");
    unsetenv("BRINMORE_FAULTS");
    unsetenv("BRINMORE_FAULT_REPORT");
    return Slurp(report);
  };
  const std::string counted = run("count");
  const int64_t points = std::atoll(counted.c_str() + counted.rfind("points ") + 7);
  ASSERT_GT(points, 0) << counted;
  // The rename is among its last points (the first export gave the data
  // set its identity: the later ones have fewer).
  bool killed_there = false;
  for (int64_t at = points; at > 0 && !killed_there; --at)
    killed_there = run("kill@" + std::to_string(at)).find("fired rename") != std::string::npos;
  ASSERT_TRUE(killed_there);
  EXPECT_EQ(Slurp(temp.path() / "cards.vcf"), "old\n");
  ASSERT_EQ(Partials(temp.path()).size(), 1u);

  EXPECT_EQ(Export(temp.path(), "cards.vcf"), 0);
  EXPECT_TRUE(Partials(temp.path()).empty());
  EXPECT_NE(Slurp(temp.path() / "cards.vcf").find("BEGIN:VCARD"), std::string::npos);
}

}  // namespace
}  // namespace brinmore::exchange
