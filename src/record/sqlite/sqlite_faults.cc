// The "sqlite" fault points (record/fault_points.h): a file system over
// SQLite's own unix one, made the default, whose files pass a point at each
// write, sync, truncate and open and otherwise do what the unix files do.
// A point that fails answers as the unix file system does for that errno
// (SQLITE_FULL for a full disk); eintr makes the real call below meet one
// EINTR, which the unix file system retries.
#include <sqlite3.h>

#include <cerrno>

#include "record/fault_points.h"

#ifdef BRINMORE_FAULT_POINTS

namespace brinmore::record::faults {
namespace {

sqlite3_vfs* g_unix = nullptr;
sqlite3_vfs g_shim;

// A shim file: its methods, then the unix file it wraps right after it.
struct ShimFile {
  sqlite3_file base;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

ShimFile* Of(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f); }

// The code a failed point answers with, SQLITE_OK to go on with the real
// call (for eintr, after arranging its one EINTR).
int Failed(const char* kind, int io_error) {
  const Mode m = Point(kind);
  switch (m) {
    case Mode::kOff: return SQLITE_OK;
    case Mode::kEnospc: return SQLITE_FULL;
    case Mode::kEintr: InterruptNextCall(); return SQLITE_OK;
    default: return io_error;
  }
}

int Close(sqlite3_file* f) {
  Below below;
  const int rc = Of(f)->real()->pMethods ? Of(f)->real()->pMethods->xClose(Of(f)->real()) : SQLITE_OK;
  return rc;
}

int Read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
  Below below;
  return Of(f)->real()->pMethods->xRead(Of(f)->real(), buf, n, at);
}

int Write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
  if (const int rc = Failed("sqlite", SQLITE_IOERR_WRITE); rc != SQLITE_OK) return rc;
  Below below;
  return Of(f)->real()->pMethods->xWrite(Of(f)->real(), buf, n, at);
}

int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (const int rc = Failed("sqlite", SQLITE_IOERR_TRUNCATE); rc != SQLITE_OK) return rc;
  Below below;
  return Of(f)->real()->pMethods->xTruncate(Of(f)->real(), size);
}

int Sync(sqlite3_file* f, int flags) {
  if (const int rc = Failed("sqlite", SQLITE_IOERR_FSYNC); rc != SQLITE_OK) return rc;
  Below below;
  return Of(f)->real()->pMethods->xSync(Of(f)->real(), flags);
}

int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  Below below;
  return Of(f)->real()->pMethods->xFileSize(Of(f)->real(), size);
}

int Lock(sqlite3_file* f, int level) {
  Below below;
  return Of(f)->real()->pMethods->xLock(Of(f)->real(), level);
}

int Unlock(sqlite3_file* f, int level) {
  Below below;
  return Of(f)->real()->pMethods->xUnlock(Of(f)->real(), level);
}

int CheckReservedLock(sqlite3_file* f, int* out) {
  Below below;
  return Of(f)->real()->pMethods->xCheckReservedLock(Of(f)->real(), out);
}

int FileControl(sqlite3_file* f, int op, void* arg) {
  Below below;
  return Of(f)->real()->pMethods->xFileControl(Of(f)->real(), op, arg);
}

int SectorSize(sqlite3_file* f) {
  Below below;
  return Of(f)->real()->pMethods->xSectorSize(Of(f)->real());
}

int DeviceCharacteristics(sqlite3_file* f) {
  Below below;
  return Of(f)->real()->pMethods->xDeviceCharacteristics(Of(f)->real());
}

int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  Below below;
  return Of(f)->real()->pMethods->xShmMap(Of(f)->real(), region, size, extend, out);
}

int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  Below below;
  return Of(f)->real()->pMethods->xShmLock(Of(f)->real(), offset, n, flags);
}

void ShmBarrier(sqlite3_file* f) {
  Below below;
  Of(f)->real()->pMethods->xShmBarrier(Of(f)->real());
}

int ShmUnmap(sqlite3_file* f, int remove) {
  Below below;
  return Of(f)->real()->pMethods->xShmUnmap(Of(f)->real(), remove);
}

int Fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  Below below;
  return Of(f)->real()->pMethods->xFetch(Of(f)->real(), at, n, out);
}

int Unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  Below below;
  return Of(f)->real()->pMethods->xUnfetch(Of(f)->real(), at, p);
}

const sqlite3_io_methods kMethods = {
    3,           Close,     Read,       Write,  Truncate, Sync,     FileSize, Lock,
    Unlock,      CheckReservedLock,     FileControl,      SectorSize,         DeviceCharacteristics,
    ShmMap,      ShmLock,   ShmBarrier, ShmUnmap,         Fetch,    Unfetch,
};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  ShimFile* shim = Of(f);
  shim->base.pMethods = nullptr;
  if (const int rc = Failed("sqlite", SQLITE_CANTOPEN); rc != SQLITE_OK) return rc;
  Below below;
  const int rc = g_unix->xOpen(g_unix, name, shim->real(), flags, out_flags);
  // The unix file system sets its methods even on a failed open, and then
  // wants xClose; the shim's own close passes it on.
  if (shim->real()->pMethods != nullptr) shim->base.pMethods = &kMethods;
  return rc;
}

int Delete(sqlite3_vfs*, const char* name, int sync_dir) {
  Below below;
  return g_unix->xDelete(g_unix, name, sync_dir);
}

int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  Below below;
  return g_unix->xAccess(g_unix, name, flags, out);
}

int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_unix->xFullPathname(g_unix, name, n, out);
}

}  // namespace

void InstallSqliteShim() {
  if (g_unix != nullptr) return;
  g_unix = sqlite3_vfs_find("unix");
  if (g_unix == nullptr) return;
  g_shim = *g_unix;  // dlopen, randomness, sleep, time and the rest as they are
  g_shim.zName = "brinmore-faults";
  g_shim.pNext = nullptr;
  g_shim.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_unix->szOsFile;
  g_shim.xOpen = Open;
  g_shim.xDelete = Delete;
  g_shim.xAccess = Access;
  g_shim.xFullPathname = FullPathname;
  sqlite3_vfs_register(&g_shim, 1);
}

}  // namespace brinmore::record::faults

#endif
