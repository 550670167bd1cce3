// The viewer in the real program, in a real terminal: `brinmore --view FILE`
// on a report made by the report engine, in tmux.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "output/report/destinations.h"
#include "output/report/report.h"
#include "output/scratch_dir.h"
#include "support/tmux.h"

namespace brinmore::output {
namespace {

using brinmore::testing::RunCommand;

using namespace std::chrono_literals;


class Pane {
 public:
  explicit Pane(const std::string& dir) {
    socket_ = "brinmore-view-" + std::to_string(getpid());
    config_ = dir + "/tmux.conf";
    std::ofstream(config_) << "set -g extended-keys on\n";
    unsetenv("TMUX");
  }
  ~Pane() { Tmux({"kill-server"}); }
  int Tmux(std::vector<std::string> args, std::string* out = nullptr) const {
    args.insert(args.begin(), {"tmux", "-L", socket_, "-f", config_});
    return RunCommand(args, out);
  }
  std::string Screen() const {
    std::string text;
    Tmux({"capture-pane", "-p", "-t", "view"}, &text);
    return text;
  }
  // Waits for one of the texts; returns the screen last seen.
  std::string WaitFor(const std::vector<std::string>& texts, std::chrono::milliseconds limit = 30s) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::string screen = Screen();
      for (const auto& t : texts)
        if (screen.find(t) != std::string::npos) return screen;
      if (std::chrono::steady_clock::now() > until) return screen;
      std::this_thread::sleep_for(30ms);
    }
  }

 private:
  std::string socket_;
  std::string config_;
};

std::string Binary() {
  const char* binary = std::getenv("BRINMORE_BINARY");
  return binary != nullptr && *binary != '\0' ? binary : BRINMORE_BINARY_PATH;
}

// Three pages of ten lines with a header and a footer, as a print run
// writes them.
void WriteSampleReport() {
  Destinations destinations([](long low, long) { return low; });
  int32_t page = 0, line = 0;
  ASSERT_TRUE(CreateDestination("REPORT.TXT", {page, line}, destinations).ok());
  const ReportStructure structure{.page_length = 10,
                                  .header = ReportPart{.lines = {"Sample Report"}},
                                  .footer = ReportPart{.lines = {"-- end of page --"}}};
  Report report(structure, "+REPORT.TXT", {page, line}, destinations);
  ASSERT_TRUE(report.Open().ok());
  const ReportPart detail{.lines = {"Detail line"}, .fields = {{.name = "n", .line = 1, .column = 13, .width = 3}}};
  for (int i = 1; i <= 30; ++i) ASSERT_TRUE(report.Print(detail, FieldMap({{"n", std::to_string(i)}})).ok());
  ASSERT_TRUE(report.Close().ok());
}

TEST(ViewE2e, ViewsAGeneratedReport) {
  if (RunCommand({"tmux", "-V"}) != 0) GTEST_SKIP() << "tmux is not installed";
  testing::ScratchDir dir;
  WriteSampleReport();
  Pane pane(dir.path());
  const std::string script = "cd \"$1\" && \"$0\" --view REPORT.TXT; echo \"EXIT rc=$?\"; sleep 600";
  ASSERT_EQ(pane.Tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "view", "-e", "LC_ALL=C.UTF-8", "sh",
                       "-c", script, Binary(), dir.path()}),
            0);
  std::string screen = pane.WaitFor({"Rows 1-", "usage:", "EXIT rc="});
  // A program without the option is a failure, not a reason to skip.
  ASSERT_TRUE(screen.find("usage:") == std::string::npos && screen.find("EXIT rc=2") == std::string::npos)
      << "the program does not know --view:\n" << screen;
  ASSERT_NE(screen.find("Rows 1-23"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Sample Report"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Detail line 1\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Esc-Exit  F1-Help"), std::string::npos) << screen;

  pane.Tmux({"send-keys", "-t", "view", "C-NPage"});
  screen = pane.WaitFor({"*** End of Report ***"});
  EXPECT_NE(screen.find("*** End of Report ***"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Detail line 30"), std::string::npos) << screen;

  pane.Tmux({"send-keys", "-t", "view", "Escape"});
  screen = pane.WaitFor({"EXIT rc="});
  EXPECT_NE(screen.find("EXIT rc=0"), std::string::npos) << screen;
  // The viewer's line index went with it.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string().rfind("$T", 0), 0u) << e.path();
}

// Anything but a regular file is refused before a screen opens, with a
// message and the usage error's exit code: a directory or /dev/zero would
// show nothing, a FIFO would wait for a writer forever.
TEST(ViewE2e, RefusesWhatIsNotARegularFile) {
  testing::ScratchDir dir;
  std::filesystem::create_directory("reports");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  struct Case {
    std::string path;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"reports", "reports: it is a directory"},
      {"/dev/zero", "/dev/zero: it is a device"},
      {"pipe", "pipe: it is a FIFO"},
  };
  for (const Case& c : cases) {
    for (const char* option : {"--view", "--report"}) {
      std::string out;
      // Without a terminal: the refusal must come before one is needed.
      EXPECT_EQ(RunCommand({"timeout", "10", Binary(), option, c.path}, &out), 2) << option << " " << c.path;
      EXPECT_NE(out.find("cannot view " + c.says + ", not a text file"), std::string::npos) << out;
    }
  }
}

}  // namespace
}  // namespace brinmore::output
