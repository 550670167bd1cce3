/*
 * Delivers composed messages in two ways and works out the address they come from. The sendmail
 * path joins a child process to two pipes, feeds it the message while collecting what it prints,
 * then reaps it and turns its exit into a Status that carries those words. The folder path builds
 * the CR LF text in memory and puts it in place by temporary file and rename. Fd and HoldSigpipe
 * undo themselves at the end of their scope, so early returns need no cleanup for them.
 */
#include "output/mail/transport.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "text/text.h"

extern char** environ;

namespace brinmore::output::mail {
namespace {

// A transport that has not taken its message in this long is given up.
constexpr int kSendmailSeconds = 120;
constexpr std::size_t kMaxWords = 4000;  // of the transport's output kept for the message

std::string Errno(int e) { return std::strerror(e); }

// Owns one descriptor, with -1 for none. Close may be called early and repeatedly, as Send does to
// signal end of file; copying is barred because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Writing into a pipe whose reader has gone raises SIGPIPE; it is held back
// in this thread while the message is written and the one raised, if any,
// taken, so that a transport ending early fails the message, not the
// program.
class HoldSigpipe {
 public:
  HoldSigpipe() {
    // Whether a SIGPIPE was already pending must be read before blocking: such a signal is not
    // ours, and the destructor then leaves it for its owner. Otherwise the destructor drains ours
    // before restoring the mask, since unblocking first would deliver it.
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~HoldSigpipe() {
    if (!was_pending_) {
      const timespec none{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
};

std::string Words(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  text = OneLine(text);
  if (text.size() > kMaxWords) text = text.substr(0, kMaxWords) + "...";
  return text;
}

}  // namespace

Status SendmailTransport::Send(std::string_view message, std::string_view /*name*/) {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return Status::Error("Cannot start " + path_ + ": " + Errno(errno));
  Fd in_read(in[0]), in_write(in[1]);
  if (pipe2(out, O_CLOEXEC) != 0) return Status::Error("Cannot start " + path_ + ": " + Errno(errno));
  Fd out_read(out[0]), out_write(out[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates at 0, 1 and 2 lose close-on-exec while the pipe ends themselves keep it.
  // Otherwise the child would hold the write end of its own input and never see end of file.
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with the signals as a new program expects them.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // A signal ignored here would stay ignored across exec, so these are put back to their default
  // action explicitly.
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string arg0 = path_, arg1 = "-t", arg2 = "-oi";
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path_.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) return Status::Error("No mail transport: " + path_ + ": " + Errno(spawned));
  // The parent's copies of the child's ends must go: with out_write open the read below would
  // never reach end of file, and with in_read open a transport that quit would not show up as a
  // write error.
  in_read.Close();
  out_write.Close();

  std::string said;
  bool write_failed = false;
  bool timed_out = false;
  {
    HoldSigpipe hold;
    std::size_t written = 0;
    // Writing must not block: a transport stuck on a full output pipe while we are stuck on its
    // full input pipe would leave both waiting forever.
    fcntl(in_write.get(), F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSendmailSeconds);
    bool reading = true;
    // Runs until the output reaches end of file, not merely until the message is written, so late
    // complaints are collected too.
    while (reading) {
      // Closing the pipe is what tells the transport that the message is complete; an empty
      // message closes it on the first pass.
      if (written == message.size()) in_write.Close();
      pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {in_write.get(), POLLOUT, 0}};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timed_out = true;
        break;
      }
      // Once the input is closed only the output entry is polled. A timeout returns 0 with no
      // events set, and the next pass finds no whole millisecond left and gives up.
      const int ready = poll(fds, in_write.get() >= 0 ? 2 : 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) break;
      if (in_write.get() >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
        const ssize_t n = ::write(in_write.get(), message.data() + written, message.size() - written);
        if (n > 0) {
          written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          write_failed = true;  // the transport stopped reading: its exit says why
          in_write.Close();
          written = message.size();
        }
      }
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[4096];
        const ssize_t n = ::read(out_read.get(), buf, sizeof buf);
        if (n > 0) {
          // Past 8000 bytes the output is still read but dropped, so the transport never blocks on
          // it. The test comes before the append, so up to 7999 + 4096 = 12095 bytes can be kept.
          if (said.size() < kMaxWords * 2) said.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          reading = false;
        }
      }
    }
    in_write.Close();
  }
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string words = Words(said);
  auto with_words = [&](std::string what) { return words.empty() ? what : what + ": " + words; };
  // The timeout is tested first because our own SIGKILL would otherwise be reported as an ending
  // by signal 9. A failed write comes last, as the exit status explains more.
  if (timed_out)
    return Status::Error(with_words(path_ + " did not take the message within " + std::to_string(kSendmailSeconds) +
                                    " seconds"));
  if (WIFSIGNALED(status))
    return Status::Error(with_words(path_ + " ended by signal " + std::to_string(WTERMSIG(status))));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    return Status::Error(with_words(path_ + " failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")"));
  if (write_failed) return Status::Error(with_words(path_ + " did not read the whole message"));
  return Status::Ok();
}

std::string EmlFileName(std::string_view name) {
  std::string out;
  for (char c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '@';
    // Works byte by byte: "a/b" gives "a_b", and a two-byte UTF-8 letter gives two underscores.
    out += keep ? c : '_';
  }
  if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
  // With ".eml" and the ".part" of the temporary name the longest result is 209 bytes, below the
  // usual limit of 255 for a file name.
  if (out.size() > 200) out.resize(200);
  return out + ".eml";
}

Status FolderTransport::Send(std::string_view message, std::string_view name) {
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
    return Status::Error("Cannot make the folder " + folder_ + ": " + Errno(errno));
  // mkdir also reports EEXIST for a plain file of that name, so the kind is checked here; a link
  // to a folder passes.
  struct stat st{};
  if (::stat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Status::Error("Not a folder: " + folder_);
  std::string text;
  text.reserve(message.size() + message.size() / 40);
  for (char c : message) {
    // Expects lines ended by LF alone: an existing CR LF would come out as CR CR LF.
    if (c == '\n') text += '\r';
    text += c;
  }
  const std::string file = folder_ + "/" + EmlFileName(name);
  const std::string temp = file + ".part";
  // A file left under the temporary name goes first and ours is made new, so
  // no link of that name (to a data file, say) is ever written through.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return Status::Error("Cannot write " + temp + ": " + Errno(errno));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Status::Error("Cannot write " + temp + ": " + Errno(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, since close and unlink may overwrite errno.
      const int e = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return Status::Error("Cannot write " + temp + ": " + Errno(e));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return Status::Error("Cannot write " + temp + ": " + Errno(e));
  }
  // Both names are in one folder, so the rename replaces an older file in one step and a reader
  // sees either the old letter or the whole new one.
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return Status::Error("Cannot write " + file + ": " + Errno(e));
  }
  return Status::Ok();
}

// A setting that does not parse is an error and never falls back to the user's address, so mail
// cannot silently leave under another sender.
Sender FromSetting(const char* setting, const char* user, std::string_view host) {
  Sender s;
  if (setting != nullptr && *setting != '\0') {
    if (auto parsed = ParseMailbox(setting)) {
      s.from = *parsed;
    } else {
      s.error = std::string(kFromVariable) + " is not an e-mail address: " + OneLine(setting);
    }
    return s;
  }
  std::string name = user != nullptr ? OneLine(user) : std::string();
  if (name.empty()) {
    if (const passwd* pw = getpwuid(getuid())) name = pw->pw_name;
  }
  s.from.address = name + "@" + std::string(host);
  if (name.empty() || !PlausibleAddress(s.from.address)) {
    s.error = std::string("Set ") + kFromVariable + " to the address the letters come from";
    return s;
  }
  s.notice = "Mail goes out from " + s.from.address + "; set " + kFromVariable + " for another address";
  return s;
}

Sender FromEnvironment() {
  // Zero-filled and passed one byte short, so a name cut off without a terminator still ends. On
  // failure the host is empty, and FromSetting then rejects an address like "jo@" unless the
  // setting supplies one.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return FromSetting(std::getenv(kFromVariable), std::getenv("USER"), host);
}

}  // namespace brinmore::output::mail
