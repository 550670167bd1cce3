// Copying a data set between stores: a directory's files into a database
// and back, record for record.
#include "files/copy.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "text/dates.h"
#include "files/demo.h"
#include "files/files.h"
#include "support/temp_dir.h"
#include "support/test_store.h"

namespace brinmore::files {
namespace {

namespace fs = std::filesystem;

// Every record of the ten files, in record order: number and buffer.
struct Dump {
  std::vector<std::vector<std::pair<int64_t, record::Image>>> files;
  bool operator==(const Dump&) const = default;
};

Dump Read(const record::Store& store) {
  record::Engine engine(store);
  DataFiles files(engine);
  Dump d;
  for (record::File* f : files.order) {
    f->Share();
    EXPECT_EQ(engine.ErrorCode(), 0) << f->name() << ": " << engine.Error();
    auto& out = d.files.emplace_back();
    f->Set();
    for (f->Next(); engine.ErrorCode() == 0; f->Next()) out.emplace_back(f->Pointer(), f->Snapshot());
  }
  return d;
}

class CopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDemoFiles(source_.path(), 30, dates::FromCivil(2026, 12, 20)).ok);
    // The highest company deleted: its number must stay given out in a copy.
    record::Engine engine(source_.path());
    CompanyFile com(engine);
    com.Open();
    com.Get(30);
    com.Delete();
    ASSERT_EQ(engine.ErrorCode(), 0) << engine.Error();
  }
  // The number the next company added to `store` gets.
  static int64_t NextCompanyNumber(const record::Store& store) {
    record::Engine engine(store);
    CompanyFile com(engine);
    com.Open();
    com.Clear();
    com.Add();
    EXPECT_EQ(engine.ErrorCode(), 0) << engine.Error();
    return com.Pointer();
  }
  static std::string Copy(const record::Store& from, const record::Store& to) {
    std::FILE* out = std::tmpfile();
    const CreateOutcome done = CopyDataSet(from, to, out);
    std::fclose(out);
    return done ? "" : done.message;
  }

  testing::TempDir source_, back_;
  testing::TempDir work_;
};

TEST_F(CopyTest, ADirectoryGoesIntoADatabaseAndBackRecordForRecord) {
  testing::TestStore db(testing::Backend::kPostgres, work_.path());
  if (!db.usable(testing::Backend::kPostgres)) GTEST_SKIP() << testing::kNoServer;
  const record::Store from{source_.path(), {}, {}}, back{back_.path() / "copy", {}, {}};
  const Dump original = Read(from);
  ASSERT_EQ(Copy(from, db.store()), "");
  EXPECT_TRUE(Read(db.store()) == original);
  ASSERT_EQ(Copy(db.store(), back), "");
  EXPECT_TRUE(Read(back) == original);
  EXPECT_EQ(NextCompanyNumber(db.store()), 31);
  EXPECT_EQ(NextCompanyNumber(back), 31);
}

TEST_F(CopyTest, ATargetHoldingRecordsIsRefusedAndLeftAsItWas) {
  std::vector<testing::Backend> backends = {testing::Backend::kSqlite};
  if (!testing::TestDatabase().empty()) backends.push_back(testing::Backend::kPostgres);
  for (testing::Backend backend : backends) {
    testing::TempDir dir;
    testing::TestStore target(backend, dir.path());
    ASSERT_TRUE(CreateDemoFiles(target.store(), 3, dates::FromCivil(2026, 12, 20)).ok);
    const Dump before = Read(target.store());
    const std::string refused = Copy({source_.path(), {}, {}}, target.store());
    EXPECT_NE(refused.find("refusing to overwrite"), std::string::npos) << refused;
    EXPECT_TRUE(Read(target.store()) == before);
  }
}

// A source missing a file copies nothing: the target is left as empty as it
// was, so the same copy can run again once the fault is mended.
TEST_F(CopyTest, ASourceMissingAFileCopiesNothing) {
  std::vector<testing::Backend> backends = {testing::Backend::kSqlite};
  if (!testing::TestDatabase().empty()) backends.push_back(testing::Backend::kPostgres);
  fs::rename(source_.path() / "FOLLOWUP.DAT", work_.path() / "FOLLOWUP.DAT");
  for (testing::Backend backend : backends) {
    testing::TempDir dir;
    testing::TestStore target(backend, dir.path());
    const std::string failed = Copy({source_.path(), {}, {}}, target.store());
    EXPECT_NE(failed.find("FOLLOWUP"), std::string::npos) << failed;
    EXPECT_TRUE(CreateEmptyFiles(target.store()).ok) << "nothing of the failed copy is left";
    fs::rename(work_.path() / "FOLLOWUP.DAT", source_.path() / "FOLLOWUP.DAT");
    EXPECT_EQ(Copy({source_.path(), {}, {}}, target.store()), "") << "empty files are no obstacle";
    fs::rename(source_.path() / "FOLLOWUP.DAT", work_.path() / "FOLLOWUP.DAT");
  }
}

// Files whose keys must be rebuilt (made by an earlier build, or changed by
// another program) on either side are rebuilt, as a start-up would, and
// copied.
TEST_F(CopyTest, KeysToRebuildOnEitherSideAreRebuiltAndCopied) {
  std::vector<testing::Backend> backends = {testing::Backend::kSqlite};
  if (!testing::TestDatabase().empty()) backends.push_back(testing::Backend::kPostgres);
  const record::Store from{source_.path(), {}, {}};
  const auto drop_index = [](const record::Store& store) {
    if (store.is_database())
      return testing::RunOnTestDatabase("DROP INDEX \"" + store.schema + "\".\"NOTES_key_CONKEY\"");
    sqlite3* db = nullptr;
    const bool done = sqlite3_open((store.directory / "NOTES.DAT").c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, "DROP INDEX key_CONKEY", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
  };
  ASSERT_TRUE(drop_index(from));
  for (testing::Backend backend : backends) {
    testing::TempDir dir;
    testing::TestStore target(backend, dir.path());
    ASSERT_TRUE(CreateEmptyFiles(target.store()).ok);
    ASSERT_TRUE(drop_index(target.store()));
    EXPECT_EQ(Copy(from, target.store()), "");
    EXPECT_TRUE(Read(target.store()) == Read(from));
    record::Engine engine(target.store());
    NotesFile nts(engine);
    nts.Open();
    EXPECT_EQ(engine.ErrorCode(), 0) << engine.Error();
  }
}

}  // namespace
}  // namespace brinmore::files
