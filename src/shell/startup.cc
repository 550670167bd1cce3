#include "shell/startup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/copy.h"
#include "files/demo.h"
#include "files/joined_write.h"
#include "record/record.h"
#include "text/text.h"
#include "shell/program.h"
#include "shell/prompts.h"

namespace brinmore {

using screen::Window;

namespace {

constexpr uint8_t kGreyOnBlack = 0x07;
constexpr uint8_t kReverse = 0x70;

void ShowCentered(Program& p, Window& win, int row, std::u32string_view text) {
  win.Write(row, 1, Center(text, 80));
  p.screen.Refresh();
}

void BlankRow25(Program& p, Window& win) {
  win.SetColor(kGreyOnBlack);
  win.Blank(25, 1, 25, 80);
  p.screen.Refresh();
}

// The position text of a step on one file: the same statement opens all
// ten, so the STOP window names the file the user has to look at.
std::string On(std::string position, const record::File& file) {
  return position + " " + file.name() + ".DAT";
}

void OpenShared(Program& p, Window& win, record::File& file) {
  std::u32string name = FromUtf8(file.name());
  win.SetColor(kGreyOnBlack);
  ShowCentered(p, win, 25, U"Sharing File: " + name);
  file.Share();
  if (p.engine.ErrorCode() == record::kKeysMustBeRebuilt) {
    win.SetColor(kReverse);
    ShowCentered(p, win, 25, U"Rebuilding Key Files For " + name);
    file.Close();
    // Rebuilding rewrites every key, which no other station may be reading
    // meanwhile: the file is taken for this station alone while it runs.
    file.Open();
    if (p.engine.ErrorCode() == record::kKeysMustBeRebuilt) p.engine.ClearError();
    CHKERR(p, On(BRINMORE_HERE, file));
    file.Build();
    CHKERR(p, On(BRINMORE_HERE, file));
    file.Close();
    CHKERR(p, On(BRINMORE_HERE, file));
    file.Share();
    CHKERR(p, On(BRINMORE_HERE, file));
    BlankRow25(p, win);
    return;
  }
  CHKERR(p, On(BRINMORE_HERE, file));
}

void OpenAlone(Program& p, Window& win, record::File& file) {
  win.SetColor(kGreyOnBlack);
  ShowCentered(p, win, 15, U"LOADING DATA");
  file.Open();
  if (p.engine.ErrorCode() == record::kKeysMustBeRebuilt) {
    win.SetColor(kReverse);
    ShowCentered(p, win, 25, U"Rebuilding Key Files For " + FromUtf8(file.name()));
    file.Build();
    CHKERR(p, On(BRINMORE_HERE, file));
    BlankRow25(p, win);
    return;
  }
  CHKERR(p, On(BRINMORE_HERE, file));
}

}  // namespace

void G_OPENFILES(Program& p) {
  Window win(p.screen, {.row = 1, .col = 1, .rows = 25, .cols = 80, .attr = kGreyOnBlack});
  // A set of files an interrupted --init, --demo or --copy left beside them:
  // moved into place when it was complete, removed when it was not.
  // On a database, the schemas copies into this data set were building when
  // they were cut short (a failure is the open's to tell).
  if (!p.engine.store().is_database()) files::SettleStagedSets(p.engine.directory());
  else files::SettleCopiesLeft(p.engine.store());
  for (record::File* file : p.files.order) {
    file->Close();
    if (p.multi_user == 'M') {
      OpenShared(p, win, *file);
    } else {
      OpenAlone(p, win, *file);
    }
  }
  // Files this version declares with more fields than they were written
  // with have grown as they opened: said once, here.
  if (const std::vector<std::string> grown = p.engine.TakeGrownFiles(); !grown.empty()) {
    std::u32string names;
    for (const std::string& g : grown) names += (names.empty() ? U"" : U", ") + FromUtf8(g.substr(0, g.find(' ')));
    std::u32string text = U"Data Files Upgraded For This Version: " + names;
    if (text.size() > 78) text.resize(78);
    PAUSEMSG_(p, text);
  }
  // New records whose station ended with their form open (a crash, a
  // power cut) are removed as abandoning the form would have; a station
  // that is still running keeps its own.
  if (!files::RemoveAbandonedPreAdded(p.files)) CHKERR(p, BRINMORE_HERE);
  // What an import a crash interrupted wrote is undone: it is whole or absent.
  if (!files::FinishJoinedWrites(p.files)) CHKERR(p, BRINMORE_HERE);
}

// Whether the child started is told by a close-on-exec pipe, not by the
// exit status: a shell session whose last command was not found ends with
// 127 too.
bool RunAndWait(Program& p, const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // While the child has the terminal, its Ctrl-C and Ctrl-\ are its own.
  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  int failed[2];
  if (pipe2(failed, O_CLOEXEC) != 0) {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return false;
  }
  p.screen.Suspend();
  std::string dir = p.directory().string();
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    close(failed[0]);
    if (chdir(dir.c_str()) == 0) execv(program.c_str(), argv.data());
    int error = errno;
    ssize_t ignored = write(failed[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(failed[1]);
  bool started = pid > 0;
  if (started) {
    // The write end closes at a successful exec, so this read ends at once
    // either way; it returns bytes only when the child could not start.
    int error = 0;
    ssize_t n;
    while ((n = read(failed[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    started = n == 0;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(failed[0]);
  p.screen.Resume();
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return started;
}

namespace {

// RUN.BAT as /bin/sh can read it: a file written with CR LF line ends (as
// DOS editors write it) would make every command end in a carriage return
// ("not found"). Those carriage returns are left out of an unnamed copy the
// shell reads; the file itself is never changed. Returns -1 when the file
// needs no copy (or cannot be read: the shell then says why); else the copy,
// open for the child to inherit.
int RunBatWithoutCarriageReturns(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return -1;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string script;
  script.reserve(text.size());
  bool changed = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n')) {
      changed = true;
      continue;
    }
    script += text[i];
  }
  if (!changed) return -1;
  const int fd = memfd_create("RUN.BAT", 0);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < script.size()) {
    const ssize_t n = write(fd, script.data() + done, script.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return fd;
}

std::string UserShell() {
  const char* shell = std::getenv("SHELL");
  if (shell != nullptr && shell[0] == '/' && access(shell, X_OK) == 0) return shell;
  return "/bin/sh";
}

}  // namespace

void G_RUNPROC(Program& p, std::string_view command) {
  {
    Window blank(p.screen, {.row = 1, .col = 1, .rows = 25, .cols = 80, .attr = kGreyOnBlack});
    blank.ShowCursor(25, 1);
    p.screen.Refresh();
    // The files are closed while the command runs: an open file keeps its
    // latest writes in its write-ahead log and this station's lock on it, so
    // a backup copied from the shell would miss them and the program's own
    // tools could not open the files. G_OPENFILES opens them again.
    for (record::File* file : p.files.order) file->Close();
    std::u32string problem;
    if (command == "COMMAND.COM") {
      std::string shell = UserShell();
      if (!RunAndWait(p, shell, {"-i"})) problem = U"The command shell " + FromUtf8(shell) + U" could not be started";
    } else if (command == "RUN.BAT") {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(p.directory() / "RUN.BAT", ec)) {
        problem = U"There is no RUN.BAT in this directory";
      } else if (const int copy = RunBatWithoutCarriageReturns(p.directory() / "RUN.BAT"); copy >= 0) {
        // The shell reads the copy as a script of its own, $0 still RUN.BAT.
        const std::string source = ". /dev/fd/" + std::to_string(copy);
        if (!RunAndWait(p, "/bin/sh", {"-c", source, "./RUN.BAT"})) problem = U"RUN.BAT could not be run";
        close(copy);
      } else if (!RunAndWait(p, "/bin/sh", {"./RUN.BAT"})) {
        problem = U"RUN.BAT could not be run";
      }
    } else {
      problem = U"Unknown command: " + FromUtf8(command);
    }
    G_OPENFILES(p);
    if (!problem.empty()) PAUSEMSG_(p, problem, 1);
  }
  p.screen.Refresh();
}

void MainProcedure(Program& p, const std::function<void(Program&)>& before_menu) {
  {
    Window clear(p.screen, {.row = 1, .col = 1, .rows = 25, .cols = 80, .attr = kGreyOnBlack});
    p.screen.Refresh();
    p.screen.SetHelpFile(Program::kHelpFile);
    p.engine.SetLockRetries(Program::kLockRetries);
    G_OPENFILES(p);
  }
  if (before_menu) before_menu(p);
  // The main menu runs on the menu machinery, which stands above the shell.
  p.Call(proc::MAIN_MENU);
}

}  // namespace brinmore
