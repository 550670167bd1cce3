#include "output/report/destinations.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "files/output_guard.h"
#include "record/record.h"
#include "output/report/printer_text.h"
#include "text/text.h"

extern char** environ;

namespace brinmore::output {
namespace {

constexpr std::size_t kFlushAt = 64 * 1024;

std::string ErrnoText(int err) { return std::strerror(err); }

// Writes all of bytes, retrying short writes and interrupted calls.
int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Empties a file, again when the call was interrupted.
bool Truncated(int fd) {
  while (::ftruncate(fd, 0) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// An unnamed file for a printer's output: nothing else can open it, and it
// disappears with its last descriptor.
int OpenSpoolFile(const RandomNumber& random, std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without unnamed files: a new temporary file, unlinked at once.
  TempFile temp = CreateTempFile(random, dir);
  if (!temp.status.ok()) {
    *error = "Cannot create the print spool file: " + temp.status.error;
    return -1;
  }
  ::unlink(temp.path.c_str());
  return temp.fd;
}

std::string FirstLine(std::string text) {
  auto nl = text.find('\n');
  if (nl != std::string::npos) text.resize(nl);
  return Trim(text);
}

}  // namespace

std::optional<std::string> PrinterName(std::string_view device) {
  std::string name = Upper(Trim(device));
  if (!name.empty() && name.front() == '+') name = Trim(std::string_view(name).substr(1));
  if (name == "PRN" || name == "LPT1" || name == "LPT2" || name == "LPT3" || name == "LPT4") return name;
  return std::nullopt;
}

// ---- Output ----

Output::~Output() {
  if (held_) buffer_.clear();
  (void)Close();
}

Output::Output(Output&& other) noexcept
    : fd_(other.fd_), name_(std::move(other.name_)), page_ends_(other.page_ends_),
      buffer_(std::move(other.buffer_)), error_(std::move(other.error_)), held_(other.held_) {
  other.fd_ = -1;
  other.held_ = false;
}

Output& Output::operator=(Output&& other) noexcept {
  if (this != &other) {
    (void)Close();
    fd_ = other.fd_;
    name_ = std::move(other.name_);
    page_ends_ = other.page_ends_;
    buffer_ = std::move(other.buffer_);
    error_ = std::move(other.error_);
    held_ = other.held_;
    other.fd_ = -1;
    other.held_ = false;
  }
  return *this;
}

Status Output::Write(std::string_view bytes) {
  if (!error_.empty()) return Status::Error(error_);
  if (fd_ < 0) return Status::Error("Output is not open");
  buffer_.append(bytes);
  if (!held_ && buffer_.size() >= kFlushAt) return Flush();
  return Status::Ok();
}

Status Output::Release() {
  held_ = false;
  if (fd_ < 0) return error_.empty() ? Status::Ok() : Status::Error(error_);
  return Flush();
}

void Output::PageEnd() {
  if (page_ends_ == nullptr || fd_ < 0 || !error_.empty()) return;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at >= 0) page_ends_->push_back(static_cast<int64_t>(at) + static_cast<int64_t>(buffer_.size()));
}

Status Output::Flush() {
  if (!error_.empty()) return Status::Error(error_);
  if (buffer_.empty()) return Status::Ok();
  struct stat st {};
  const bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  if (int err = WriteAll(fd_, buffer_.data(), buffer_.size()); err != 0) {
    // What part of it reached a file is taken back: the file ends where
    // the last whole flush ended (a held run's last whole batch), never in
    // the middle of a letter.
    if (regular) {
      while (::ftruncate(fd_, st.st_size) != 0 && errno == EINTR) {
      }
      ::lseek(fd_, st.st_size, SEEK_SET);
    }
    error_ = "Cannot write to " + name_ + ": " + ErrnoText(err);
    return Status::Error(error_);
  }
  buffer_.clear();
  return Status::Ok();
}

Status Output::Close() {
  if (fd_ < 0) return error_.empty() ? Status::Ok() : Status::Error(error_);
  // Still held: the run that held it never released it (it was cut short),
  // and what it held must not go out.
  if (held_) buffer_.clear();
  Status status = Flush();
  if (::close(fd_) != 0 && status.ok() && errno != EINTR) {
    error_ = "Cannot write to " + name_ + ": " + ErrnoText(errno);
    status = Status::Error(error_);
  }
  fd_ = -1;
  buffer_.clear();
  return status;
}

// ---- Destinations ----

Destinations::Destinations(RandomNumber random) : Destinations(std::move(random), Options{}) {}

Destinations::Destinations(RandomNumber random, Options options)
    : random_(std::move(random)), options_(std::move(options)) {}

Destinations::~Destinations() {
  (void)EndRun();
  for (auto& [name, file] : screens_) {
    (void)RemoveTempFile(file.path, file.fd);
    ::close(file.fd);
  }
}

Status Destinations::CreateScreenFile(std::string* name) {
  TempFile file = CreateTempFile(random_, options_.dir);
  if (!file.status.ok()) return file.status;
  // Every write appends, so "+" and plain opens behave as for any file.
  int flags = ::fcntl(file.fd, F_GETFL);
  if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags | O_APPEND) != 0) {
    Status status = Status::Error("Cannot prepare temporary file " + file.path + ": " + ErrnoText(errno));
    (void)RemoveTempFile(file.path, file.fd);
    ::close(file.fd);
    return status;
  }
  *name = file.name;
  screens_.emplace(file.name, std::move(file));
  return Status::Ok();
}

Status Destinations::RemoveScreenFile(std::string_view name) {
  auto it = screens_.find(Trim(name));
  if (it == screens_.end()) return Status::Error("Not a temporary file of this run: " + std::string(name));
  Status status = RemoveTempFile(it->second.path, it->second.fd);
  ::close(it->second.fd);
  screens_.erase(it);
  return status;
}

Status Destinations::Open(std::string_view device, Output* out) {
  (void)out->Close();
  *out = Output();
  std::string name = Trim(device);
  bool append = !name.empty() && name.front() == '+';
  if (append) name = Trim(std::string_view(name).substr(1));
  if (name.empty()) return Status::Error("No destination given for the report");

  if (auto printer = PrinterName(name)) {
    auto it = spools_.find(*printer);
    if (it == spools_.end()) {
      std::string error;
      int fd = OpenSpoolFile(random_, &error);
      if (fd < 0) return Status::Error(error);
      it = spools_.emplace(*printer, Spool{.fd = fd}).first;
    }
    // The output appends to the run's job for this printer: a printer cannot
    // be emptied, and one run is one job.
    int fd = ::fcntl(it->second.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Status::Error("Cannot open " + *printer + ": " + ErrnoText(errno));
    *out = Output(fd, *printer, &it->second.page_ends);
    return Status::Ok();
  }

  if (auto it = screens_.find(name); it != screens_.end()) {
    if (!append && !Truncated(it->second.fd)) return Status::Error("Cannot empty " + name + ": " + ErrnoText(errno));
    int fd = ::fcntl(it->second.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Status::Error("Cannot open " + name + ": " + ErrnoText(errno));
    *out = Output(fd, name);
    return Status::Ok();
  }

  // Opened in the run's directory, but named as the user typed it: a message
  // on row 25 has no room for the directory and would lose its reason.
  std::string path = name;
  if (name.front() != '/' && !options_.dir.empty() && options_.dir != ".") {
    path = options_.dir + (options_.dir.back() == '/' ? "" : "/") + name;
  }
  // Never over a file of the data set, however the name reaches it: judged
  // before the open, and again on the open file (the name may have been
  // changed in between), which is emptied only then.
  const std::string data_dir = options_.dir.empty() ? "." : options_.dir;
  if (files::WritesOverDataSet(data_dir, path)) return Status::Error(std::string(files::kDataFileRefused));
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : 0);
  int fd = ::open(path.c_str(), flags, record::NewFileMode(std::filesystem::path(path).parent_path()));
  if (fd < 0) return Status::Error("Cannot open " + name + ": " + ErrnoText(errno));
  if (files::WritesOverDataSet(data_dir, fd)) {
    ::close(fd);
    return Status::Error(std::string(files::kDataFileRefused));
  }
  struct stat st {};
  if (!append && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !Truncated(fd)) {
    const int err = errno;
    ::close(fd);
    return Status::Error("Cannot empty " + name + ": " + ErrnoText(err));
  }
  *out = Output(fd, name);
  return Status::Ok();
}

Status Destinations::EndRun() {
  std::string errors;
  for (auto& [printer, spool] : spools_) {
    Status status = Submit(printer, spool);
    ::close(spool.fd);
    if (!status.ok()) {
      if (!errors.empty()) errors += "; ";
      errors += status.error;
    }
  }
  spools_.clear();
  return errors.empty() ? Status::Ok() : Status::Error(errors);
}

Status Destinations::Submit(const std::string& printer, Spool& spool) {
  const int fd = spool.fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Status::Error("Cannot read the output for " + printer + ": " + ErrnoText(errno));
  if (st.st_size == 0) return Status::Ok();  // nothing was printed: no empty job
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    return Status::Error("Cannot read the output for " + printer + ": " + ErrnoText(errno));
  }

  // The job: the output as the spooler's text filter expects it, in a
  // second unnamed file.
  std::string error;
  const int job = OpenSpoolFile(random_, &error);
  if (job < 0) return Status::Error(error);
  struct JobFile {
    int fd;
    ~JobFile() { ::close(fd); }
  } job_file{job};
  PrinterText text;
  int64_t offset = 0;
  std::size_t next_end = 0;
  char chunk[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::Error("Cannot read the output for " + printer + ": " + ErrnoText(errno));
    if (n == 0) break;
    std::string_view rest(chunk, static_cast<std::size_t>(n));
    while (!rest.empty()) {
      while (next_end < spool.page_ends.size() && spool.page_ends[next_end] <= offset) {
        text.PageEnd();
        ++next_end;
      }
      std::size_t take = rest.size();
      if (next_end < spool.page_ends.size()) {
        take = std::min<std::size_t>(take, static_cast<std::size_t>(spool.page_ends[next_end] - offset));
      }
      text.Write(rest.substr(0, take));
      rest.remove_prefix(take);
      offset += static_cast<int64_t>(take);
    }
    if (int err = WriteAll(job, text.text().data(), text.text().size()); err != 0) {
      return Status::Error("Cannot write the job for " + printer + ": " + ErrnoText(err));
    }
    text.text().clear();
  }
  for (; next_end < spool.page_ends.size(); ++next_end) text.PageEnd();
  text.Finish();
  if (int err = WriteAll(job, text.text().data(), text.text().size()); err != 0) {
    return Status::Error("Cannot write the job for " + printer + ": " + ErrnoText(err));
  }
  if (::lseek(job, 0, SEEK_SET) != 0) {
    return Status::Error("Cannot read the job for " + printer + ": " + ErrnoText(errno));
  }

  std::vector<std::string> args{options_.spooler};
  if (printer != "PRN") {
    args.push_back("-d");
    args.push_back(printer);
  }
  for (std::string& option : PrinterOptions(text.longest_page())) args.push_back(std::move(option));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return Status::Error("Cannot start " + options_.spooler + ": " + ErrnoText(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, job, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, options_.spooler.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(err_pipe[0]);
    if (rc == ENOENT) {
      return Status::Error("No print spooler: " + options_.spooler + " not found; nothing printed on " + printer);
    }
    return Status::Error("Cannot start " + options_.spooler + " for " + printer + ": " + ErrnoText(rc));
  }

  std::string stderr_text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(err_pipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (stderr_text.size() < 4096) stderr_text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(err_pipe[0]);

  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return Status::Error("Lost track of " + options_.spooler + ": " + ErrnoText(errno));
  }
  if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) return Status::Ok();

  std::string message = "Printer " + printer + " not printed: ";
  std::string said = FirstLine(stderr_text);
  message += said.empty() ? options_.spooler + " refused the job" : said;
  std::string how;
  if (WIFEXITED(wstatus)) {
    how = " (" + options_.spooler + " exit code " + std::to_string(WEXITSTATUS(wstatus)) + ")";
  } else if (WIFSIGNALED(wstatus)) {
    how = " (" + options_.spooler + " ended by signal " + std::to_string(WTERMSIG(wstatus)) + ")";
  }
  // The message goes to row 25: the spooler's own words come first, the
  // exit code only where it still fits (it is all there is when the spooler
  // said nothing).
  if (said.empty() || FromUtf8(message + how).size() <= 80) message += how;
  return Status::Error(message);
}

}  // namespace brinmore::output
