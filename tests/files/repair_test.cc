// --repair of a stored declaration that differs from the program's: in names
// only (a flipped bit), it is rewritten and every record kept; in anything a
// record depends on, it is left alone.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "files/demo.h"
#include "files/files.h"
#include "files/check_files.h"
#include "support/temp_dir.h"
#include "support/test_store.h"
#include "support/tmux.h"
#include "text/dates.h"

namespace brinmore::files {
namespace {

namespace fs = std::filesystem;

struct Ran {
  int status;
  std::string out;
};

// Runs the program as a separate process on the files in `cwd`, so what it reports comes from what
// is stored on disk and not from an engine of the test.
Ran Brinmore(const std::string& args, const fs::path& cwd) {
  const std::string command = "cd '" + cwd.string() + "' && '" + testing::ProgramPath() + "' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Runs `sql` on a data file as another program would.
bool Sql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  // The && chain skips the statement if the open fails. True means that SQLite accepted the SQL,
  // not that a row changed: a replace() that finds nothing succeeds as well.
  const bool done = sqlite3_open(file.c_str(), &db) == SQLITE_OK && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  // Reached on failure too, because sqlite3_open can leave a handle to release even then; closing
  // a null one does nothing.
  sqlite3_close(db);
  return done;
}

// Counts the notes through an engine of its own, which is gone on return, before the program is
// next run. -1 means that the file did not open, which keeps a refused declaration apart from an
// empty file, 0.
int64_t Notes(const fs::path& dir) {
  record::Engine engine(dir);
  NotesFile nts(engine);
  nts.Open();
  return engine.ErrorCode() == 0 ? nts.Records() : -1;
}

TEST(RepairDeclaration, ANameDifferingByOneBitIsRewrittenAndEveryRecordKept) {
  // The fields and the keys are stored in separate rows. With one of them altered the two also
  // disagree with each other, and the repair has to manage that as well.
  for (const char* where : {"('fields', 'keys')", "('fields')", "('keys')"}) {
  SCOPED_TRACE(where);
  testing::TempDir dir;
  ASSERT_TRUE(CreateDemoFiles(dir.path(), 40, dates::FromCivil(2026, 12, 20)));
  const int64_t notes = Notes(dir.path());
  // With no notes at the start, the count compared after the repair would prove nothing.
  ASSERT_GT(notes, 0);
  // 'D' (0x44) to 'E' (0x45) in the first field name that has a D, in the
  // fields and in the keys that name it.
  ASSERT_TRUE(Sql(dir.path() / "NOTES.DAT",
                  "UPDATE brinmore_meta SET value = replace(value, 'DATE', 'EATE') WHERE name IN " + std::string(where)));
  // Shows that the UPDATE did change the declaration, which Sql() alone does not tell.
  EXPECT_EQ(Notes(dir.path()), -1) << "the file opens as it is";
  const Ran checked = Brinmore("--check", dir.path());
  EXPECT_EQ(checked.status, 1) << checked.out;
  EXPECT_NE(checked.out.find("NOTES.DAT: cannot be used ("), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find("DECLARATION DIFFERS); --repair rewrites it"), std::string::npos)
      << checked.out;
  const Ran repaired = Brinmore("--repair", dir.path());
  // A repair that succeeded still gives 1, as the check that found the damage did; 0 comes from
  // the next check, once nothing is left to report.
  EXPECT_EQ(repaired.status, 1) << repaired.out;
  EXPECT_NE(repaired.out.find("NOTES.DAT: the stored declaration differed in names only and was rewritten, " +
                              std::to_string(notes) + " records"),
            std::string::npos)
      << repaired.out;
  EXPECT_EQ(Brinmore("--check", dir.path()).status, 0);
  EXPECT_EQ(Notes(dir.path()), notes);
  EXPECT_EQ(Brinmore("--export vcard out.vcf", dir.path()).status, 0);
  }
}

TEST(RepairDeclaration, ADeclarationDifferingInWhatRecordsHoldIsLeftAlone) {
  testing::TempDir dir;
  ASSERT_TRUE(CreateDemoFiles(dir.path(), 10, dates::FromCivil(2026, 12, 20)));
  struct Case {
    const char* what;
    std::string sql;
  };
  // Each statement changes the declaration and leaves the records alone. The space before LONG
  // keeps the match to a separate word rather than the tail of a longer name, and || appends
  // UNIQUE to the end of the stored key text.
  const Case cases[] = {
      {"a memo's width", "UPDATE brinmore_meta SET value = replace(value, 'MEMO(10x50)', 'MEMO(10x51)') WHERE name = 'fields'"},
      {"a field's kind", "UPDATE brinmore_meta SET value = replace(value, ' LONG', ' STRING(4)') WHERE name = 'fields'"},
      {"a key's uniqueness", "UPDATE brinmore_meta SET value = value || ' UNIQUE' WHERE name = 'keys'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir copy;
    // Each case damages its own copy, so one case's change cannot hide or cause the failure of the
    // next.
    fs::copy(dir.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_TRUE(Sql(copy.path() / "NOTES.DAT", c.sql));
    const Ran repaired = Brinmore("--repair", copy.path());
    EXPECT_NE(repaired.out.find("NOTES.DAT: could not be repaired"), std::string::npos) << repaired.out;
    // The refused repair must not make the file pass: a check afterwards still finds fault.
    EXPECT_NE(Brinmore("--check", copy.path()).status, 0);
  }
}

// The same on the database store: the declaration kept in the data set's
// table of files.
TEST(RepairDeclaration, OnADatabaseTheNamesAreRewrittenToo) {
  testing::TempDir dir;
  testing::TestStore db(testing::Backend::kPostgres, dir.path());
  if (!db.usable(testing::Backend::kPostgres)) GTEST_SKIP() << testing::kNoServer;
  ASSERT_TRUE(CreateDemoFiles(db.store(), 10, dates::FromCivil(2026, 12, 20)));
  // Alters the field names and leaves the keys as they were, like the 'fields' case above. The row
  // is found by NOTES, without the .DAT of the directory store.
  ASSERT_TRUE(testing::RunOnTestDatabase("UPDATE \"" + db.store().schema +
                                         "\".brinmore_files SET fields = replace(fields, 'DATE', 'EATE') WHERE file = 'NOTES'"));
  // Calls the check in this process and takes its report from a temporary file, which disappears
  // when closed. `text` is cleared first, so it holds the report of the latest run alone.
  const auto run = [&](bool repair, std::string* text) {
    std::FILE* out = std::tmpfile();
    const int code = CheckDataFiles(db.store(), repair, "", out);
    // The stream was just written; C requires a repositioning before it is read, and reading has
    // to start at the top.
    std::rewind(out);
    char buf[4096];
    text->clear();
    while (size_t n = std::fread(buf, 1, sizeof buf, out)) text->append(buf, n);
    std::fclose(out);
    return code;
  };
  std::string text;
  // The three runs go 1, 1, 0: the difference is found, then rewritten, then gone.
  EXPECT_EQ(run(false, &text), 1) << text;
  EXPECT_EQ(run(true, &text), 1) << text;
  EXPECT_NE(text.find("NOTES: the stored declaration differed in names only and was rewritten"), std::string::npos) << text;
  EXPECT_EQ(run(false, &text), 0) << text;
}

}  // namespace
}  // namespace brinmore::files
