#include "files/copy.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/joined_write.h"
#include "text/counted.h"

namespace brinmore::files {
namespace {

// On COMPANY of a database target while a copy into it runs.
constexpr std::string_view kCopyMark = "copy-unfinished";

std::string Named(const record::Store& store, const record::File& file) {
  return store.is_database() ? file.name() : (store.directory / (file.name() + ".DAT")).string();
}

// The engine's last failure in words, with the server's reason when a
// database could not be reached.
std::string Failure(const record::Engine& engine) {
  if (engine.ErrorCode() == record::kConnectionLost && !engine.server_reason().empty())
    return engine.Error() + ": " + engine.server_reason();
  return engine.Error();
}

// A data set for messages: its directory, or its database's schema.
std::string Where(const record::Store& store) {
  return store.is_database() ? "schema " + store.schema_name() : store.directory.string();
}

CreateOutcome Fail(std::string message) { return {false, std::move(message)}; }

// Opens the file for this run alone. Keys out of step with the records (a
// file made by an earlier build, or written by another program) are rebuilt
// first, as a station's start-up rebuilds them.
void OpenAlone(record::File& f) {
  f.Open();
  if (f.engine().ErrorCode() != record::kKeysMustBeRebuilt) return;
  f.engine().ClearError();
  f.Build();
}

// The source: alone when no station has it open, else beside the stations.
std::string OpenSource(const record::Store& from, record::File& f) {
  OpenAlone(f);
  record::Engine& engine = f.engine();
  if (engine.ErrorCode() == record::kFileLocked) {
    engine.ClearError();
    f.Share();
    if (engine.ErrorCode() == record::kKeysMustBeRebuilt)
      return "cannot copy " + Named(from, f) + ": its keys must be rebuilt; start brinmore on these files first";
  }
  if (engine.ErrorCode() != record::kOk) return "cannot copy " + Named(from, f) + ": " + Failure(engine);
  return {};
}

// Reads on in record order, past what an unfinished write left.
void NextShown(record::File& f, const UnfinishedWrites& unfinished) {
  for (f.Next(); f.engine().ErrorCode() == record::kOk && !unfinished.Shown(f); f.Next()) {
  }
}

// One file's copy, in one pass, then compared with its source record by
// record: the same numbers, the same buffers, the same count. Empty, or what
// failed.
std::string CopyFile(const record::Store& from, const record::Store& to, record::File& s, record::File& t,
                     const std::string& identity, const UnfinishedWrites& unfinished, std::FILE* out) {
  record::Engine& source_engine = s.engine();
  record::Engine& target_engine = t.engine();
  t.Stream();
  int64_t copied = 0;
  s.Set();
  for (NextShown(s, unfinished); source_engine.ErrorCode() == record::kOk; NextShown(s, unfinished)) {
    t.Restore(s.Snapshot());
    t.AddNumbered(s.Pointer());
    if (target_engine.ErrorCode() != record::kOk)
      return "cannot copy record " + std::to_string(s.Pointer()) + " into " + Named(to, t) + ": " + Failure(target_engine);
    ++copied;
  }
  if (source_engine.ErrorCode() != record::kRecordNotAvailable) return "cannot read " + Named(from, s) + ": " + Failure(source_engine);
  source_engine.ClearError();
  const int64_t given = s.NumbersGiven();
  if (source_engine.ErrorCode() == record::kOk) t.GiveNumbersAfter(given);
  // What the records keep beside them (what a sync agreed on) goes along,
  // in the same pass, and so does the highest number ever given out.
  if (source_engine.ErrorCode() == record::kOk && target_engine.ErrorCode() == record::kOk) {
    const std::string given = s.Mark(kNumbersGivenMark);
    if (!given.empty() && source_engine.ErrorCode() == record::kOk) t.SetMark(kNumbersGivenMark, given);
    const auto sides = s.AllSideEntries();
    for (const auto& [name, e] : sides) {
      if (target_engine.ErrorCode() != record::kOk) break;
      t.SetSide(name, e.record, e.value, e.gone);
    }
  }
  // The copy is the same data set: the identity goes with it (what peers
  // and exported cards know it by).
  if (target_engine.ErrorCode() == record::kOk && !identity.empty() && t.DataSetId(identity) != identity &&
      target_engine.ErrorCode() == record::kOk)
    return "the copy of " + Named(from, s) + " cannot keep the data set's identity";
  if (target_engine.ErrorCode() == record::kOk) t.Flush();
  if (source_engine.ErrorCode() != record::kOk || target_engine.ErrorCode() != record::kOk)
    return "cannot copy " + Named(from, s) + ": " + Failure(source_engine.ErrorCode() ? source_engine : target_engine);

  s.Set();
  t.Set();
  for (;;) {
    NextShown(s, unfinished);
    t.Next();
    const bool s_end = source_engine.ErrorCode() == record::kRecordNotAvailable;
    const bool t_end = target_engine.ErrorCode() == record::kRecordNotAvailable;
    if (s_end && t_end) break;
    if (source_engine.ErrorCode() != record::kOk && !s_end) return "cannot read " + Named(from, s) + ": " + Failure(source_engine);
    if (target_engine.ErrorCode() != record::kOk && !t_end) return "cannot read " + Named(to, t) + ": " + Failure(target_engine);
    if (s_end != t_end || s.Pointer() != t.Pointer() || s.Snapshot() != t.Snapshot())
      return "the copy of " + Named(from, s) + " differs from it at record " + std::to_string(s.Pointer());
  }
  source_engine.ClearError();
  target_engine.ClearError();
  if (t.Records() != copied || t.NumbersGiven() < given)
    return "the copy of " + Named(from, s) + " does not count its records as the file does";
  // Each file's line as soon as it is committed, also into a log file: a
  // copy cut short shows how far it came.
  std::fprintf(out, "%s: %s copied\n", s.name().c_str(), Counted(copied, "record", "records").c_str());
  std::fflush(out);
  return {};
}

}  // namespace

std::string CopyStagingPrefix(const record::Store& to) {
  uint32_t h = 2166136261u;
  for (unsigned char c : to.schema_name()) h = (h ^ c) * 16777619u;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "brinmore_copy_%08x_", static_cast<unsigned>(h));
  return prefix;
}

namespace {

// The schema this process builds a copy into `to` in.
std::string StagingSchema(const record::Store& to) { return CopyStagingPrefix(to) + std::to_string(::getpid()); }

// A database target: refuses one that holds records, removes what a copy
// cut short left there, builds the copy in a schema of its own beside it
// and moves it into place in one transaction, so that a copy that fails or
// is killed leaves the target as it was.
CreateOutcome CopyIntoDatabase(const record::Store& from, const record::Store& to, DataFiles& source,
                               const std::vector<std::string>& identities, const UnfinishedWrites& unfinished,
                               std::FILE* out) {
  record::Engine target_engine(to);
  auto target = std::make_unique<DataFiles>(target_engine);
  const size_t n = source.order.size();
  // Copies into this target cut short before: the schemas they were built
  // in, and (made before those) a target carrying the mark of one.
  if (std::string failure; SettleCopiesLeft(to, &failure) < 0)
    return Fail("cannot remove what a copy into " + Where(to) + " cut short left: " + failure);
  target->COM.Open();
  if (target_engine.ErrorCode() == record::kOk || target_engine.ErrorCode() == record::kKeysMustBeRebuilt) {
    target_engine.ClearError();
    const bool cut_short = CopyCutShort(*target);
    target->COM.Close();
    if (cut_short) {
      for (record::File* t : target->order) {
        t->Open();
        const int code = target_engine.ErrorCode();
        if (code == record::kFileLocked) return Fail("cannot copy into " + Named(to, *t) + ": " + Failure(target_engine));
        t->Remove();
        if (target_engine.ErrorCode() != record::kOk)
          return Fail("cannot remove the unfinished copy's " + Named(to, *t) + ": " + Failure(target_engine));
      }
      std::fprintf(out, "an unfinished copy was there: removed\n");
    }
  } else if (target_engine.ErrorCode() == record::kConnectionLost) {
    return Fail("cannot copy into " + Named(to, target->COM) + ": " + Failure(target_engine));
  }
  target_engine.ClearError();
  // A target file may exist only empty.
  for (size_t i = 0; i < n; ++i) {
    record::File& t = *target->order[i];
    t.Share();
    const int code = target_engine.ErrorCode();
    if (code == record::kFileNotFound) continue;
    if (code != record::kOk && code != record::kKeysMustBeRebuilt)
      return Fail("cannot copy into " + Named(to, t) + ": " + Failure(target_engine));
    target_engine.ClearError();
    const int64_t records = t.Records();
    t.Close();
    if (records != 0)
      return Fail("refusing to overwrite " + Named(to, t) + ", which holds " + Counted(records, "record", "records"));
  }
  if (const std::string grown = GrownFilesText(target_engine); !grown.empty())
    std::fprintf(out, "%s: %s\n", Where(to).c_str(), grown.c_str());
  target_engine.ClearError();

  // The copy, built aside: its COMPANY stays open alone (which tells it is
  // being built) until the copy is in place.
  const record::Store aside{to.directory, to.database, StagingSchema(to)};
  record::Engine aside_engine(aside);
  auto built = std::make_unique<DataFiles>(aside_engine);
  const auto give_up = [&](std::string message) {
    for (record::File* f : built->order) f->Close();
    SettleCopiesLeft(to);
    return Fail(std::move(message));
  };
  for (size_t i = 0; i < n; ++i) {
    record::File& t = *built->order[i];
    t.Create();
    if (aside_engine.ErrorCode() != record::kOk) return give_up("cannot create " + Named(to, t) + ": " + Failure(aside_engine));
    OpenAlone(t);
    if (aside_engine.ErrorCode() != record::kOk) return give_up("cannot open " + Named(to, t) + ": " + Failure(aside_engine));
  }
  for (size_t i = 0; i < n; ++i) {
    if (std::string why = CopyFile(from, to, *source.order[i], *built->order[i], identities[i], unfinished, out);
        !why.empty())
      return give_up(why);
  }
  // Every file but COMPANY closed, which stays open through the move.
  for (record::File* f : built->order)
    if (f != &built->COM) f->Close();
  if (aside_engine.ErrorCode() != record::kOk) return give_up("cannot close the copy: " + Failure(aside_engine));
  std::vector<record::File*> files(target->order.begin(), target->order.end());
  const bool moved = record::File::MoveInto(files, aside.schema);
  built->COM.Close();
  if (!moved) {
    const std::string why = target_engine.ErrorCode() == record::kFileLocked
                                ? "a station opened it meanwhile"
                                : target_engine.ErrorCode() == record::kFileExists ? "records were added to it meanwhile"
                                                                                   : Failure(target_engine);
    return give_up("cannot move the copy into " + Where(to) + ": " + why);
  }
  return {};
}

}  // namespace

int SettleCopiesLeft(const record::Store& store, std::string* failure, int* building) {
  if (building != nullptr) *building = 0;
  if (!store.is_database()) return 0;
  record::Engine engine(store);
  CompanyFile com(engine);
  const int dropped = record::File::DropSchemasLeft(com, CopyStagingPrefix(store), building);
  if (dropped < 0 && failure != nullptr) *failure = Failure(engine);
  return dropped;
}

bool CopyCutShort(DataFiles& files) {
  const bool marked = !files.COM.Mark(kCopyMark).empty();
  files.COM.engine().ClearError();
  return marked;
}

CreateOutcome CopyDataSet(const record::Store& from, const record::Store& to, std::FILE* out) {
  record::Engine source_engine(from);
  auto source = std::make_unique<DataFiles>(source_engine);
  std::string why;
  for (record::File* f : source->order) {
    if (why = OpenSource(from, *f); !why.empty()) break;
  }
  if (const std::string grown = GrownFilesText(source_engine); !grown.empty())
    std::fprintf(out, "%s: %s\n", Where(from).c_str(), grown.c_str());
  UnfinishedWrites unfinished;
  if (why.empty() && CopyCutShort(*source)) why = "cannot copy: " + std::string(kCopyCutShortMessage);
  if (why.empty() && !unfinished.Load(*source))
    why = "cannot read what an interrupted import left in " + Named(from, source->COM) + ": " + Failure(source_engine);
  // The identity first: a data set that never had one is given it now, a
  // write that would end the steady reads below.
  std::vector<std::string> identities;
  for (record::File* f : source->order) {
    if (!why.empty()) break;
    identities.push_back(f->DataSetId());
    if (source_engine.ErrorCode() != record::kOk) why = "cannot copy " + Named(from, *f) + ": " + Failure(source_engine);
  }
  // All ten as they stand now: each file's view starts with its first read.
  for (record::File* f : source->order) {
    if (!why.empty()) break;
    f->BeginSteadyRead();
    f->Set();
    f->Next();
    if (source_engine.ErrorCode() != record::kOk && source_engine.ErrorCode() != record::kRecordNotAvailable)
      why = "cannot read " + Named(from, *f) + ": " + Failure(source_engine);
    source_engine.ClearError();
  }
  if (!why.empty()) return Fail(why);
  CreateOutcome done;
  std::error_code ec;
  const bool dir_was_there = !to.is_database() && std::filesystem::exists(to.directory, ec);
  if (to.is_database()) {
    done = CopyIntoDatabase(from, to, *source, identities, unfinished, out);
  } else {
    done = CreateSet(
        to.directory,
        [&](DataFiles& target, std::string& failure) {
          for (size_t i = 0; i < target.order.size(); ++i) {
            failure = CopyFile(from, to, *source->order[i], *target.order[i], identities[i], unfinished, out);
            if (!failure.empty()) return false;
            // Closed now, so the disk never holds more than one file's pass twice over.
            target.order[i]->Close();
            if (target.order[i]->engine().ErrorCode() != record::kOk) {
              failure = "cannot close " + Named(to, *target.order[i]) + ": " + target.order[i]->engine().Error();
              return false;
            }
          }
          return true;
        },
        true);
  }
  for (record::File* f : source->order) {
    f->EndSteadyRead();
    f->Close();
  }
  // A target directory the copy made is not left behind empty.
  if (!done && !to.is_database() && !dir_was_there) std::filesystem::remove(to.directory, ec);
  return done;
}

}  // namespace brinmore::files
