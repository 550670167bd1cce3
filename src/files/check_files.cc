#include "files/check_files.h"

#include <memory>

#include "files/files.h"

namespace brinmore::files {

int CheckDataFiles(const std::filesystem::path& dir, bool repair, const std::string& stamp, std::FILE* out) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::fprintf(out, "%s: no such directory\n", dir.string().c_str());
    return kCouldNotRun;
  }
  return CheckDataFiles(record::Store{dir, {}, {}}, repair, stamp, out);
}

int CheckDataFiles(const record::Store& store, bool repair, const std::string& stamp, std::FILE* out) {
  record::Engine engine(store);
  auto files = std::make_unique<DataFiles>(engine);
  int result = kAllWell;
  for (record::File* f : files->order) {
    const std::string name = f->name() + (store.is_database() ? "" : ".DAT");
    const record::CheckReport found = f->Check();
    using Verdict = record::CheckReport::Verdict;
    if (found.verdict == Verdict::kNotUsable && found.code == record::kConnectionLost) {
      std::fprintf(out, "the database cannot be reached: %s\n", engine.server_reason().c_str());
      return kCouldNotRun;
    }
    if (found.verdict == Verdict::kNotUsable && found.code == record::kFileLocked) {
      std::fprintf(out, "%s: in use by a station; close every station and try again\n", name.c_str());
      return kCouldNotRun;
    }
    if (found.verdict == Verdict::kWell) {
      std::fprintf(out, "%s: ok, %lld records\n", name.c_str(), static_cast<long long>(found.records));
      continue;
    }
    result = kDamageFound;
    if (!repair || found.verdict == Verdict::kNotUsable) {
      const char* what = found.verdict == Verdict::kKeysDamaged    ? "keys damaged"
                         : found.verdict == Verdict::kRecordsDamaged ? "records damaged"
                                                                     : "cannot be used";
      std::fprintf(out, "%s: %s (%s)%s\n", name.c_str(), what, found.detail.c_str(),
                   repair ? "; not repaired" : found.verdict == Verdict::kNotUsable ? "" : "; --repair puts it right");
      continue;
    }
    const record::RepairReport done = f->Repair(stamp);
    if (!done.repaired) {
      std::fprintf(out, "%s: could not be repaired (%s)\n", name.c_str(), done.detail.c_str());
    } else if (!done.salvaged) {
      std::fprintf(out, "%s: keys rebuilt, %lld records\n", name.c_str(), static_cast<long long>(done.saved));
    } else {
      std::string lost = done.lost >= 0 ? std::to_string(done.lost) : "an unknown number of";
      std::fprintf(out, "%s: %s; records copied into a new file, %lld saved, %s lost; the damaged file is kept as %s%s%s\n",
                   name.c_str(), found.verdict == Verdict::kKeysDamaged ? "keys damaged beyond rebuilding" : "records damaged",
                   static_cast<long long>(done.saved), lost.c_str(), done.kept_as.filename().string().c_str(),
                   done.detail.empty() ? "" : "; ", done.detail.c_str());
    }
  }
  return result;
}

}  // namespace brinmore::files
