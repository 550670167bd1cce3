// Fault points (fault_points.h): the counter, the arming, and the calls of
// the C library the program's own I/O goes through, taken over in test
// builds. A taken-over call first passes its point, then does what the real
// one does (found with dlsym(RTLD_NEXT)), unless its point says otherwise.
#include "record/fault_points.h"

#include <cerrno>
#include <string_view>

// Every program linked with the engine keeps this file, whose calls of the
// C library would otherwise be left out of the link (record/CMakeLists.txt).
extern "C" {
int brinmore_fault_points_anchor = 0;
}

#ifdef BRINMORE_FAULT_POINTS

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace brinmore::record::faults {
namespace {

std::atomic<Mode> g_mode{Mode::kOff};
std::atomic<int64_t> g_nth{0};
std::atomic<int64_t> g_points{0};
std::atomic<bool> g_fired{false};
std::atomic<const char*> g_fired_kind{""};
std::atomic<const char*> g_only_kind{nullptr};  // ArmKind: the kind whose points count
std::atomic<int64_t> g_kind_points{0};
thread_local int t_below = 0;
thread_local bool t_interrupt = false;
int g_report_fd = -1;

// A line into the report file, by system call: no point of its own, and
// whole even when the process is killed right after.
void Report(const std::string& line) {
  if (g_report_fd >= 0) syscall(SYS_write, g_report_fd, line.data(), line.size());
}

void ReportPoints() { Report("points " + std::to_string(g_points.load()) + "\n"); }

__attribute__((constructor)) void ArmFromEnvironment() {
  const char* spec = std::getenv("BRINMORE_FAULTS");
  if (spec == nullptr || *spec == '\0') return;
  if (const char* report = std::getenv("BRINMORE_FAULT_REPORT"); report != nullptr && *report != '\0')
    g_report_fd = static_cast<int>(syscall(SYS_open, report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  Mode mode = Mode::kCount;
  int64_t nth = 0;
  if (std::strcmp(spec, "count") != 0) {
    const char* at = std::strchr(spec, '@');
    const std::string name = at ? std::string(spec, at) : std::string(spec);
    if (at == nullptr || !ModeByName(name.c_str(), &mode) || (nth = std::atoll(at + 1)) < 1) {
      std::fprintf(stderr, "brinmore: BRINMORE_FAULTS=%s: give count or MODE@N\n", spec);
      std::_Exit(2);
    }
  }
  Arm(mode, nth);
  std::atexit(ReportPoints);
}

template <typename F>
F Real(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (f == nullptr) {
    std::fprintf(stderr, "fault points: no %s below\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(f);
}

#define REAL(name) static const auto real_##name = ::brinmore::record::faults::Real<decltype(&::name)>(#name)

// Files the program writes itself: not standard input, output or error.
bool OwnFile(int fd) { return fd > 2; }

// The point of a call on fd: kOff to go on; sets errno when it fails.
Mode FilePoint(int fd, const char* kind) {
  if (t_interrupt && t_below > 0) {
    t_interrupt = false;
    errno = EINTR;
    return Mode::kEintr;
  }
  if (!OwnFile(fd)) return Mode::kOff;
  const Mode m = Point(kind);
  if (m != Mode::kOff) errno = ErrnoOf(m);
  // A lock is refused for want of room as ENOLCK, never ENOSPC.
  if (m == Mode::kEnospc && std::strcmp(kind, "lock") == 0) errno = ENOLCK;
  return m;
}

bool LockCommand(int cmd) {
  return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
}

// A stream that failed as a full disk or a broken device leaves it: its
// error flag set and what it held unwritten.
void MarkFailed(FILE* stream) {
  __fpurge(stream);
  stream->_flags |= 0x0020;  // _IO_ERR_SEEN: ferror() is true
}

}  // namespace

bool Compiled() { return true; }

void Arm(Mode mode, int64_t nth) {
  if (mode != Mode::kOff) InstallSqliteShim();
  g_only_kind = nullptr;
  g_kind_points = 0;
  g_points = 0;
  g_fired = false;
  g_fired_kind = "";
  g_nth = nth;
  g_mode = mode;
}

void ArmKind(Mode mode, const char* kind, int64_t nth) {
  Arm(Mode::kOff);
  g_only_kind = kind;
  g_nth = nth;
  g_mode = mode;
  if (mode != Mode::kOff) InstallSqliteShim();
}

int64_t Points() { return g_points.load(); }
bool Fired() { return g_fired.load(); }
const char* FiredKind() { return g_fired_kind.load(); }

Mode Point(const char* kind) {
  const Mode mode = g_mode.load(std::memory_order_relaxed);
  if (mode == Mode::kOff || t_below > 0) return Mode::kOff;
  int64_t n = ++g_points;
  if (const char* only = g_only_kind.load(); only != nullptr) {
    if (std::strcmp(only, kind) != 0) return Mode::kOff;
    n = ++g_kind_points;
  }
  if (mode == Mode::kCount || n != g_nth.load()) return Mode::kOff;
  g_fired = true;
  g_fired_kind = kind;
  Report(std::string("fired ") + kind + " " + std::to_string(n) + " " + NameOf(mode) + "\n");
  if (mode == Mode::kKill) {
    raise(SIGKILL);
    std::_Exit(137);
  }
  return mode;
}

Below::Below() { ++t_below; }
Below::~Below() { --t_below; }

void InterruptNextCall() { t_interrupt = true; }

}  // namespace brinmore::record::faults

namespace faults = brinmore::record::faults;
using faults::Mode;

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
  REAL(write);
  if (faults::FilePoint(fd, "write") != Mode::kOff) return -1;
  return real_write(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  REAL(pwrite);
  if (faults::FilePoint(fd, "write") != Mode::kOff) return -1;
  return real_pwrite(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  REAL(pwrite64);
  if (faults::FilePoint(fd, "write") != Mode::kOff) return -1;
  return real_pwrite64(fd, buf, n, at);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  REAL(writev);
  if (faults::FilePoint(fd, "write") != Mode::kOff) return -1;
  return real_writev(fd, iov, count);
}

int fsync(int fd) {
  REAL(fsync);
  if (faults::FilePoint(fd, "write") != Mode::kOff) return -1;
  return real_fsync(fd);
}

int fdatasync(int fd) {
  REAL(fdatasync);
  if (faults::FilePoint(fd, "write") != Mode::kOff) return -1;
  return real_fdatasync(fd);
}

int ftruncate(int fd, off_t size) {
  REAL(ftruncate);
  if (faults::FilePoint(fd, "write") != Mode::kOff) return -1;
  return real_ftruncate(fd, size);
}

int ftruncate64(int fd, off64_t size) {
  REAL(ftruncate64);
  if (faults::FilePoint(fd, "write") != Mode::kOff) return -1;
  return real_ftruncate64(fd, size);
}

int rename(const char* from, const char* to) {
  REAL(rename);
  if (faults::FilePoint(3, "rename") != Mode::kOff) return -1;
  return real_rename(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  REAL(renameat);
  if (faults::FilePoint(3, "rename") != Mode::kOff) return -1;
  return real_renameat(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  REAL(renameat2);
  if (faults::FilePoint(3, "rename") != Mode::kOff) return -1;
  return real_renameat2(from_dir, from, to_dir, to, flags);
}

static int Fcntl(const char* name, int fd, int cmd, void* arg) {
  using F = int (*)(int, int, ...);
  static const F real_fcntl = faults::Real<F>("fcntl");
  static const F real_fcntl64 = faults::Real<F>("fcntl64");
  if (faults::LockCommand(cmd) && faults::FilePoint(fd, "lock") != Mode::kOff) return -1;
  return (name[5] == '6' ? real_fcntl64 : real_fcntl)(fd, cmd, arg);
}

int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return Fcntl("fcntl", fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return Fcntl("fcntl64", fd, cmd, arg);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  REAL(fwrite);
  if (size * count > 0 && faults::FilePoint(fileno(stream), "write") != Mode::kOff) {
    faults::MarkFailed(stream);
    return 0;
  }
  return real_fwrite(data, size, count, stream);
}

int fputs(const char* text, FILE* stream) {
  REAL(fputs);
  if (faults::FilePoint(fileno(stream), "write") != Mode::kOff) {
    faults::MarkFailed(stream);
    return EOF;
  }
  return real_fputs(text, stream);
}

int fflush(FILE* stream) {
  REAL(fflush);
  if (stream != nullptr && __fpending(stream) > 0 && faults::FilePoint(fileno(stream), "write") != Mode::kOff) {
    faults::MarkFailed(stream);
    return EOF;
  }
  return real_fflush(stream);
}

int fclose(FILE* stream) {
  REAL(fclose);
  if (stream != nullptr && __fpending(stream) > 0 && faults::FilePoint(fileno(stream), "write") != Mode::kOff) {
    const int e = errno;
    __fpurge(stream);
    real_fclose(stream);
    errno = e;
    return EOF;
  }
  return real_fclose(stream);
}

// The database store's traffic: a dropped connection is a socket shut down
// under libpq, which then finds it closed as after a network failure.
static ssize_t SocketPoint(int fd) {
  const Mode m = faults::Point("socket");
  if (m == Mode::kOff) return 0;
  if (m == Mode::kEintr) {
    errno = EINTR;
  } else {
    shutdown(fd, SHUT_RDWR);
    errno = ECONNRESET;
  }
  return -1;
}

ssize_t send(int fd, const void* buf, size_t n, int flags) {
  REAL(send);
  if (SocketPoint(fd) < 0) return -1;
  return real_send(fd, buf, n, flags);
}

ssize_t recv(int fd, void* buf, size_t n, int flags) {
  REAL(recv);
  if (SocketPoint(fd) < 0) return -1;
  return real_recv(fd, buf, n, flags);
}

}  // extern "C"

#else  // no fault points in this build

namespace brinmore::record::faults {
bool Compiled() { return false; }
void Arm(Mode, int64_t) {}
void ArmKind(Mode, const char*, int64_t) {}
int64_t Points() { return 0; }
bool Fired() { return false; }
const char* FiredKind() { return ""; }
Mode Point(const char*) { return Mode::kOff; }
Below::Below() {}
Below::~Below() {}
void InterruptNextCall() {}
void InstallSqliteShim() {}
}  // namespace brinmore::record::faults

#endif

namespace brinmore::record::faults {

int ErrnoOf(Mode mode) {
  switch (mode) {
    case Mode::kEnospc: return ENOSPC;
    case Mode::kEintr: return EINTR;
    default: return EIO;
  }
}

namespace {
constexpr struct {
  const char* name;
  Mode mode;
} kModes[] = {{"off", Mode::kOff},   {"count", Mode::kCount}, {"kill", Mode::kKill}, {"eio", Mode::kEio},
              {"enospc", Mode::kEnospc}, {"eintr", Mode::kEintr}, {"drop", Mode::kDrop}};
}  // namespace

bool ModeByName(const char* name, Mode* mode) {
  for (const auto& m : kModes)
    if (std::string_view(name) == m.name) {
      *mode = m.mode;
      return true;
    }
  return false;
}

const char* NameOf(Mode mode) {
  for (const auto& m : kModes)
    if (m.mode == mode) return m.name;
  return "?";
}

}  // namespace brinmore::record::faults
