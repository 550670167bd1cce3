// Fault points: the calls where the program's I/O really happens, each one
// a place a test can make fail or end the process. Only test builds have
// them (BRINMORE_FAULT_POINTS); elsewhere Compiled() is false and the calls
// below do nothing, so a release build pays nothing.
//
// The points, counted in the order a process reaches them:
//   sqlite    each write, sync, truncate and open of a data file, in a shim
//             over SQLite's unix file system (every store call on the
//             directory store)
//   socket    each send and receive of the database store's connections
//   write     each write, sync and truncate of a file the program writes
//             itself (exports, reports, the copies of --copy and --demo),
//             through file descriptors or stdio streams
//   rename    each rename
//   lock      each file lock taken or given up (fcntl)
// Writes to standard input, output and error are no points.
//
// A process arms them from its environment at start:
//   BRINMORE_FAULTS=count          count only
//   BRINMORE_FAULTS=MODE@N         the Nth point does MODE: kill (SIGKILL
//                                  at once), eio, enospc, eintr, or drop
//                                  (a socket is shut down; at a file point
//                                  it reads as eio)
//   BRINMORE_FAULT_REPORT=FILE     where the process notes "fired KIND N"
//                                  when its point fires and "points N" as it
//                                  ends
// or in-process with Arm (a test's forked child).
#pragma once

#include <cstdint>

namespace brinmore::record::faults {

enum class Mode { kOff, kCount, kKill, kEio, kEnospc, kEintr, kDrop };

// Whether this build has fault points at all.
bool Compiled();

// Counts points from zero; the nth of them (1 = the next) does `mode`
// (kCount: none does anything). kOff stops counting.
void Arm(Mode mode, int64_t nth = 0);
// The same, counting only the points of one kind ("write", ...) towards nth.
void ArmKind(Mode mode, const char* kind, int64_t nth);

// Points passed since the last Arm (or since start-up).
int64_t Points();

// Whether the armed point has fired, and its kind ("sqlite", ...).
bool Fired();
const char* FiredKind();

// The errno a mode stands for at a file point (EIO for drop).
int ErrnoOf(Mode mode);

// "eio" <-> Mode::kEio ...; false for a name it does not know.
bool ModeByName(const char* name, Mode* mode);
const char* NameOf(Mode mode);

// One point of kind `kind` passed: kOff to go on as usual, else what to do
// (kKill never returns). Calls made below a point (the shim's own calls
// into the real file system) are no points of their own.
Mode Point(const char* kind);

// While one lives, the calling thread's I/O is below a point already.
class Below {
 public:
  Below();
  ~Below();
  Below(const Below&) = delete;
  Below& operator=(const Below&) = delete;
};

// The next I/O call below a point fails once with EINTR, as a signal would
// make it (what eintr means at a point whose own caller retries).
void InterruptNextCall();

// Installs the shim over SQLite's unix file system as the default one
// (sqlite/sqlite_faults.cc); called once at start-up.
void InstallSqliteShim();

}  // namespace brinmore::record::faults
