// Printing on a real print spooler: a scheduler of the test's own (its own
// configuration directory and socket, never the machine's printers) with a
// PDF queue named LPT1; the real program prints a report, labels and a
// letter to it in tmux, and each PDF must have one sheet per page. The PDFs
// are told from every other scheduler's by their job titles; only the
// test's own are read and removed.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/files.h"
#include "record/record.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "support/read_file.h"

namespace brinmore {
namespace {

using testing::ReadFile;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RunCommand;

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kPdfBackend = "/usr/lib/cups/backend/cups-pdf";
constexpr const char* kPdfPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

// What is missing of the four packages the test needs, by package.
std::string MissingPackages() {
  std::string missing;
  auto need = [&](bool present, const char* what) {
    if (!present) missing += std::string(missing.empty() ? "" : ", ") + what;
  };
  need(fs::exists(kCupsd), "cups (cupsd)");
  need(RunCommand({"lp", "-h"}) != 127 && RunCommand({"lpadmin", "-h"}) != 127, "cups (lp, lpadmin)");
  need(RunCommand({"lpq", "-h"}) != 127, "cups-bsd (lpq)");
  need(fs::exists(kPdfBackend) && fs::exists(kPdfPpd), "printer-driver-cups-pdf");
  need(RunCommand({"pdfinfo", "-v"}) != 127, "poppler-utils (pdfinfo)");
  return missing;
}

// Where cups-pdf writes its PDFs: the Out setting of its configuration
// (the queue's own file first), ${HOME} and ${USER} those of the job's
// user, which is this process's.
fs::path PdfDirectory(const std::string& queue) {
  std::string out = "/var/spool/cups-pdf/${USER}";  // cups-pdf's own default
  for (const fs::path conf : {fs::path("/etc/cups/cups-pdf-" + queue + ".conf"), fs::path("/etc/cups/cups-pdf.conf")}) {
    if (!fs::exists(conf)) continue;
    std::istringstream lines(ReadFile(conf));
    std::smatch m;
    static const std::regex kOut(R"(^\s*Out\s+(\S.*?)\s*$)");
    for (std::string line; std::getline(lines, line);) {
      if (std::regex_match(line, m, kOut)) out = m[1];
    }
    break;
  }
  const passwd* pw = ::getpwuid(::getuid());
  const std::string home = pw != nullptr ? pw->pw_dir : "";
  const std::string user = pw != nullptr ? pw->pw_name : "";
  for (auto [name, value] : {std::pair{std::string("${HOME}"), home}, std::pair{std::string("${USER}"), user}}) {
    for (std::size_t at; (at = out.find(name)) != std::string::npos;) out.replace(at, name.size(), value);
  }
  return out;
}

std::set<fs::path> Pdfs(const fs::path& dir) {
  std::set<fs::path> pdfs;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".pdf") pdfs.insert(e.path());
  }
  return pdfs;
}

// A scheduler of the test's own: configuration, spool, logs and socket in a
// temporary directory; clients reach it through CUPS_SERVER.
class PrivateCups {
 public:
  explicit PrivateCups(const fs::path& dir) : dir_(dir) {
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    for (const char* sub : {"etc", "spool", "cache", "state", "log", "tmp"}) fs::create_directory(dir_ / sub);
    fs::permissions(dir_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
    socket_ = (dir_ / "cups.sock").string();
    std::ofstream(dir_ / "etc/cups-files.conf")
        << "ServerRoot " << (dir_ / "etc").string() << "\nRequestRoot " << (dir_ / "spool").string()
        << "\nTempDir " << (dir_ / "tmp").string() << "\nCacheDir " << (dir_ / "cache").string()
        << "\nStateDir " << (dir_ / "state").string() << "\nErrorLog " << (dir_ / "log/error_log").string()
        << "\nAccessLog " << (dir_ / "log/access_log").string() << "\nPageLog " << (dir_ / "log/page_log").string()
        << "\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nSystemGroup root\n";
    std::ofstream(dir_ / "etc/cupsd.conf")
        << "Listen " << socket_ << "\nLogLevel warn\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
        << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);

    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string log = (dir_ / "log/cupsd.out").string();
      std::freopen(log.c_str(), "w", stdout);
      std::freopen(log.c_str(), "a", stderr);
      const std::string conf = (dir_ / "etc/cupsd.conf").string();
      const std::string files = (dir_ / "etc/cups-files.conf").string();
      ::execl(kCupsd, kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < until) {
      std::string out;
      if (RunCommand({"lpstat", "-r"}, &out) == 0 && out.find("scheduler is running") != std::string::npos &&
          out.find("not running") == std::string::npos) {
        running_ = true;
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
  }
  ~PrivateCups() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      const auto until = std::chrono::steady_clock::now() + 10s;
      while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(50ms);
      }
    }
    ::unsetenv("CUPS_SERVER");
  }

  bool running() const { return running_; }
  const std::string& socket() const { return socket_; }
  std::string Log() const { return ReadFile(dir_ / "log/cupsd.out") + ReadFile(dir_ / "log/error_log"); }
  // True once the queue has no job left to do, within the limit.
  bool Idle(const std::string& queue, std::chrono::seconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      std::string out;
      if (RunCommand({"lpstat", "-o", queue}, &out) == 0 && out.empty()) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

 private:
  fs::path dir_;
  std::string socket_;
  pid_t pid_ = -1;
  bool running_ = false;
};

// Pages of a PDF, as pdfinfo counts them; -1 when it cannot read it.
int PdfPages(const fs::path& pdf) {
  std::string out;
  if (RunCommand({"pdfinfo", pdf.string()}, &out) != 0) return -1;
  std::smatch m;
  static const std::regex kPages(R"(Pages:\s+(\d+))");
  return std::regex_search(out, m, kPages) ? std::stoi(m[1]) : -1;
}

// The scheduler with its LPT1 queue, for each test; a test skips, saying
// why, when the packages, root or tmux are missing.
class PrintE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = MissingPackages(); !missing.empty()) {
      GTEST_SKIP() << "The printing test needs cups, cups-bsd, printer-driver-cups-pdf and poppler-utils; "
                      "not installed: " << missing;
    }
    // cups-pdf writes its files as root only.
    if (::geteuid() != 0) GTEST_SKIP() << "The printing test needs root: the PDF printer's backend runs only as root";
    if (!testing::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    dir_.emplace();
    // The scheduler's filters run as its own user, which must reach the spool.
    fs::permissions(dir_->path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    fs::create_directory(dir_->path() / "cups");
    cups_.emplace(dir_->path() / "cups");
    ASSERT_TRUE(cups_->running()) << cups_->Log();
    std::string out;
    ASSERT_EQ(RunCommand({"lpadmin", "-p", "LPT1", "-v", "cups-pdf:/", "-P", kPdfPpd, "-E"}, &out), 0) << out;
    pdf_dir_ = PdfDirectory("LPT1");
    // The PDF printer writes every scheduler's files into one folder of the
    // user's, named after the job's title: each job of this test gets a
    // title no other job has, through an lp ahead of the real one on PATH,
    // and the test takes only the PDFs that carry it.
    std::random_device random;
    char token[32];
    std::snprintf(token, sizeof token, "brinmoree2e%08x%08x", random(), random());
    token_ = token;
    const std::string real_lp = RealLp();
    ASSERT_FALSE(real_lp.empty());
    fs::create_directory(dir_->path() / "bin");
    std::ofstream(dir_->path() / "bin/lp") << "#!/bin/sh\nexec " << real_lp << " -t " << token_ << "_$$ \"$@\"\n";
    fs::permissions(dir_->path() / "bin/lp", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    work_ = dir_->path() / "work";
    fs::create_directory(work_);
  }
  void TearDown() override {
    for (const fs::path& p : OwnPdfs()) fs::remove(p);
  }
  std::vector<std::string> Env() const {
    const char* path = std::getenv("PATH");
    return {"CUPS_SERVER=" + cups_->socket(), "PATH=" + (dir_->path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")};
  }
  static std::string RealLp() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
      if (!dir.empty() && ::access((fs::path(dir) / "lp").c_str(), X_OK) == 0) return (fs::path(dir) / "lp").string();
    }
    return {};
  }
  // This test's PDFs: those whose name carries its token.
  std::set<fs::path> OwnPdfs() const {
    std::set<fs::path> own;
    for (const fs::path& p : Pdfs(pdf_dir_)) {
      if (!token_.empty() && p.filename().string().find(token_) != std::string::npos) own.insert(p);
    }
    return own;
  }

  // The pages of the one PDF of this test's jobs the queue made since the
  // last call (-1: none came); the PDF is removed.
  int NewPdfPages() {
    if (!cups_->Idle("LPT1", 60s)) return -1;
    // cups-pdf renames its file into place once it is whole.
    fs::path pdf;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (pdf.empty() && std::chrono::steady_clock::now() < until) {
      for (const fs::path& p : OwnPdfs()) {
        if (PdfPages(p) > 0) pdf = p;
      }
      if (pdf.empty()) std::this_thread::sleep_for(200ms);
    }
    if (pdf.empty()) return -1;
    const int pages = PdfPages(pdf);
    fs::remove(pdf);
    return pages;
  }

  std::optional<testing::TempDir> dir_;
  std::optional<PrivateCups> cups_;
  fs::path pdf_dir_;
  std::string token_;
  fs::path work_;
};

TEST_F(PrintE2e, AThreePageReportIsThreeSheets) {
  // 120 lines at 47 a page: three report pages, each with its header and
  // its footer ending in a form feed.
  {
    std::ofstream in(work_ / "in.txt");
    for (int i = 1; i <= 120; ++i) in << "Line " << i << " of the report\n";
  }
  testing::TmuxPane pane(work_, {testing::ProgramPath(), "--report", "in.txt"}, Env());
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitFor("Please choose a destination")) << pane.Screen();
  pane.Keys({"Enter"});  // Printer
  pane.Keys({"Enter"});  // LPT1
  pane.Keys({"Enter"});  // Press <Enter> to begin
  ASSERT_TRUE(pane.WaitFor("EXIT rc=0", 30s)) << pane.Screen();
  EXPECT_EQ(NewPdfPages(), 3) << cups_->Log();

  // A queue that does not exist: nothing printed, and the user is told.
  testing::TmuxPane again(work_, {testing::ProgramPath(), "--report", "in.txt"}, Env());
  ASSERT_TRUE(again.WaitFor("Please choose a destination")) << again.Screen();
  again.Keys({"Enter"});
  again.Keys({"Right"});  // LPT2
  again.Keys({"Enter"});
  again.Keys({"Enter"});
  EXPECT_TRUE(again.WaitFor("Printer LPT2 not printed", 30s)) << again.Screen();
  again.Keys({"Enter"});
  EXPECT_TRUE(again.WaitFor("EXIT rc=0")) << again.Screen();
  EXPECT_TRUE(OwnPdfs().empty());
}

// Labels of a selection and a one-page letter, printed from the program's
// own menus: one sheet per label, the letter on one sheet.
TEST_F(PrintE2e, LabelsAreASheetEachAndAOnePageLetterIsOneSheet) {
  {
    record::Engine engine(work_);
    files::DataFiles files(engine);
    for (record::File* f : files.order) f->Create();
    for (record::File* f : files.order) f->Open();
    const char* names[][3] = {{"Adams", "John", "Y"}, {"Baker", "Ann", "Y"}, {"Clark", "Cy", "N"}};
    for (const auto& [last, first, send] : names) {
      files.COM.Clear();
      files.COM.LASTNAME = last;
      files.COM.FIRSTNAME = first;
      files.COM.SALUTATION = "Mr.";
      files.COM.LETTERNAME = "L";
      files.COM.SENDLETTERS = send;
      files.COM.COMPANY = std::string(last) + " Ltd";
      files.COM.STREET = "12 Main Street";
      files.COM.CITY = "Springfield";
      files.COM.STATE = "IL";
      files.COM.ZIP = "62701";
      ASSERT_TRUE(files::AddContact(files));
    }
    files.LET.Clear();
    files.LET.DESCRIPTION = "Offer";
    files.LET.LETTER = "Our new catalogue is enclosed.";
    files.LET.Add();
    ASSERT_EQ(engine.ErrorCode(), 0) << engine.Error();
  }
  testing::TmuxPane pane(work_, {testing::ProgramPath()}, Env());
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitFor("Reports and Letters")) << pane.Screen();
  auto down = [&pane](int times) {
    for (int i = 0; i < times; ++i) pane.Keys({"Down"});
  };
  auto to_lpt1 = [&pane] {
    ASSERT_TRUE(pane.WaitFor("Please choose a destination")) << pane.Screen();
    pane.Keys({"Enter"});  // Printer
    pane.Keys({"Enter"});  // LPT1
    pane.Keys({"Enter"});  // Press <Enter> to begin
  };
  down(8);
  pane.Keys({"Enter"});  // Reports and Letters
  ASSERT_TRUE(pane.WaitFor("Letter Maintenance")) << pane.Screen();
  down(6);
  pane.Keys({"Enter"});  // Many Letters
  ASSERT_TRUE(pane.WaitFor("City-State-Zip-Phone Match")) << pane.Screen();
  down(2);
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("Letters with City-State-ZIP-Phone Selection")) << pane.Screen();
  pane.Keys({"Right", "Enter"});  // Just Print Labels: Y, on to the city
  pane.Keys({"C-Enter"});         // every range to its end, and the run
  to_lpt1();
  ASSERT_TRUE(pane.WaitFor("Matching any ONE Description")) << pane.Screen();
  // Two contacts take letters: two labels, a sheet each.
  EXPECT_EQ(NewPdfPages(), 2) << cups_->Log();

  pane.Keys({"Escape"});  // back to Reports & Letters
  ASSERT_TRUE(pane.WaitFor("Letter Maintenance")) << pane.Screen();
  pane.Keys({"Up", "Enter"});  // One Letter
  ASSERT_TRUE(pane.WaitFor("F o r m   L e t t e r")) << pane.Screen();
  pane.Keys({"Enter"});  // a letter, not a label
  ASSERT_TRUE(pane.WaitFor("Select Letter")) << pane.Screen();
  pane.Keys({"Enter"});  // Offer
  ASSERT_TRUE(pane.WaitFor("Select Contact for Report/Letter")) << pane.Screen();
  pane.Keys({"Enter"});  // Adams
  ASSERT_TRUE(pane.WaitFor("Adams Ltd")) << pane.Screen();
  pane.Keys({"Enter"});
  to_lpt1();
  ASSERT_TRUE(pane.WaitFor("Letter Maintenance")) << pane.Screen();
  EXPECT_EQ(NewPdfPages(), 1) << cups_->Log();
}

}  // namespace
}  // namespace brinmore
