// The real program in a real terminal: a tmux server of its own with one
// 80 x 25 pane, set up as the README tells users (extended-keys on).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace brinmore::testing {

// Runs a program (no shell) and returns its exit code; its output in *out.
inline int RunCommand(const std::vector<std::string>& args, std::string* out = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out != nullptr) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool HaveTmux() { return RunCommand({"tmux", "-V"}) == 0; }

// The program's path: BRINMORE_BINARY from ctest, else the one the test was
// built beside.
inline std::string ProgramPath() {
  const char* binary = std::getenv("BRINMORE_BINARY");
  if (binary != nullptr && *binary != '\0') return binary;
#ifdef BRINMORE_BINARY_PATH
  return BRINMORE_BINARY_PATH;
#else
  return {};
#endif
}

class TmuxPane {
 public:
  // Runs `program args...` in dir; when it ends the pane shows
  // "EXIT rc=<code>" and stays open.
  TmuxPane(const std::filesystem::path& dir, const std::vector<std::string>& args,
           const std::vector<std::string>& env = {}) {
    static int serial = 0;
    socket_ = "brinmore-t-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    config_ = (std::filesystem::temp_directory_path() / (socket_ + ".conf")).string();
    std::ofstream(config_) << "set -g extended-keys on\n";
    unsetenv("TMUX");
    std::string script = "cd \"$0\" || exit; \"$@\"; echo \"EXIT rc=$?\"; sleep 600";
    // The environment goes through env(1): tmux sets some variables of its
    // own (SHELL among them) over what new-session -e gives.
    std::vector<std::string> cmd = {"new-session", "-d", "-x", "80", "-y", "25", "-s", "t",
                                    "env", "LC_ALL=C.UTF-8"};
    cmd.insert(cmd.end(), env.begin(), env.end());
    cmd.insert(cmd.end(), {"sh", "-c", script, dir.string()});
    cmd.insert(cmd.end(), args.begin(), args.end());
    started_ = Tmux(cmd) == 0;
  }
  ~TmuxPane() {
    Tmux({"kill-server"});
    std::remove(config_.c_str());
  }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool started() const { return started_; }
  int Tmux(std::vector<std::string> args, std::string* out = nullptr) const {
    args.insert(args.begin(), {"tmux", "-L", socket_, "-f", config_});
    return RunCommand(args, out);
  }
  // tmux key names: "Enter", "Escape", "C-Enter", "F2", "BTab", or literal text with -l.
  void Keys(const std::vector<std::string>& keys) const {
    std::vector<std::string> args = {"send-keys", "-t", "t"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
  }
  void Text(const std::string& text) const { Tmux({"send-keys", "-t", "t", "-l", text}); }
  std::string Screen() const {
    std::string text;
    Tmux({"capture-pane", "-p", "-t", "t"}, &text);
    return text;
  }
  // Waits until the screen holds needle; true when it did within the limit.
  bool WaitFor(const std::string& needle, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (Screen().find(needle) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  }

 private:
  std::string socket_;
  std::string config_;
  bool started_ = false;
};

}  // namespace brinmore::testing
