#include "files/copy.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/files.h"

namespace brinmore::files {
namespace {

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

}  // namespace

CreateOutcome CopyDataSet(const record::Store& from, const record::Store& to, std::FILE* out) {
  if (!to.is_database()) {
    std::error_code ec;
    std::filesystem::create_directories(to.directory, ec);
    if (ec) return Fail("cannot create directory " + to.directory.string() + ": " + ec.message());
  }
  record::Engine source_engine(from), target_engine(to);
  auto source = std::make_unique<DataFiles>(source_engine);
  auto target = std::make_unique<DataFiles>(target_engine);
  const size_t n = source->order.size();

  for (record::File* f : source->order) {
    OpenAlone(*f);
    if (source_engine.ErrorCode() != record::kOk)
      return Fail("cannot copy " + Named(from, *f) + ": " + Failure(source_engine));
  }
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
      return Fail("refusing to overwrite " + Named(to, t) + ", which holds " + std::to_string(records) + " records");
  }
  auto undo = [&](std::string message) {
    for (size_t i = 0; i < n; ++i) {
      record::File& t = *target->order[i];
      if (made[i]) {
        t.Remove();
      } else if (t.is_open()) {
        t.Empty();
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
  }

  for (size_t i = 0; i < n; ++i) {
    record::File& s = *source->order[i];
    record::File& t = *target->order[i];
    // One pass per file: a failure or a crash leaves the file as it was.
    t.Stream();
    int64_t copied = 0;
    s.Set();
    for (s.Next(); source_engine.ErrorCode() == record::kOk; s.Next()) {
      t.Restore(s.Snapshot());
      t.AddNumbered(s.Pointer());
      if (target_engine.ErrorCode() != record::kOk)
        return undo("cannot copy record " + std::to_string(s.Pointer()) + " into " + Named(to, t) + ": " +
                    Failure(target_engine));
      ++copied;
    }
    if (source_engine.ErrorCode() != record::kRecordNotAvailable)
      return undo("cannot read " + Named(from, s) + ": " + Failure(source_engine));
    source_engine.ClearError();
    const int64_t given = s.NumbersGiven();
    if (source_engine.ErrorCode() == record::kOk) t.GiveNumbersAfter(given);
    // The copy is the same data set: the identity goes with it (what
    // peers and exported cards know it by).
    const std::string identity = source_engine.ErrorCode() == record::kOk ? s.DataSetId() : std::string();
    if (target_engine.ErrorCode() == record::kOk && !identity.empty() && t.DataSetId(identity) != identity &&
        target_engine.ErrorCode() == record::kOk)
      return undo("the copy of " + Named(from, s) + " cannot keep the data set's identity");
    if (target_engine.ErrorCode() == record::kOk) t.Flush();
    if (source_engine.ErrorCode() != record::kOk || target_engine.ErrorCode() != record::kOk)
      return undo("cannot copy " + Named(from, s) + ": " + Failure(source_engine.ErrorCode() ? source_engine : target_engine));

    // Record by record, both in record order: the same numbers, the same
    // buffers, the same count.
    s.Set();
    t.Set();
    for (;;) {
      s.Next();
      t.Next();
      const bool s_end = source_engine.ErrorCode() == record::kRecordNotAvailable;
      const bool t_end = target_engine.ErrorCode() == record::kRecordNotAvailable;
      if (s_end && t_end) break;
      if (source_engine.ErrorCode() != record::kOk && !s_end) return undo("cannot read " + Named(from, s) + ": " + Failure(source_engine));
      if (target_engine.ErrorCode() != record::kOk && !t_end) return undo("cannot read " + Named(to, t) + ": " + Failure(target_engine));
      if (s_end != t_end || s.Pointer() != t.Pointer() || s.Snapshot() != t.Snapshot())
        return undo("the copy of " + Named(from, s) + " differs from it at record " + std::to_string(s.Pointer()));
    }
    source_engine.ClearError();
    target_engine.ClearError();
    if (t.Records() != copied || t.NumbersGiven() < given)
      return undo("the copy of " + Named(from, s) + " does not count its records as the file does");
    // Each file's line as soon as it is committed, also into a log file:
    // a copy cut short shows how far it came.
    std::fprintf(out, "%s: %lld records copied\n", s.name().c_str(), static_cast<long long>(copied));
    std::fflush(out);
  }
  for (record::File* f : target->order) f->Close();
  for (record::File* f : source->order) f->Close();
  if (target_engine.ErrorCode() != record::kOk) return Fail("cannot close the copy: " + Failure(target_engine));
  return {};
}

}  // namespace brinmore::files
