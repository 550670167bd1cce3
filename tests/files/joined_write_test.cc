// A write over several files: kept whole when committed, undone whole when
// given up, and another station's work since never undone with it.
#include "files/joined_write.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "files/demo.h"
#include "files/files.h"
#include "record/fault_points.h"
#include "test_dir.h"

namespace brinmore::files {
namespace {

using testing::ReadAll;
using testing::TempDir;

class Joined : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateEmptyFiles(dir_.path()).ok);
    for (DataFiles* d : {&files_, &other_})
      for (record::File* f : d->order) {
        f->Share();
        ASSERT_EQ(f->engine().ErrorCode(), 0) << f->name() << ": " << f->engine().Error();
      }
    // On file before: one contact with a note.
    files_.COM.Clear();
    files_.COM.LASTNAME = "Abbott";
    files_.COM.CITY = "Boston";
    ASSERT_TRUE(AddContact(files_));
    AddNote(1, "first call");
    before_ = Everything(files_);
  }

  void AddNote(int32_t company, const char* text) {
    files_.NTS.Clear();
    files_.NTS.COMNUMBER = company;
    files_.NTS.DATE = 100;
    files_.NTS.NOTE = text;
    files_.NTS.Add();
    ASSERT_EQ(engine_.ErrorCode(), 0) << engine_.Error();
  }

  // Inside `w`: a new contact with a note, a changed city, a note for the
  // contact on file.
  void Write(JoinedWrite& w) {
    ASSERT_TRUE(w.Begin()) << engine_.Error();
    files_.COM.Clear();
    files_.COM.LASTNAME = "Baker";
    ASSERT_TRUE(AddContact(files_));
    w.Added(files_.COM);
    AddNote(2, "met at the fair");
    w.Added(files_.NTS);
    files_.COM.NUMBER = 1;
    files_.COM.Get(files_.COM.NUMBERKEY);
    ASSERT_EQ(engine_.ErrorCode(), 0);
    w.Changing(files_.COM);
    files_.COM.CITY = "Denver";
    files_.COM.Put();
    ASSERT_EQ(engine_.ErrorCode(), 0);
    w.Changed(files_.COM);
    AddNote(1, "moved");
    w.Added(files_.NTS);
  }

  static std::vector<std::vector<record::Image>> Everything(DataFiles& d) {
    return {ReadAll(d.COM), ReadAll(d.CON), ReadAll(d.NTS)};
  }

  TempDir dir_;
  record::Engine engine_{dir_.path()};
  DataFiles files_{engine_};
  record::Engine other_engine_{dir_.path()};
  DataFiles other_{other_engine_};
  std::vector<std::vector<record::Image>> before_;
};

TEST_F(Joined, ACommittedWriteStaysWholeAndLeavesNothingToUndo) {
  std::vector<std::vector<record::Image>> after;
  {
    JoinedWrite w(files_, {&files_.COM, &files_.NTS});
    Write(w);
    ASSERT_TRUE(w.Commit()) << engine_.Error();
    after = Everything(files_);
  }
  EXPECT_EQ(after[0].size(), 2u);
  EXPECT_EQ(after[2].size(), 3u);
  // Another station starting up finds nothing to undo.
  ASSERT_TRUE(FinishJoinedWrites(other_));
  EXPECT_EQ(Everything(other_), after);
  for (record::File* f : files_.order) EXPECT_EQ(f->Mark("joined-write"), "") << f->name();
  EXPECT_EQ(files_.COM.Mark("joined-write-done"), "");
}

TEST_F(Joined, AWriteGivenUpIsUndoneInEveryFile) {
  for (const bool by_destructor : {false, true}) {
    SCOPED_TRACE(by_destructor ? "destroyed unfinished" : "abandoned");
    {
      JoinedWrite w(files_, {&files_.COM, &files_.NTS});
      Write(w);
      if (!by_destructor) w.Abandon();
    }
    for (record::File* f : files_.order) f->Flush();  // nothing of it may be left to commit
    EXPECT_EQ(Everything(files_), before_);
    EXPECT_EQ(Everything(other_), before_);
    for (record::File* f : files_.order) EXPECT_EQ(f->Mark("joined-write"), "") << f->name();
  }
}

// Two joined writes never run at once: the second waits for the first.
TEST_F(Joined, ASecondWriterWaitsForTheFirst) {
  JoinedWrite first(files_, {&files_.COM, &files_.NTS});
  Write(first);
  bool waited = false;
  JoinedWrite second(other_, {&other_.COM});
  std::thread later([&] {
    ASSERT_TRUE(second.Begin([&] { waited = true; })) << other_engine_.Error();
    ASSERT_TRUE(second.Commit());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1800));
  ASSERT_TRUE(first.Commit());
  later.join();
  EXPECT_TRUE(waited);
}

// A long write keeps its undo marks in chunks written as it goes. Killed at
// any point of its commit, it reads as undone to a reader until the next
// start-up undoes it, chunk by chunk: a record it changed in two chunks comes
// back as it was before the first, one it added and then changed goes.
TEST_F(Joined, ALongWriteKilledAnywhereInItsCommitIsUndoneChunkByChunk) {
  if (!record::faults::Compiled()) GTEST_SKIP() << "a build without fault points";
  const auto city = [](DataFiles& d, int32_t number) {
    d.COM.NUMBER = number;
    d.COM.Get(d.COM.NUMBERKEY);
    return d.COM.engine().ErrorCode() == 0 ? d.COM.CITY.str() : std::string("(none)");
  };
  // In a child of its own, on the data set in `dir`: the write with chunks
  // of two records, its commit killed at point `kill` (0: not killed).
  // Returns the points its commit passed.
  const auto run = [&](const std::filesystem::path& dir, int64_t kill) -> int64_t {
    int out[2];
    if (pipe(out) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(out[0]);
      record::faults::Arm(record::faults::Mode::kCount);
      record::Engine e(dir);
      DataFiles d(e);
      for (record::File* f : d.order) f->Share();
      JoinedWrite w(d, {&d.COM, &d.NTS}, 2);
      bool ok = w.Begin();
      const auto change = [&](int32_t number, const char* to) {
        d.COM.NUMBER = number;
        d.COM.Get(d.COM.NUMBERKEY);
        w.Changing(d.COM);
        d.COM.CITY = to;
        d.COM.Put();
        w.Changed(d.COM);
      };
      for (const char* name : {"Baker", "Carter"}) {  // 2, 3
        d.COM.Clear();
        d.COM.LASTNAME = name;
        ok = ok && AddContact(d);
        w.Added(d.COM);
      }
      change(1, "Denver");
      for (const char* name : {"Dunn", "Evans"}) {  // 4, 5
        d.COM.Clear();
        d.COM.LASTNAME = name;
        ok = ok && AddContact(d);
        w.Added(d.COM);
      }
      change(1, "Erie");
      change(3, "Fargo");
      for (int32_t n : {1, 2, 3}) {
        d.NTS.Clear();
        d.NTS.COMNUMBER = n;
        d.NTS.NOTE = "long write";
        d.NTS.Add();
        w.Added(d.NTS);
      }
      ok = ok && e.ErrorCode() == 0;
      record::faults::Arm(kill == 0 ? record::faults::Mode::kCount : record::faults::Mode::kKill, kill);
      ok = ok && w.Commit();
      const int64_t points = record::faults::Points();
      if (write(out[1], &points, sizeof points) != sizeof points) ok = false;
      _exit(ok ? 0 : 1);
    }
    close(out[1]);
    int64_t points = -1;
    if (read(out[0], &points, sizeof points) != sizeof points) points = -1;
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (kill == 0) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return points;
  };
  // A data set as the fixture's: Abbott in Boston with a note.
  const auto fresh = [](const std::filesystem::path& dir) {
    EXPECT_TRUE(CreateEmptyFiles(dir).ok);
    record::Engine e(dir);
    DataFiles d(e);
    for (record::File* f : d.order) f->Share();
    d.COM.Clear();
    d.COM.LASTNAME = "Abbott";
    d.COM.CITY = "Boston";
    EXPECT_TRUE(AddContact(d));
    d.NTS.Clear();
    d.NTS.COMNUMBER = 1;
    d.NTS.DATE = 100;
    d.NTS.NOTE = "first call";
    d.NTS.Add();
  };

  std::vector<std::vector<record::Image>> after;
  int64_t points = 0;
  {
    TempDir whole;
    fresh(whole.path());
    points = run(whole.path(), 0);
    ASSERT_GT(points, 0);
    record::Engine e(whole.path());
    DataFiles d(e);
    for (record::File* f : d.order) f->Share();
    after = Everything(d);
    ASSERT_EQ(after[0].size(), 5u);
    EXPECT_EQ(city(d, 1), "Erie");
    EXPECT_EQ(city(d, 3), "Fargo");
    for (record::File* f : {static_cast<record::File*>(&d.COM), static_cast<record::File*>(&d.NTS)})
      for (const char* mark : {"joined-write", "joined-write.1", "joined-write.2", "joined-write.3"})
        EXPECT_EQ(f->Mark(mark), "") << f->name() << " " << mark;
  }
  const int64_t step = std::max<int64_t>(1, points / 40);
  for (int64_t kill = 1; kill <= points; kill += step) {
    SCOPED_TRACE("killed at point " + std::to_string(kill) + " of " + std::to_string(points));
    TempDir dir;
    fresh(dir.path());
    run(dir.path(), kill);
    record::Engine e(dir.path());
    DataFiles d(e);
    for (record::File* f : d.order) f->Share();
    // A reader first: it sees the write whole or not at all.
    UnfinishedWrites unfinished;
    ASSERT_TRUE(unfinished.Load(d)) << e.Error();
    std::vector<record::Image> seen;
    d.COM.Set(d.COM.NUMBERKEY);
    for (d.COM.Next(); e.ErrorCode() == 0; d.COM.Next())
      if (unfinished.Shown(d.COM)) seen.push_back(d.COM.Snapshot());
    const bool whole = unfinished.empty() && Everything(d) == after;
    if (!whole) EXPECT_EQ(seen, before_[0]);
    // Then the start-up: the whole, or the data set as it was.
    ASSERT_TRUE(FinishJoinedWrites(d)) << e.Error();
    EXPECT_EQ(Everything(d), whole ? after : before_);
    for (record::File* f : {static_cast<record::File*>(&d.COM), static_cast<record::File*>(&d.NTS)})
      for (const char* mark : {"joined-write", "joined-write.1", "joined-write.2", "joined-write.3"})
        EXPECT_EQ(f->Mark(mark), "") << f->name() << " " << mark;
  }
}

}  // namespace
}  // namespace brinmore::files
