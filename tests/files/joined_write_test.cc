// A write over several files: kept whole when committed, undone whole when
// given up, and another station's work since never undone with it.
#include "files/joined_write.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "files/demo.h"
#include "files/files.h"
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

}  // namespace
}  // namespace brinmore::files
