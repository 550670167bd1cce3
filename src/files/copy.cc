#include "files/copy.h"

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

// A database target: refuses one that holds records, removes what a copy
// cut short left, makes the missing tables and copies under the mark.
CreateOutcome CopyIntoDatabase(const record::Store& from, const record::Store& to, DataFiles& source,
                               const std::vector<std::string>& identities, const UnfinishedWrites& unfinished,
                               std::FILE* out) {
  record::Engine target_engine(to);
  auto target = std::make_unique<DataFiles>(target_engine);
  const size_t n = source.order.size();
  // What a copy cut short left is no one's data: it goes first. Its copier
  // is gone, or its files could not be opened alone here.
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
  // A target file may exist only empty; the missing ones are made.
  std::vector<bool> made(n, false);
  for (size_t i = 0; i < n; ++i) {
    record::File& t = *target->order[i];
    t.Share();
    const int code = target_engine.ErrorCode();
    if (code == record::kFileNotFound) {
      made[i] = true;
      continue;
    }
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
  auto undo = [&](std::string message) {
    for (size_t i = 0; i < n; ++i) {
      record::File& t = *target->order[i];
      if (made[i]) {
        t.Remove();
      } else if (t.is_open()) {
        t.Empty();
        t.SetMark(kCopyMark, "");
        t.Close();
      }
    }
    return Fail(std::move(message));
  };
  for (size_t i = 0; i < n; ++i) {
    record::File& t = *target->order[i];
    if (made[i]) {
      t.Create();
      if (target_engine.ErrorCode() != record::kOk) {
        made[i] = false;  // not ours to remove
        return undo("cannot create " + Named(to, t) + ": " + Failure(target_engine));
      }
    }
    OpenAlone(t);
    if (target_engine.ErrorCode() != record::kOk) return undo("cannot open " + Named(to, t) + ": " + Failure(target_engine));
    // The mark goes on COMPANY as soon as it is there, before any other
    // file is made: a copy killed from here on leaves it.
    if (&t == &target->COM) {
      t.SetMark(kCopyMark, "1");
      if (target_engine.ErrorCode() != record::kOk) return undo("cannot mark " + Named(to, t) + ": " + Failure(target_engine));
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (std::string why = CopyFile(from, to, *source.order[i], *target->order[i], identities[i], unfinished, out);
        !why.empty())
      return undo(why);
  }
  target->COM.SetMark(kCopyMark, "");
  if (target_engine.ErrorCode() != record::kOk) return undo("cannot finish " + Named(to, target->COM) + ": " + Failure(target_engine));
  for (record::File* f : target->order) f->Close();
  if (target_engine.ErrorCode() != record::kOk) return Fail("cannot close the copy: " + Failure(target_engine));
  return {};
}

}  // namespace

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
