/*
 * Verifies a data set file by file, repairs what it can when asked, and then looks for trouble
 * that shows only across the files. The directory form settles whether the place can be used at
 * all and hands on to the store form, which does the work for directories and databases alike.
 * Each file is checked and, if need be, repaired before the next one; only afterwards are all
 * opened together to look for an unfinished copy or import. Once damage is found the result stays
 * kDamageFound, even when the repair succeeds.
 */
#include "files/check_files.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "files/copy.h"
#include "files/demo.h"
#include "files/files.h"
#include "files/joined_write.h"
#include "text/counted.h"

namespace brinmore::files {

// Uses the error_code form of is_directory, so a path that cannot be looked at is reported like a
// missing one instead of throwing.
int CheckDataFiles(const std::filesystem::path& dir, bool repair, const std::string& stamp, std::FILE* out) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::fprintf(stderr, "brinmore: %s: no such directory\n", dir.string().c_str());
    return kCouldNotRun;
  }
  // A read-only file system: the files are read as they are; nothing on
  // them can be settled or repaired.
  const bool read_only = ::access(dir.c_str(), W_OK) != 0 && errno == EROFS;
  // Only EROFS counts as read-only; a directory that merely denies writing goes on to the check,
  // where each file gives its own verdict.
  if (read_only && repair) {
    std::fprintf(out, "%s: on a read-only file system; nothing can be repaired there\n", dir.string().c_str());
    return kCouldNotRun;
  }
  const int result = CheckDataFiles(record::Store{dir, {}, {}}, repair, stamp, out);
  if (read_only)
    std::fprintf(out, "%s: on a read-only file system: the files were read as they are, nothing could be settled\n",
                 dir.string().c_str());
  // The read-only remark does not change the exit code.
  return result;
}

// Returns early only when the database is lost or a file is in use; lines already printed for
// earlier files stand.
int CheckDataFiles(const record::Store& store, bool repair, const std::string& stamp, std::FILE* out) {
  record::Engine engine(store);
  auto files = std::make_unique<DataFiles>(engine);
  int result = kAllWell;
  for (record::File* f : files->order) {
    const std::string name = f->name() + (store.is_database() ? "" : ".DAT");
    const record::CheckReport found = f->Check();
    using Verdict = record::CheckReport::Verdict;
    // The other files would meet the same lost connection, so the run ends here.
    if (found.verdict == Verdict::kNotUsable && found.code == record::kConnectionLost) {
      std::fprintf(stderr, "brinmore: the database cannot be reached: %s\n", engine.server_reason().c_str());
      return kCouldNotRun;
    }
    if (found.verdict == Verdict::kNotUsable && found.code == record::kFileLocked) {
      std::fprintf(out, "%s: in use by a station; close every station and try again\n", name.c_str());
      return kCouldNotRun;
    }
    if (found.verdict == Verdict::kWell) {
      std::fprintf(out, "%s: ok, %s\n", name.c_str(), Counted(found.records, "record", "records").c_str());
      continue;
    }
    // Set before any repair, so a run that puts everything right still returns 1.
    result = kDamageFound;
    // A file whose declaration differs may differ in names only, which Repair can settle. It is
    // therefore tried although the verdict is kNotUsable; other unusable files are only reported.
    const bool declaration = found.code == record::kFieldMismatch || found.code == record::kKeyMismatch;
    if (!repair || (found.verdict == Verdict::kNotUsable && !declaration)) {
      // With repair on, only an unusable file without a declaration mismatch gets here, and its
      // line ends in "; not repaired". Without repair, the ending says what --repair would do, or
      // nothing when it would not help.
      const char* what = found.verdict == Verdict::kKeysDamaged    ? "keys damaged"
                         : found.verdict == Verdict::kRecordsDamaged ? "records damaged"
                                                                     : "cannot be used";
      std::fprintf(out, "%s: %s (%s)%s\n", name.c_str(), what, found.detail.c_str(),
                   repair                                    ? "; not repaired"
                   : declaration ? "; --repair rewrites it when it differs from the program's in names only"
                   : found.verdict == Verdict::kNotUsable ? ""
                                                          : "; --repair puts it right");
      continue;
    }
    const record::RepairReport done = f->Repair(stamp);
    // Four outcomes: not repaired; put right in place, with a detail to tell; keys rebuilt; or
    // records salvaged into a new file while the damaged one is kept.
    if (!done.repaired) {
      std::fprintf(out, "%s: could not be repaired (%s)\n", name.c_str(), done.detail.c_str());
    } else if (!done.salvaged && !done.detail.empty()) {
      std::fprintf(out, "%s: %s, %s\n", name.c_str(), done.detail.c_str(), Counted(done.saved, "record", "records").c_str());
    } else if (!done.salvaged) {
      std::fprintf(out, "%s: keys rebuilt, %s\n", name.c_str(), Counted(done.saved, "record", "records").c_str());
    } else {
      // A negative count means that the number of lost records is not known.
      std::string lost = done.lost >= 0 ? std::to_string(done.lost) : "an unknown number of";
      std::fprintf(out, "%s: %s; records copied into a new file, %lld saved, %s lost; the damaged file is kept as %s%s%s\n",
                   name.c_str(), found.verdict == Verdict::kKeysDamaged ? "keys damaged beyond rebuilding" : "records damaged",
                   static_cast<long long>(done.saved), lost.c_str(), done.kept_as.filename().string().c_str(),
                   done.detail.empty() ? "" : "; ", done.detail.c_str());
    }
  }
  if (const std::string grown = GrownFilesText(engine); !grown.empty()) std::fprintf(out, "%s\n", grown.c_str());
  // What the files alone do not show: a set still to be moved into place, a
  // copy cut short, an import that never finished.
  if (!store.is_database()) {
    // Asked of directories only, and reported as damage even when every file is well.
    if (const std::string waiting = StagedSetWaiting(store.directory); !waiting.empty()) {
      std::fprintf(out, "%s: a set of data files not yet moved into place; the next start-up moves it\n", waiting.c_str());
      result = kDamageFound;
    }
  }
  bool all_open = true;
  for (record::File* f : files->order) {
    // The remaining files are still opened after one fails, while all_open stays false. The tests
    // below read across the set and are made only when all of it is open.
    f->Share();
    all_open = all_open && engine.ErrorCode() == record::kOk;
  }
  // Clears what a failed Share left, so that the mark and the unfinished writes are read with no
  // old error standing.
  engine.ClearError();
  if (!all_open) {  // told above, file by file
    for (record::File* f : files->order) f->Close();
    return result;
  }
  if (CopyCutShort(*files)) {
    std::fprintf(out, "%s\n", kCopyCutShortMessage);
    result = kDamageFound;
  }
  UnfinishedWrites unfinished;
  // These records are only counted and reported; nothing is undone here, with repair or without.
  if (unfinished.Load(*files) && !unfinished.empty()) {
    std::fprintf(out,
                 "an import that did not finish left %s, which read as undone; the next start-up or "
                 "import undoes them\n",
                 Counted(unfinished.records(), "record", "records").c_str());
    result = kDamageFound;
  }
  for (record::File* f : files->order) f->Close();
  return result;
}

}  // namespace brinmore::files
