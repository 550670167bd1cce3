// The engine's side of sharing files between stations: the locks on the data
// file itself, the marks of pre-added records, and waiting for another
// station with a way to give up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "record/sqlite/sqlite_file.h"

namespace brinmore::record {
namespace {

constexpr off_t kLockBase = off_t{1} << 40;
constexpr off_t kSpaceSize = off_t{1} << 36;

}  // namespace

off_t SqliteFile::LockOffset(Space space, int64_t n) {
  switch (space) {
    case Space::kMode: return kLockBase;
    case Space::kHold: return kLockBase + 1 * kSpaceSize + static_cast<off_t>(n);
    case Space::kOwner: return kLockBase + 2 * kSpaceSize + static_cast<off_t>(n);
    case Space::kNumber: return kLockBase + 3 * kSpaceSize + static_cast<off_t>(n);
    case Space::kWrite: break;  // SQLite's own write lock serialises the writers
  }
  return kLockBase;
}

bool SqliteFile::TryLockAt(Space space, int64_t n, bool exclusive) {
  if (lock_fd_ < 0 || n < 0 || n >= kSpaceSize) return false;
  struct flock fl = {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = LockOffset(space, n);
  fl.l_len = 1;
  return fcntl(lock_fd_, F_OFD_SETLK, &fl) == 0;
}

void SqliteFile::UnlockAt(Space space, int64_t n) {
  if (lock_fd_ < 0 || n < 0 || n >= kSpaceSize) return;
  struct flock fl = {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = LockOffset(space, n);
  fl.l_len = 1;
  fcntl(lock_fd_, F_OFD_SETLK, &fl);
}

// The data file is opened once more for its locks. The open follows a link
// to the data file (a data set may be linked in from elsewhere), so the locks
// sit on the file every station reaches, whatever name it used.
int SqliteFile::OpenLockFile(bool exclusive) {
  lock_fd_ = open(file_.path().c_str(), O_RDWR | O_CLOEXEC);
  if (lock_fd_ < 0) return errno == ENOENT ? kFileNotFound : errno == EACCES || errno == EPERM || errno == EROFS ? kAccessDenied : kIoError;
  if (TryLockAt(Space::kMode, 0, exclusive)) return kOk;
  const int e = errno;
  close(lock_fd_);
  lock_fd_ = -1;
  if (e == EAGAIN || e == EACCES) return kFileLocked;
  if (e == ENOLCK) {
    file_.engine().SetError(kFileLocked, "NO LOCKS ON " + file_.name() + ".DAT");
    return file_.engine().ErrorCode();
  }
  return kIoError;
}

// Files made before pre-added records were marked get the table at their
// first open.
int SqliteFile::EnsurePendingTable() {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(
      db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('brinmore_pending', 'brinmore_removing')",
      -1, &st, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(st);
  const int64_t found = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_finalize(st);
  EndWait();
  if (rc != SQLITE_ROW) return rc;
  SideTablePresent();
  if (found == 2) return SQLITE_OK;
  return Exec(
      "CREATE TABLE IF NOT EXISTS brinmore_pending (record INTEGER PRIMARY KEY);"
      "CREATE TABLE IF NOT EXISTS brinmore_removing (number INTEGER PRIMARY KEY)");
}

int SqliteFile::NoteRemoval(int64_t number) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO brinmore_removing VALUES (?1)", -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(st, 1, number);
    rc = sqlite3_step(st);
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
  sqlite3_finalize(st);
  return rc;
}

void SqliteFile::RemovalDone(int64_t number) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, "DELETE FROM brinmore_removing WHERE number = ?1", -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(st, 1, number);
    rc = sqlite3_step(st);
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
  sqlite3_finalize(st);
  EndWait();
  if (rc != SQLITE_OK) Fail(rc);
}

std::vector<int64_t> SqliteFile::UnfinishedRemovals() {
  std::vector<int64_t> numbers;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, "SELECT number FROM brinmore_removing ORDER BY number", -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) numbers.push_back(sqlite3_column_int64(st, 0));
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
  sqlite3_finalize(st);
  EndWait();
  if (rc != SQLITE_OK) Fail(rc);
  return numbers;
}

int SqliteFile::UnmarkPreAdded(int64_t rowid) {
  if (!unmark_) unmark_ = Prepare("DELETE FROM brinmore_pending WHERE record = ?1");
  if (!unmark_) return SQLITE_ERROR;
  sqlite3_bind_int64(unmark_, 1, rowid);
  int rc = sqlite3_step(unmark_);
  sqlite3_reset(unmark_);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void SqliteFile::AddPreAdded() {
  if (in_pass_) return Error(kRecordNotAvailable);  // a pass is no place for a record a form will fill
  // The record is one this station owns before any other can see it: the
  // owner lock is taken on the number the insert will get, inside the write
  // transaction, where no other station can add meanwhile.
  int rc = BeginWrite();
  if (rc != SQLITE_OK) return static_cast<void>(Fail(rc));
  sqlite3_stmt* st = nullptr;
  int64_t next = 0;
  rc = sqlite3_prepare_v2(db_, ("SELECT seq FROM sqlite_sequence WHERE name = " + table_).c_str(), -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st);
    next = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    rc = rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
  sqlite3_finalize(st);
  if (rc == SQLITE_OK) {
    // AUTOINCREMENT gives max(seq, highest rowid) + 1.
    rc = sqlite3_prepare_v2(db_, ("SELECT max(rowid) FROM " + table_).c_str(), -1, &st, nullptr);
    if (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) next = std::max<int64_t>(next, sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    ++next;
  }
  if (rc == SQLITE_OK && !TryLockAt(Space::kOwner, next, true)) rc = SQLITE_BUSY;
  if (rc != SQLITE_OK) {
    Exec("ROLLBACK");
    return static_cast<void>(Fail(rc));
  }
  // The insert itself, as Add does it, inside the transaction already open.
  in_pass_ = true;
  Add();
  in_pass_ = false;
  int code = file_.engine().ErrorCode();
  if (code == kOk && (rc = WritePendingWords()) != SQLITE_OK) code = -1;
  DropPendingWords();
  if (code == kOk && current_ != next) code = kIoError;
  if (code == kOk) {
    st = nullptr;
    rc = sqlite3_prepare_v2(db_, "INSERT INTO brinmore_pending VALUES (?1)", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_int64(st, 1, next);
      rc = sqlite3_step(st);
      rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    sqlite3_finalize(st);
    if (rc == SQLITE_OK) rc = MarkOwnWrite(false);
    if (rc == SQLITE_OK) rc = Exec("COMMIT");
    if (rc != SQLITE_OK) code = -1;
  }
  if (code != kOk) {
    if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
    UnlockAt(Space::kOwner, next);
    current_ = 0;
    ++write_seq_;
    Invalidate();
    if (code == -1) Fail(rc);
    return;
  }
  owned_.insert(next);
}

std::vector<int64_t> SqliteFile::AbandonedPreAdded() {
  std::vector<int64_t> marked;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, "SELECT record FROM brinmore_pending ORDER BY record", -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) marked.push_back(sqlite3_column_int64(st, 0));
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
  sqlite3_finalize(st);
  EndWait();
  if (rc != SQLITE_OK) {
    Fail(rc);
    return {};
  }
  if (marked.empty()) return {};
  // Marks of records that are gone (removed by a program other than ours)
  // mean nothing any more.
  rc = BeginWrite();
  if (rc == SQLITE_OK)
    rc = Exec(("DELETE FROM brinmore_pending WHERE record NOT IN (SELECT rowid FROM " + table_ + ")").c_str());
  rc = EndWrite(rc);
  if (rc != SQLITE_OK) {
    Fail(rc);
    return {};
  }
  std::vector<int64_t> abandoned;
  for (int64_t n : marked) {
    if (owned_.count(n)) continue;
    // A record whose owner lock can be had belongs to no live station.
    if (!TryLockAt(Space::kOwner, n, true)) continue;
    UnlockAt(Space::kOwner, n);
    abandoned.push_back(n);
  }
  return abandoned;
}

bool SqliteFile::StillPreAdded(int64_t record_number) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, "SELECT 1 FROM brinmore_pending WHERE record = ?1", -1, &st, nullptr);
  bool marked = false;
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(st, 1, record_number);
    marked = sqlite3_step(st) == SQLITE_ROW;
  }
  sqlite3_finalize(st);
  EndWait();
  return marked;
}

// SQLite keeps NAME.DAT-wal (the log) and NAME.DAT-shm (the lock and index
// file of the log) beside the data file. When opening fails on one of them
// the message names it, since that is the file the user must look at.
int SqliteFile::NamedSidecarError(int rc) {
  for (const char* suffix : {"-shm", "-wal"}) {
    const std::string path = file_.path().string() + suffix;
    const std::string name = file_.name() + ".DAT" + suffix;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) {
      sidecar_text_ = "BAD LOCK FILE " + name;
      return kAccessDenied;
    }
    if (access(path.c_str(), R_OK | W_OK) != 0) {
      sidecar_text_ = "CANNOT OPEN " + name;
      return kAccessDenied;
    }
  }
  const int code = CodeOf(rc);
  return code == kOk ? kIoError : code;
}

// ---------------------------------------------------------------- waiting

// SQLite's busy handler: a write that meets another station's transaction,
// or any access while another process locks the file, waits here.
int SqliteFile::OnBusy(void* self, int count) {
  auto* impl = static_cast<SqliteFile*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0 || !impl->busy_since_) impl->busy_since_ = now;
  const auto waited = now - *impl->busy_since_;
  if (waited >= kReportAfter &&
      !impl->Waited(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count())))
    return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(count + 1, 20)));
  return 1;
}

void SqliteFile::EndWait() {
  busy_since_.reset();
  FileBackend::EndWait();
}

// ---------------------------------------------------------------- File

void File::AddPreAdded() {
  engine_.ClearError();
  if (!is_open()) return engine_.SetError(kNotOpen);
  impl_->AddPreAdded();
}

void File::DeleteNoting(int64_t number) {
  engine_.ClearError();
  if (!is_open()) return engine_.SetError(kNotOpen);
  impl_->DeleteNoting(number);
}

void File::RemovalDone(int64_t number) {
  engine_.ClearError();
  if (!is_open()) return engine_.SetError(kNotOpen);
  impl_->RemovalDone(number);
}

std::vector<int64_t> File::UnfinishedRemovals() {
  engine_.ClearError();
  if (!is_open()) {
    engine_.SetError(kNotOpen);
    return {};
  }
  return impl_->UnfinishedRemovals();
}

bool File::StillAbandoned(int64_t record_number) {
  return is_open() && impl_->StillAbandoned(record_number);
}

bool File::StillPreAdded(int64_t record_number) {
  return is_open() && impl_->StillPreAdded(record_number);
}

void File::Disown(int64_t record_number) {
  if (is_open()) impl_->Disown(record_number);
}

std::vector<int64_t> File::AbandonedPreAdded() {
  engine_.ClearError();
  if (!is_open()) {
    engine_.SetError(kNotOpen);
    return {};
  }
  return impl_->AbandonedPreAdded();
}

bool File::LockNumber(int64_t number) {
  engine_.ClearError();
  if (!is_open()) {
    engine_.SetError(kNotOpen);
    return false;
  }
  return impl_->LockNumber(number);
}

void File::UnlockNumber(int64_t number) {
  if (is_open()) impl_->UnlockNumber(number);
}

}  // namespace brinmore::record
