// Copying a data set between stores: a directory's files into a database
// and back, record for record.
#include "files/copy.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>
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

// A copy out of a database beside a station that goes on writing: once
// COMPANY is copied, the station changes, deletes and adds history records
// past the first page the copy read of HISTORY. The copy holds HISTORY as it
// stood when the copy began, and compares as such.
TEST_F(CopyTest, ACopyOutOfADatabaseHoldsTheStateItBeganWithWhileAStationWrites) {
  testing::TestStore db(testing::Backend::kPostgres, work_.path());
  if (!db.usable(testing::Backend::kPostgres)) GTEST_SKIP() << testing::kNoServer;
  ASSERT_EQ(Copy({source_.path(), {}, {}}, db.store()), "");
  const Dump before = Read(db.store());
  ASSERT_GT(before.files[7].size(), 40u) << "HISTORY must be longer than the pages read ahead";

  record::Engine station(db.store());
  HistoryFile his(station);
  his.Share();
  ASSERT_EQ(station.ErrorCode(), 0) << station.Error();
  bool wrote = false;
  // The copy's line for each file it committed, in order: the writes go in
  // after COMPANY's.
  cookie_io_functions_t lines{};
  lines.write = [](void* cookie, const char* data, size_t size) -> ssize_t {
    auto* write = static_cast<std::function<void()>*>(cookie);
    if (std::string_view(data, size).starts_with("COMPANY:")) (*write)();
    return static_cast<ssize_t>(size);
  };
  std::function<void()> write = [&] {
    const std::vector<std::pair<int64_t, record::Image>>& history = before.files[7];
    his.Get(history[history.size() - 2].first);
    his.NAME = "Changed meanwhile";
    his.Put();
    his.Get(history.back().first);
    his.Delete();
    his.Clear();
    his.COMNUMBER = 1;
    his.ACTIVITY = "Call";
    his.Add();
    wrote = station.ErrorCode() == 0;
    EXPECT_TRUE(wrote) << station.Error();
  };
  std::FILE* out = fopencookie(&write, "w", lines);
  std::setvbuf(out, nullptr, _IOLBF, 0);
  const record::Store copy{back_.path() / "copy", {}, {}};
  const CreateOutcome done = CopyDataSet(db.store(), copy, out);
  std::fclose(out);
  ASSERT_TRUE(wrote);
  ASSERT_TRUE(done) << done.message;
  EXPECT_TRUE(Read(copy) == before);
  EXPECT_FALSE(Read(db.store()) == before);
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

// A data set of the version before, whose contacts had no e-mail address
// yet: as if its COMPANY file had been written without COM:EMAIL (and its
// triggers, which name every column, without it).
bool MakeVersionBefore(const record::Store& store) {
  const std::string without = "replace(fields, '; COM:EMAIL STRING(254)', '')";
  if (store.is_database())
    return testing::RunOnTestDatabase("ALTER TABLE \"" + store.schema + "\".\"COMPANY\" DROP COLUMN \"EMAIL\"; UPDATE \"" +
                                      store.schema + "\".brinmore_files SET fields = " + without +
                                      " WHERE file = 'COMPANY'");
  sqlite3* db = nullptr;
  const bool done =
      sqlite3_open((store.directory / "COMPANY.DAT").c_str(), &db) == SQLITE_OK &&
      sqlite3_exec(db,
                   "DROP TRIGGER COMPANY_removed; DROP TRIGGER COMPANY_changed; ALTER TABLE COMPANY DROP COLUMN "
                   "EMAIL; UPDATE brinmore_meta SET value = replace(value, '; "
                   "COM:EMAIL STRING(254)', '') WHERE name = 'fields'",
                   nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return done;
}

// A copy works toward this version's declaration: from a data set of the
// version before, and into empty files of it, each grown as it opens, and
// the report says so.
TEST_F(CopyTest, ADataSetOfTheVersionBeforeIsCopiedIntoThisVersionsFields) {
  std::vector<testing::Backend> backends = {testing::Backend::kSqlite};
  if (!testing::TestDatabase().empty()) backends.push_back(testing::Backend::kPostgres);
  const record::Store from{source_.path(), {}, {}};
  const auto copy_told = [](const record::Store& a, const record::Store& b, std::string& report) {
    std::FILE* out = std::tmpfile();
    const CreateOutcome done = CopyDataSet(a, b, out);
    std::rewind(out);
    char line[512];
    report.clear();
    while (std::fgets(line, sizeof line, out) != nullptr) report += line;
    std::fclose(out);
    return done ? "" : done.message;
  };
  for (testing::Backend backend : backends) {
    SCOPED_TRACE(backend == testing::Backend::kSqlite ? "directory" : "database");
    testing::TempDir old_dir, copy_dir, empty_dir;
    // From the version before.
    testing::TestStore old_set(backend, old_dir.path()), copy(backend, copy_dir.path() / "copy");
    ASSERT_EQ(Copy(from, old_set.store()), "");
    ASSERT_TRUE(MakeVersionBefore(old_set.store()));
    std::string report;
    ASSERT_EQ(copy_told(old_set.store(), copy.store(), report), "");
    EXPECT_NE(report.find("data files upgraded for this version, fields added: COMPANY (COM:EMAIL)"),
              std::string::npos)
        << report;
    const Dump copied = Read(copy.store());
    EXPECT_TRUE(copied == Read(old_set.store()));
    // Every contact as it was, but for the address, which the version before did not have.
    const Dump original = Read(from);
    ASSERT_EQ(copied.files[0].size(), original.files[0].size());
    EXPECT_TRUE(std::equal(copied.files.begin() + 1, copied.files.end(), original.files.begin() + 1));
    {
      record::Engine engine(copy.store());
      CompanyFile com(engine);
      com.Share();
      com.Set();
      int contacts = 0;
      for (com.Next(); engine.ErrorCode() == 0; com.Next(), ++contacts) EXPECT_TRUE(com.EMAIL.blank());
      EXPECT_EQ(contacts, 29);
    }
    // Into empty files of the version before.
    testing::TestStore empty(backend, empty_dir.path());
    ASSERT_TRUE(CreateEmptyFiles(empty.store()).ok);
    ASSERT_TRUE(MakeVersionBefore(empty.store()));
    ASSERT_EQ(copy_told(from, empty.store(), report), "");
    EXPECT_TRUE(Read(empty.store()) == original);
  }
}

}  // namespace
}  // namespace brinmore::files
