#include "exchange/exchange.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "files/files.h"
#include "files/output_guard.h"
#include "record/record.h"
#include "exchange/cards.h"
#include "exchange/ical.h"
#include "exchange/write.h"

namespace brinmore::exchange {

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "brinmore: %s\n", message.c_str());
  return 1;
}

// The name of an export's file being written while it is not yet linked
// into place (kept where a signal handler can reach it), and removing it
// when the export is asked to end.
char g_partial[4096];
volatile sig_atomic_t g_have_partial = 0;

void RemovePartialAndEnd(int sig) {
  if (g_have_partial) ::unlink(g_partial);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The output: standard output; a device, a pipe or a terminal, written
// straight into; or a new file beside FILE (after its links) that takes its
// place only once everything is written, so a failure never leaves half an
// export. That file has no name while it is written where the file system
// allows it, so even a killed export leaves nothing behind; elsewhere its
// name is removed when the export fails or is asked to end. A file replaced
// keeps its mode; a new one is readable by its owner alone. A file of the
// data set (whatever link or name leads to it) is refused.
class Output {
 public:
  Output(std::filesystem::path data_directory, const std::string& file)
      : data_directory_(std::move(data_directory)), file_(file) {}
  ~Output() {
    if (stream_ != nullptr && stream_ != stdout) std::fclose(stream_);
    Unlink();
  }

  // Empty, or why FILE cannot be written; *refused tells a refusal from a
  // failure.
  std::string Open(bool* refused) {
    *refused = false;
    if (file_ == "-") {
      stream_ = stdout;
      return {};
    }
    if (files::WritesOverDataSet(data_directory_, file_)) {
      *refused = true;
      return file_ + " is a file of the data set; nothing written";
    }
    struct stat st {};
    const bool exists = ::stat(file_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return file_ + ": is a directory";
    int fd = -1;
    if (exists && !S_ISREG(st.st_mode)) {
      // A device, a pipe, a terminal: the output goes into it as it is.
      fd = ::open(file_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return file_ + ": " + std::strerror(errno);
      if (files::WritesOverDataSet(data_directory_, fd)) {
        ::close(fd);
        *refused = true;
        return file_ + " is a file of the data set; nothing written";
      }
      direct_ = true;
    } else {
      target_ = Target();
      RemoveLeftPartials();
      const std::filesystem::path dir = target_.parent_path().empty() ? "." : target_.parent_path();
      fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, record::NewFileMode(dir));
      if (fd < 0) {
        // A file system without nameless files: a named one, removed on
        // failure and on the signals that end the program.
        const std::string name = target_.string() + ".partial-XXXXXX";
        if (name.size() >= sizeof g_partial) return file_ + ": " + std::strerror(ENAMETOOLONG);
        std::memcpy(g_partial, name.c_str(), name.size() + 1);
        BlockEndingSignals(true);
        fd = ::mkostemp(g_partial, O_CLOEXEC);
        if (fd >= 0) g_have_partial = 1;
        if (fd >= 0 && !exists) ::fchmod(fd, record::NewFileMode(dir) & ~CurrentUmask());
        BlockEndingSignals(false);
        if (fd < 0) return file_ + ": " + std::strerror(errno);
        for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) ::signal(sig, RemovePartialAndEnd);
      }
      // The file it replaces keeps its mode.
      if (exists && ::fchmod(fd, st.st_mode & 07777) != 0) {
        const int e = errno;
        ::close(fd);
        Unlink();
        return file_ + ": " + std::strerror(e);
      }
    }
    stream_ = fdopen(fd, "w");
    if (stream_ == nullptr) {
      const int e = errno;
      ::close(fd);
      Unlink();
      return file_ + ": " + std::strerror(e);
    }
    return {};
  }

  std::FILE* stream() const { return stream_; }

  std::string Commit() {
    if (stream_ == stdout) return std::fflush(stdout) == 0 ? std::string() : "cannot write standard output";
    std::FILE* s = stream_;
    stream_ = nullptr;
    const bool written = std::fflush(s) == 0 && (direct_ || fsync(fileno(s)) == 0);
    const int err = errno;
    if (direct_) {
      const bool closed = std::fclose(s) == 0;
      return written && closed ? std::string() : file_ + ": " + std::strerror(written ? errno : err);
    }
    std::string failure;
    if (!written) failure = std::strerror(err);
    // Still not a file of the data set, whatever changed meanwhile.
    if (failure.empty() && files::WritesOverDataSet(data_directory_, target_))
      failure = "became a file of the data set; nothing written";
    if (failure.empty() && !g_have_partial) {
      // A new file is linked in under its own name at once: whole or
      // absent, whenever the export ends.
      const std::string proc = "/proc/self/fd/" + std::to_string(fileno(s));
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        if (std::fclose(s) == 0) return {};
        const int e = errno;
        ::unlink(target_.c_str());
        return file_ + ": " + std::strerror(e);
      }
      if (errno != EEXIST) failure = std::strerror(errno);
    }
    if (failure.empty() && !g_have_partial) {
      // One it replaces: the nameless file gets a name beside the target for
      // a moment, then takes the target's place. Killed in between, the name
      // stays until the next export to the same file removes it.
      char name[4096];
      std::snprintf(name, sizeof name, "%s.partial-%d", target_.c_str(), static_cast<int>(::getpid()));
      const std::string proc = "/proc/self/fd/" + std::to_string(fileno(s));
      std::memcpy(g_partial, name, std::strlen(name) + 1);
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) != 0) {
        failure = std::strerror(errno);
      } else {
        g_have_partial = 1;
      }
    }
    if (std::fclose(s) != 0 && failure.empty()) failure = std::strerror(errno);
    if (failure.empty() && std::rename(g_partial, target_.c_str()) != 0) failure = std::strerror(errno);
    if (failure.empty()) {
      g_have_partial = 0;
      return {};
    }
    Unlink();
    return file_ + ": " + failure;
  }

 private:
  // FILE after its symbolic links: a link is kept and what it points at is
  // replaced, even a file it names that is not there yet.
  std::filesystem::path Target() const {
    std::filesystem::path path = file_;
    for (int hops = 0; hops < 40; ++hops) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
      std::string link(4096, '\0');
      const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
      if (n < 0) return path;
      link.resize(static_cast<size_t>(n));
      const std::filesystem::path to(link);
      path = to.is_absolute() ? to : path.parent_path() / to;
    }
    return path;
  }
  // What an export to the same file killed between naming its file and
  // moving it into place left: TARGET.partial-PID of a process that is gone.
  void RemoveLeftPartials() const {
    const std::filesystem::path dir = target_.parent_path().empty() ? "." : target_.parent_path();
    const std::string prefix = target_.filename().string() + ".partial-";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string digits = name.substr(prefix.size());
      if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(digits));
      if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(it->path().c_str());
    }
  }
  static mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }
  static void BlockEndingSignals(bool block) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) sigaddset(&set, sig);
    sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
  }
  void Unlink() {
    if (!g_have_partial) return;
    ::unlink(g_partial);
    g_have_partial = 0;
  }

  std::filesystem::path data_directory_;
  std::string file_;
  std::filesystem::path target_;
  std::FILE* stream_ = nullptr;
  bool direct_ = false;
};

void AppendVcard4(std::string& out, const Card& card) { AppendVcard(out, card, VcardVersion::k4); }
void AppendVcard3(std::string& out, const Card& card) { AppendVcard(out, card, VcardVersion::k3); }

constexpr ExportFormat kExportFormats[] = {
    {.name = "vcard", .what = "vCard 4.0", .card = AppendVcard4, .with_others = true},
    {.name = "vcard3", .what = "vCard 3.0", .card = AppendVcard3, .with_others = true},
    {.name = "csv", .what = "a row per contact", .header = CsvHeader, .card = AppendCsvRow},
    {.name = "ical", .what = "iCalendar", .whole = WriteCalendar},
};

}  // namespace

std::span<const ExportFormat> ExportFormats() { return kExportFormats; }

std::string ExportFormatNames() {
  std::string names;
  const std::span<const ExportFormat> all = ExportFormats();
  for (size_t i = 0; i < all.size(); ++i) {
    if (i > 0) names += i + 1 == all.size() ? " or " : ", ";
    names += all[i].name;
  }
  return names;
}

int RunExport(const record::Store& store, const std::string& format, const std::string& file) {
  const ExportFormat* chosen = nullptr;
  for (const ExportFormat& f : ExportFormats())
    if (f.name == format) chosen = &f;
  if (chosen == nullptr) {
    std::fprintf(stderr, "brinmore: unknown export format %s (%s)\n", format.c_str(), ExportFormatNames().c_str());
    return 2;
  }
  record::Engine engine(store);
  files::DataFiles files(engine);
  // An export writes nothing: an import a crash interrupted reads as undone.
  files::UnfinishedWrites unfinished;
  if (std::string why = OpenToRead(files, unfinished); !why.empty()) return Fail(why);
  const std::string data_set = files.COM.DataSetId();
  if (data_set.empty() && engine.ErrorCode() == record::kAccessDenied)
    return Fail("the data set has no identity yet, which its first export writes, and it cannot be written here "
                "(read-only): export it once where it can be written");
  if (data_set.empty()) return Fail("COMPANY: " + engine.Error());

  Output out(store.directory, file);
  bool refused = false;
  if (std::string why = out.Open(&refused); !why.empty()) return refused ? (Fail(why), 2) : Fail(why);
  std::FILE* s = out.stream();
  std::string error;
  if (chosen->whole != nullptr) {
    error = chosen->whole(files, data_set, s, &unfinished);
  } else {
    bool write_failed = false;
    if (chosen->header != nullptr) write_failed = std::fputs(chosen->header().c_str(), s) < 0;
    // The text of many cards goes out in one write.
    constexpr size_t kChunk = 1 << 20;
    std::string text;
    text.reserve(kChunk + (64 << 10));
    const auto write_out = [&] {
      write_failed = std::fwrite(text.data(), 1, text.size(), s) != text.size();
      text.clear();
      return !write_failed;
    };
    if (!write_failed)
      error = ForEachCard(
          files, data_set,
          [&](const Card& card) {
            chosen->card(text, card);
            return text.size() < kChunk || write_out();
          },
          chosen->with_others, &unfinished);
    if (!write_failed && error.empty() && !text.empty()) write_out();
    if (write_failed) error = (file == "-" ? std::string("standard output") : file) + ": " + std::strerror(errno);
  }
  if (!error.empty()) return Fail(error);
  if (std::string why = out.Commit(); !why.empty()) return Fail(why);
  return 0;
}

}  // namespace brinmore::exchange
