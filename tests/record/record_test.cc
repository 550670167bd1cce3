#include "record/record.h"

#include "text/text.h"
#include "support/temp_dir.h"
#include "support/test_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace brinmore::record {
namespace {

namespace fs = std::filesystem;

// A small file with the shapes that matter: a 7-character name part inside a
// group, a LONG unique key, a two-component key and a memo.
class PeopleFile : public File {
 public:
  explicit PeopleFile(Engine& e) : File(e, "PEOPLE", "PEO") {}
  StrField LAST7{*this, "PEO:LAST7", 7};
  StrField LAST_TAIL{*this, "PEO:LAST_TAIL", 8};
  StrField LASTNAME{*this, "PEO:LASTNAME", LAST7, LAST_TAIL};
  LongField NUMBER{*this, "PEO:NUMBER"};
  StrField CITY{*this, "PEO:CITY", 10};
  MemoField NOTE{*this, "PEO:NOTE", 2, 10};

  Key LASTKEY{*this, "PEO:LASTKEY", {&LAST7}};
  Key NUMBERKEY{*this, "PEO:NUMBERKEY", {&NUMBER}, true};
  Key CITYKEY{*this, "PEO:CITYKEY", {&CITY, &LAST7}};
};

// The same file as a later program version might declare it.
class PeopleWiderCity : public File {
 public:
  explicit PeopleWiderCity(Engine& e) : File(e, "PEOPLE", "PEO") {}
  StrField LAST7{*this, "PEO:LAST7", 7};
  StrField LAST_TAIL{*this, "PEO:LAST_TAIL", 8};
  LongField NUMBER{*this, "PEO:NUMBER"};
  StrField CITY{*this, "PEO:CITY", 12};
  MemoField NOTE{*this, "PEO:NOTE", 2, 10};
  Key LASTKEY{*this, "PEO:LASTKEY", {&LAST7}};
  Key NUMBERKEY{*this, "PEO:NUMBERKEY", {&NUMBER}, true};
  Key CITYKEY{*this, "PEO:CITYKEY", {&CITY, &LAST7}};
};

class PeopleOtherKeys : public File {
 public:
  explicit PeopleOtherKeys(Engine& e) : File(e, "PEOPLE", "PEO") {}
  StrField LAST7{*this, "PEO:LAST7", 7};
  StrField LAST_TAIL{*this, "PEO:LAST_TAIL", 8};
  LongField NUMBER{*this, "PEO:NUMBER"};
  StrField CITY{*this, "PEO:CITY", 10};
  MemoField NOTE{*this, "PEO:NOTE", 2, 10};
  Key LASTKEY{*this, "PEO:LASTKEY", {&LAST7}};
  Key NUMBERKEY{*this, "PEO:NUMBERKEY", {&NUMBER}};  // no longer unique
  Key CITYKEY{*this, "PEO:CITYKEY", {&CITY, &LAST7}};
};

void Sql(const fs::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << msg;
}

// Every test of the engine's behaviour runs on both stores; the tests of the
// SQLite files themselves (SqliteRecordTest) on the directory alone.
class RecordTest : public ::testing::TestWithParam<brinmore::testing::Backend> {
 protected:
  void SetUp() override {
    store_.emplace(backend(), dir_);
    if (!store_->usable(backend())) GTEST_SKIP() << brinmore::testing::kNoServer;
  }
  virtual brinmore::testing::Backend backend() const { return GetParam(); }
  const Store& store() const { return store_->store(); }

  // Creates PEOPLE.DAT holding the given last names, numbered 1, 2, ...
  void MakePeople(const std::vector<std::string>& names, const std::string& city = "Boston") {
    Engine e(store());
    PeopleFile f(e);
    f.Create();
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
    f.Open();
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
    int n = 0;
    f.Stream();
    for (const std::string& name : names) {
      f.Clear();
      f.LASTNAME = name;
      f.NUMBER = ++n;
      f.CITY = city;
      f.Add();
      ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
    }
    f.Flush();
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  }

  // Every record in the order of key, as "NAME/number".
  static std::vector<std::string> Scan(PeopleFile& f, const Key& key) {
    std::vector<std::string> out;
    f.Set(key);
    while (!f.Eof()) {
      f.Next();
      if (f.engine().ErrorCode() != 0) break;
      out.push_back(f.LASTNAME.str() + "/" + std::to_string(f.NUMBER.get()));
    }
    return out;
  }

  fs::path People() const { return dir_ / "PEOPLE.DAT"; }
  brinmore::testing::TempDir temp_;
  const fs::path dir_ = temp_.path();
  std::optional<brinmore::testing::TestStore> store_;
};

class SqliteRecordTest : public RecordTest {
 protected:
  brinmore::testing::Backend backend() const override { return brinmore::testing::Backend::kSqlite; }
};

class DatabaseRecordTest : public RecordTest {
 protected:
  brinmore::testing::Backend backend() const override { return brinmore::testing::Backend::kPostgres; }
};

TEST(ErrorTextTest, EveryTextFitsTheErrorField) {
  for (int code : {33, 35, 40, 42, 43, 46, 2, 5, 32, 90, 91, 92, 47, 37, 80, 93, 12345}) {
    EXPECT_LE(ErrorText(code).size(), 30u) << code;
    EXPECT_FALSE(ErrorText(code).empty()) << code;
  }
  EXPECT_EQ(ErrorText(33), "RECORD NOT AVAILABLE");
  EXPECT_EQ(ErrorText(35), "RECORD NOT FOUND");
  EXPECT_EQ(ErrorText(40), "CREATES DUPLICATE KEY");
  EXPECT_EQ(ErrorText(43), "RECORD IS ALREADY HELD");
  EXPECT_EQ(ErrorText(46), "KEY FILE MUST BE REBUILT");
}

// ------------------------------------------------------------ opening

TEST_F(SqliteRecordTest, OpenRefusesWhatIsNotItsDataFile) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    int code;
  };
  const std::vector<Case> cases = {
      {"missing", [](const fs::path&) {}, kFileNotFound},
      {"empty file", [](const fs::path& p) { std::ofstream(p.string()); }, kNotADataFile},
      {"text file", [](const fs::path& p) { std::ofstream(p.string()) << "Name,Number\nSmith,1\n"; },
       kNotADataFile},
      {"random bytes",
       [](const fs::path& p) {
         std::mt19937 rng(7);
         std::ofstream out(p.string(), std::ios::binary);
         for (int i = 0; i < 65536; ++i) out.put(static_cast<char>(rng()));
       },
       kNotADataFile},
      {"someone else's database", [](const fs::path& p) { Sql(p, "CREATE TABLE t(x); INSERT INTO t VALUES(1);"); },
       kNotADataFile},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, kNotADataFile},
  };
  for (const Case& c : cases) {
    fs::remove_all(People());
    c.make(People());
    std::error_code ec;
    auto size = fs::is_regular_file(People()) ? fs::file_size(People(), ec) : 0;
    Engine e(store());
    PeopleFile f(e);
    f.Open();
    EXPECT_EQ(e.ErrorCode(), c.code) << c.what;
    EXPECT_FALSE(f.is_open()) << c.what;
    f.Share();
    EXPECT_EQ(e.ErrorCode(), c.code) << c.what;
    // Opening never creates or initialises anything in its place.
    EXPECT_EQ(fs::exists(People()), c.code != kFileNotFound) << c.what;
    if (fs::is_regular_file(People())) {
      EXPECT_EQ(fs::file_size(People(), ec), size) << c.what;
    }
  }
}

TEST_P(RecordTest, CreateRefusesAnExistingFile) {
  MakePeople({"Smith"});
  Engine e(store());
  PeopleFile f(e);
  f.Create();
  EXPECT_EQ(e.ErrorCode(), kFileExists);
  f.Open();
  EXPECT_EQ(e.ErrorCode(), 0);
  EXPECT_EQ(f.Records(), 1);
}

// A crash can leave a write-ahead log beside a data file; once that file is
// deleted, a new file of the same name must not take the old log in.
TEST_F(SqliteRecordTest, CreateIgnoresTheLogOfADeletedFile) {
  MakePeople({"ann", "bob"});
  const fs::path wal = People().string() + "-wal";
  const fs::path saved = dir_ / "saved-wal";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(People().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA wal_autocheckpoint=0; INSERT INTO PEOPLE (LAST7, NUMBER) VALUES ('cy', 3);"
                           "UPDATE brinmore_state SET records = 3",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(fs::exists(wal));
    fs::copy_file(wal, saved);
    sqlite3_close(db);
  }
  fs::remove(People());
  fs::copy_file(saved, wal);

  Engine e(store());
  PeopleFile f(e);
  f.Create();
  ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  f.Open();
  ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  EXPECT_EQ(f.Records(), 0);
  EXPECT_TRUE(Scan(f, f.LASTKEY).empty());
  f.Clear();
  f.LASTNAME = "dora";
  f.NUMBER = 1;
  f.Add();
  EXPECT_EQ(e.ErrorCode(), 0) << e.Error();
  EXPECT_EQ(Scan(f, f.LASTKEY), (std::vector<std::string>{"dora/1"}));
}

TEST_P(RecordTest, ADeclarationThatDiffersIsRefused) {
  MakePeople({"Smith"});
  {
    Engine e(store());
    PeopleWiderCity f(e);
    f.Open();
    EXPECT_EQ(e.ErrorCode(), kFieldMismatch);
    EXPECT_FALSE(f.is_open());
  }
  {
    Engine e(store());
    PeopleOtherKeys f(e);
    f.Open();
    EXPECT_EQ(e.ErrorCode(), kKeyMismatch);
    EXPECT_FALSE(f.is_open());
  }
}

TEST_F(SqliteRecordTest, AReadOnlyFileIsPermissionDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads and writes everything";
  MakePeople({"Smith"});
  fs::permissions(People(), fs::perms::owner_read);
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  EXPECT_EQ(e.ErrorCode(), kAccessDenied);
  EXPECT_EQ(e.Error(), "PERMISSION DENIED");
}

TEST_P(RecordTest, OperationsOnAClosedFileAnswerNotOpen) {
  MakePeople({"Smith"});
  Engine e(store());
  PeopleFile f(e);
  f.Next();
  EXPECT_EQ(e.ErrorCode(), kNotOpen);
  f.Add();
  EXPECT_EQ(e.ErrorCode(), kNotOpen);
  f.Close();  // no effect, no error
  EXPECT_EQ(e.ErrorCode(), 0);
}

// ------------------------------------------------------------ keys and order

TEST_P(RecordTest, KeysFoldCaseAndCompareOnTheirDeclaredWidth) {
  MakePeople({"johnsone", "Smith", "JOHNSON", "adams", "Émile", "émeric"});
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  // Johnson and Johnsone agree in 7 characters: equal, so by record number.
  // É and é fold alike (ÉMERIC before ÉMILE), after the ASCII letters.
  EXPECT_EQ(Scan(f, f.LASTKEY),
            (std::vector<std::string>{"adams/4", "johnsone/1", "JOHNSON/3", "Smith/2", "émeric/6", "Émile/5"}));
  f.Clear();
  f.LAST7 = "SMITH";
  f.Get(f.LASTKEY);
  EXPECT_EQ(e.ErrorCode(), 0);
  EXPECT_EQ(f.NUMBER.get(), 2);
  f.LAST7 = "smith";
  f.Get(f.LASTKEY);
  EXPECT_EQ(f.NUMBER.get(), 2);
}

TEST_P(RecordTest, UntilEofNextReadsEveryRecordOnceInEitherOrder) {
  MakePeople({"c", "a", "b"});
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  EXPECT_EQ(Scan(f, f.LASTKEY), (std::vector<std::string>{"a/2", "b/3", "c/1"}));
  EXPECT_TRUE(f.Eof());
  f.Next();
  EXPECT_EQ(e.ErrorCode(), kRecordNotAvailable);
  EXPECT_EQ(f.LASTNAME.str(), "c");  // unchanged by the failed read

  std::vector<int> back;
  f.Set(f.LASTKEY);
  while (!f.Bof()) {
    f.Previous();
    back.push_back(f.NUMBER.get());
  }
  EXPECT_EQ(back, (std::vector<int>{1, 3, 2}));

  std::vector<int> record_order;
  f.Set();
  while (!f.Eof()) {
    f.Next();
    record_order.push_back(static_cast<int>(f.Pointer()));
  }
  EXPECT_EQ(record_order, (std::vector<int>{1, 2, 3}));
}

TEST_P(RecordTest, AnEmptyFileIsAtBothEnds) {
  MakePeople({});
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  f.Set(f.LASTKEY);
  EXPECT_TRUE(f.Eof());
  EXPECT_TRUE(f.Bof());
  f.Previous();
  EXPECT_EQ(e.ErrorCode(), kRecordNotAvailable);
  EXPECT_EQ(f.Records(), 0);
}

// Positions, each followed by one read: what NEXT or PREVIOUS reads.
TEST_P(RecordTest, SetSkipAndReadFromEveryKindOfPosition) {
  // In LASTKEY order: ann/1 bob/2 bob/3 bob/4 cy/5 dee/6 eve/7
  MakePeople({"ann", "bob", "bob", "bob", "cy", "dee", "eve"});
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  struct Case {
    const char* what;
    std::function<void()> position;
    bool next;  // else PREVIOUS
    int number; // 0: RECORD NOT AVAILABLE
  };
  auto value = [&](const char* name) {
    f.Clear();
    f.LAST7 = name;
  };
  const std::vector<Case> cases = {
      {"SET(key) NEXT", [&] { f.Set(f.LASTKEY); }, true, 1},
      {"SET(key) PREVIOUS", [&] { f.Set(f.LASTKEY); }, false, 7},
      {"SET(key,key) NEXT: first >= value", [&] { value("bob"); f.SetByValue(f.LASTKEY); }, true, 2},
      {"SET(key,key) PREVIOUS: last <= value", [&] { value("bob"); f.SetByValue(f.LASTKEY); }, false, 4},
      {"SET(key,key) between values", [&] { value("bz"); f.SetByValue(f.LASTKEY); }, true, 5},
      {"SET(key,key) between values, back", [&] { value("bz"); f.SetByValue(f.LASTKEY); }, false, 4},
      {"SET(key,key) past the end", [&] { value("zz"); f.SetByValue(f.LASTKEY); }, true, 0},
      {"SET(key,key,n) NEXT reads n", [&] { value("bob"); f.SetAt(f.LASTKEY, 3); }, true, 3},
      {"SET(key,key,n) PREVIOUS reads n", [&] { value("bob"); f.SetAt(f.LASTKEY, 3); }, false, 3},
      {"SET(key,key,0) is the first of the value", [&] { value("bob"); f.SetAt(f.LASTKEY, 0); }, true, 2},
      {"SET(key,key,dead n) where it would sort", [&] { value("bob"); f.SetAt(f.LASTKEY, 99); }, true, 5},
      {"SET(key,key,dead n) back", [&] { value("bob"); f.SetAt(f.LASTKEY, 99); }, false, 4},
      {"NEXT then PREVIOUS reads the one before",
       [&] { value("bob"); f.SetAt(f.LASTKEY, 3); f.Next(); }, false, 2},
      // The browse re-centres this way: the current entry is then the third
      // before n, so NEXT reads the second before n.
      {"SET(key,key,n) NEXT SKIP(-3) NEXT",
       [&] { value("cy"); f.SetAt(f.LASTKEY, 6); f.Next(); f.Skip(-3); }, true, 4},
      {"SET(key,key,n) NEXT SKIP(-3) PREVIOUS",
       [&] { value("cy"); f.SetAt(f.LASTKEY, 6); f.Next(); f.Skip(-3); }, false, 2},
      // Skipping stops at the start: NEXT then reads the first entry.
      {"SKIP(-3) near the start", [&] { value("bob"); f.SetAt(f.LASTKEY, 2); f.Next(); f.Skip(-3); }, true, 1},
      {"SKIP past the end", [&] { f.Set(f.LASTKEY); f.Skip(100); }, false, 7},
      {"SKIP(2) from the start", [&] { f.Set(f.LASTKEY); f.Skip(2); }, true, 3},
      {"failed NEXT, then PREVIOUS reads the last",
       [&] { value("zz"); f.SetByValue(f.LASTKEY); f.Next(); }, false, 7},
      {"two components", [&] { value("cy"); f.CITY = "boston"; f.SetByValue(f.CITYKEY); }, true, 5},
  };
  for (const Case& c : cases) {
    c.position();
    f.Clear();
    f.NUMBER = -1;
    if (c.next) f.Next(); else f.Previous();
    if (c.number == 0) {
      EXPECT_EQ(e.ErrorCode(), kRecordNotAvailable) << c.what;
      EXPECT_EQ(f.NUMBER.get(), -1) << c.what;
    } else {
      EXPECT_EQ(e.ErrorCode(), 0) << c.what;
      EXPECT_EQ(f.NUMBER.get(), c.number) << c.what;
    }
  }
}

TEST_P(RecordTest, ClearedHighAndLowSortPastEveryRealValue) {
  MakePeople({"ann", "bob"});
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  for (const Key* key : {&f.LASTKEY, &f.NUMBERKEY, &f.CITYKEY}) {
    f.Clear(1);
    f.SetByValue(*key);
    f.Previous();
    EXPECT_EQ(e.ErrorCode(), 0) << key->name();
    int last = f.NUMBER.get();
    f.Clear(1);
    f.SetByValue(*key);
    f.Next();
    EXPECT_EQ(e.ErrorCode(), kRecordNotAvailable) << key->name();

    f.Clear(-1);
    f.SetByValue(*key);
    f.Next();
    EXPECT_EQ(e.ErrorCode(), 0) << key->name();
    EXPECT_NE(f.NUMBER.get(), last) << key->name();
    f.Clear(-1);
    f.SetByValue(*key);
    f.Previous();
    EXPECT_EQ(e.ErrorCode(), kRecordNotAvailable) << key->name();
  }
  // The numbering of a new record: highest number + 1.
  f.Clear(1);
  f.SetByValue(f.NUMBERKEY);
  f.Previous();
  EXPECT_EQ(f.NUMBER.get(), 2);
}

// ------------------------------------------------------------ get, add, put, delete

TEST_P(RecordTest, GetByNumberAndByKeyFailWithoutTouchingTheBuffer) {
  MakePeople({"ann", "bob"});
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  f.Get(2);
  ASSERT_EQ(e.ErrorCode(), 0);
  EXPECT_EQ(f.LASTNAME.str(), "bob");
  EXPECT_EQ(f.Pointer(), 2);
  Image before = f.Snapshot();
  for (int64_t n : {0, -1, 3, 1000}) {
    f.Get(n);
    EXPECT_EQ(e.ErrorCode(), kRecordNotFound) << n;
    EXPECT_EQ(e.Error(), "RECORD NOT FOUND");
    EXPECT_EQ(f.Pointer(), 0) << n;
    EXPECT_EQ(f.Snapshot(), before) << n;
  }
  f.Get(2);
  f.LAST7 = "carl";
  before = f.Snapshot();
  f.Get(f.LASTKEY);
  EXPECT_EQ(e.ErrorCode(), kRecordNotFound);
  EXPECT_EQ(f.Pointer(), 0);
  EXPECT_EQ(f.Snapshot(), before);
  // With no current record there is nothing to rewrite or remove.
  f.Put();
  EXPECT_EQ(e.ErrorCode(), kRecordNotAvailable);
  f.Delete();
  EXPECT_EQ(e.ErrorCode(), kRecordNotAvailable);
  EXPECT_EQ(f.Records(), 2);
}

TEST_P(RecordTest, ARecordNumberIsNeverGivenOutAgain) {
  MakePeople({"ann", "bob", "cy"});
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  f.Get(3);
  f.Delete();
  ASSERT_EQ(e.ErrorCode(), 0);
  f.Clear();
  f.LASTNAME = "dora";
  f.NUMBER = 9;
  f.Add();
  ASSERT_EQ(e.ErrorCode(), 0);
  EXPECT_EQ(f.Pointer(), 4);
  // A station that still remembers record 3 finds it gone.
  f.Get(3);
  EXPECT_EQ(e.ErrorCode(), kRecordNotFound);
}

TEST_P(RecordTest, RecordsRoundTripWithTheirMemoAndText) {
  MakePeople({});
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  f.Clear();
  f.LASTNAME = "Müller-Lüdenscheidt";  // cut to 15
  f.CITY = "Zürich";
  f.NUMBER = -42;
  f.NOTE = "first line second line and more";
  f.Add();
  ASSERT_EQ(e.ErrorCode(), 0);
  int64_t n = f.Pointer();
  EXPECT_GT(n, 0);
  Image added = f.Snapshot();
  f.Clear();
  f.Get(n);
  EXPECT_EQ(f.Snapshot(), added);
  EXPECT_EQ(f.LASTNAME.str(), "Müller-Lüdensch");
  EXPECT_EQ(f.LAST7.str(), "Müller-");
  EXPECT_EQ(f.NOTE.str(), "first line second li");
  EXPECT_EQ(f.Records(), 1);
}

TEST_P(RecordTest, AUniqueKeyRefusesADuplicateOnAddAndPut) {
  MakePeople({"ann", "bob"});
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  f.Clear();
  f.LASTNAME = "carl";
  f.NUMBER = 2;
  Image buffer = f.Snapshot();
  f.Add();
  EXPECT_EQ(e.ErrorCode(), kDuplicateKey);
  EXPECT_EQ(e.Error(), "CREATES DUPLICATE KEY");
  EXPECT_EQ(f.Snapshot(), buffer);
  EXPECT_EQ(f.Records(), 2);

  f.Get(1);
  f.NUMBER = 2;
  f.Put();
  EXPECT_EQ(e.ErrorCode(), kDuplicateKey);
  f.Get(1);
  EXPECT_EQ(f.NUMBER.get(), 1);
  f.NUMBER = 3;
  f.Put();
  EXPECT_EQ(e.ErrorCode(), 0);
  f.Clear();
  f.NUMBER = 3;
  f.Get(f.NUMBERKEY);
  EXPECT_EQ(f.LASTNAME.str(), "ann");
}

TEST_P(RecordTest, APassThatMovesRecordsLaterMeetsThemAgain) {
  MakePeople({"a", "b", "c"});
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  // Rename each record it reads to a name after every other: the pass
  // continues from where the record was, so it meets the renamed ones again.
  std::vector<std::string> seen;
  f.Set(f.LASTKEY);
  for (int i = 0; i < 6; ++i) {
    f.Next();
    ASSERT_EQ(e.ErrorCode(), 0);
    seen.push_back(f.LASTNAME.str());
    f.LASTNAME = "z" + f.LASTNAME.str();
    f.Put();
    ASSERT_EQ(e.ErrorCode(), 0);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "za", "zb", "zc"}));
}

TEST_P(RecordTest, APassRewritingOneFieldReadsEachRecordOnceAndKeepsTheRest) {
  // Enough records for the rows read ahead to span several writes.
  std::vector<std::string> names;
  for (int i = 0; i < 700; ++i) names.push_back("n" + std::to_string(1000 + (i * 7919) % 700));
  MakePeople(names);
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  f.Stream();
  f.Set();
  std::set<int32_t> seen;
  for (;;) {
    f.Next();
    if (e.ErrorCode() == kRecordNotAvailable) break;
    ASSERT_EQ(e.ErrorCode(), 0);
    EXPECT_TRUE(seen.insert(f.NUMBER.get()).second) << "read twice: " << f.NUMBER.get();
    if (f.NUMBER.get() % 3 == 0) {
      f.CITY = "Denver";
      f.NOTE = "moved";
      f.Put();
      ASSERT_EQ(e.ErrorCode(), 0);
    }
  }
  f.Flush();
  ASSERT_EQ(e.ErrorCode(), 0);
  EXPECT_EQ(seen.size(), names.size());
  // Every field as it should be, read back by number, and the city key in
  // step with the records.
  for (int32_t n = 1; n <= 700; ++n) {
    f.NUMBER = n;
    f.Get(f.NUMBERKEY);
    ASSERT_EQ(e.ErrorCode(), 0);
    EXPECT_EQ(f.LASTNAME.str(), names[static_cast<size_t>(n - 1)]);
    EXPECT_EQ(f.CITY.str(), n % 3 == 0 ? "Denver" : "Boston");
    EXPECT_EQ(TrimRight(f.NOTE.str()), n % 3 == 0 ? "moved" : "");
  }
  f.Clear();
  f.CITY = "Denver";
  f.SetByValue(f.CITYKEY);
  int denver = 0;
  for (f.Next(); e.ErrorCode() == 0 && f.CITY.str() == "Denver"; f.Next()) ++denver;
  EXPECT_EQ(denver, 700 / 3);
}

TEST_P(RecordTest, ASharedStationsPutWritesTheWholeRecordItHolds) {
  MakePeople({"a"});
  Engine one(store()), two(store());
  PeopleFile a(one), b(two);
  a.Share();
  b.Share();
  a.Set();
  a.Next();
  b.Set();
  b.Next();
  b.CITY = "Chicago";
  b.Put();
  ASSERT_EQ(two.ErrorCode(), 0);
  // Station one changes the name of the record as it read it: the record
  // on file is then that whole record, its city included.
  a.LASTNAME = "alpha";
  a.Put();
  ASSERT_EQ(one.ErrorCode(), 0);
  b.Get(b.Pointer());
  EXPECT_EQ(b.LASTNAME.str(), "alpha");
  EXPECT_EQ(b.CITY.str(), "Boston");
}

TEST_P(RecordTest, AWalkThatDeletesAsItGoesReadsEveryRecord) {
  MakePeople({"a", "b", "c", "d", "e"});
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  std::vector<std::string> seen;
  f.Set(f.LASTKEY);
  while (!f.Eof()) {
    f.Next();
    ASSERT_EQ(e.ErrorCode(), 0);
    seen.push_back(f.LASTNAME.str());
    f.Delete();
    ASSERT_EQ(e.ErrorCode(), 0);
    EXPECT_EQ(f.Pointer(), 0);
  }
  for (const char* name : {"x", "y"}) {
    f.Clear();
    f.LASTNAME = name;
    f.NUMBER = name[0];
    f.Add();
  }
  f.Set(f.LASTKEY);
  while (!f.Bof()) {
    f.Previous();
    ASSERT_EQ(e.ErrorCode(), 0);
    seen.push_back(f.LASTNAME.str());
    f.Delete();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d", "e", "y", "x"}));
  EXPECT_EQ(f.Records(), 0);
}


// A walk over a key range reads the range's records whatever an earlier
// read left in the other key fields, stops at the first record past it or
// at the end of the file, and keeps its place while it deletes.
TEST_P(RecordTest, AWalkReadsExactlyTheRecordsOfAKeyRange) {
  Engine e(store());
  PeopleFile f(e);
  f.Create();
  f.Open();
  int n = 0;
  for (const auto& [name, city] : std::vector<std::pair<std::string, std::string>>{
           {"a", "Boston"}, {"b", "boston"}, {"c", "Bostonia"}, {"d", "Albany"}, {"e", "Chicago"}}) {
    f.Clear();
    f.LASTNAME = name;
    f.CITY = city;
    f.NUMBER = ++n;
    f.Add();
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  }
  auto walk = [&](const KeyRange& range) {
    std::string names;
    for (Walk w(range); w.Next();) names += f.LASTNAME.str();
    EXPECT_EQ(e.ErrorCode(), 0) << e.Error();
    return names;
  };
  struct Case {
    const char* what;
    std::function<KeyRange()> range;
    std::string names;
  };
  const Case cases[] = {
      {"a string in any case, other fields left high",
       [&] {
         f.Clear(1);
         return KeyRange(f.CITYKEY, U"BOSTON");
       },
       "ab"},
      {"the buffer's own value, the last in the key", [&] {
         f.Clear(1);
         f.CITY = "chicago";
         return KeyRange(f.CITYKEY);
       },
       "e"},
      {"a LONG from low to high", [&] { return KeyRange(f.NUMBERKEY, 2, 4); }, "bcd"},
      {"a value no record holds", [&] { return KeyRange(f.CITYKEY, U"Denver"); }, ""},
      {"no range at all", [] { return KeyRange(); }, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(walk(c.range()), c.names) << c.what;

  const KeyRange boston(f.CITYKEY, U"Boston");
  boston.SetToEnd();
  f.Previous();
  EXPECT_EQ(f.LASTNAME.str(), "b");
  EXPECT_EQ(boston.Side(), 0);
  f.Skip(-1);
  f.Previous();
  EXPECT_EQ(f.LASTNAME.str(), "d");
  EXPECT_EQ(boston.Side(), -1);

  for (Walk w(boston); w.Next();) {
    f.Delete();
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  }
  EXPECT_EQ(Scan(f, f.LASTKEY), (std::vector<std::string>{"c/3", "d/4", "e/5"}));
}

TEST_P(RecordTest, EmptyRemovesEveryRecordAndRestoreRefusesAForeignImage) {
  MakePeople({"a", "b"});
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  f.Empty();
  EXPECT_EQ(e.ErrorCode(), 0);
  EXPECT_EQ(f.Records(), 0);
  f.Set(f.LASTKEY);
  EXPECT_TRUE(f.Eof());

  Image good = f.Snapshot();
  Image bad = good;
  bad.chars.pop_back();
  f.LASTNAME = "kept";
  f.Restore(bad);
  EXPECT_EQ(e.ErrorCode(), kFieldMismatch);
  EXPECT_EQ(f.LASTNAME.str(), "kept");
  f.Restore(good);
  EXPECT_EQ(e.ErrorCode(), 0);
  EXPECT_TRUE(f.LASTNAME.blank());
}

// ------------------------------------------------------------ stations

TEST_P(RecordTest, OpenExcludesEveryOtherStationAndShareLetsSeveralIn) {
  MakePeople({"a"});
  Engine one(store()), two(store()), three(store());
  PeopleFile a(one), b(two), c(three);
  a.Open();
  ASSERT_EQ(one.ErrorCode(), 0);
  b.Share();
  EXPECT_EQ(two.ErrorCode(), kFileLocked);
  EXPECT_EQ(two.Error(), "FILE LOCKED BY ANOTHER STATION");
  b.Open();
  EXPECT_EQ(two.ErrorCode(), kFileLocked);
  a.Close();
  b.Share();
  EXPECT_EQ(two.ErrorCode(), 0);
  c.Share();
  EXPECT_EQ(three.ErrorCode(), 0);
  a.Open();
  EXPECT_EQ(one.ErrorCode(), kFileLocked);
}

TEST_P(RecordTest, ASteadyReadHoldsUpNoWriterAndSeesItsWritesOnceItEnds) {
  MakePeople({"a", "c", "e"});
  Engine one(store()), two(store());
  PeopleFile a(one), b(two);
  a.Share();
  b.Share();
  a.Cache(a.LASTKEY);
  a.BeginSteadyRead();
  ASSERT_EQ(one.ErrorCode(), 0) << one.Error();
  a.Set(a.LASTKEY);
  a.Next();
  EXPECT_EQ(a.LASTNAME.str(), "a");
  // Another station writes while the read goes on, at once.
  b.Clear();
  b.LASTNAME = "b";
  b.NUMBER = 9;
  b.Add();
  ASSERT_EQ(two.ErrorCode(), 0) << two.Error();
  std::vector<std::string> rest;
  for (a.Next(); one.ErrorCode() == 0; a.Next()) rest.push_back(a.LASTNAME.str());
  one.ClearError();
  if (GetParam() == brinmore::testing::Backend::kSqlite) {
    EXPECT_EQ(rest, (std::vector<std::string>{"c", "e"}));  // the file as the read began
  }
  a.EndSteadyRead();
  EXPECT_EQ(Scan(a, a.LASTKEY), (std::vector<std::string>{"a/1", "b/9", "c/2", "e/3"}));
  // A write of the reading station itself ends its steady read first.
  a.BeginSteadyRead();
  a.Set(a.LASTKEY);
  a.Next();
  a.CITY = "Denver";
  a.Put();
  EXPECT_EQ(one.ErrorCode(), 0) << one.Error();
  b.Set(b.LASTKEY);
  b.Next();
  EXPECT_EQ(b.CITY.str(), "Denver");
}

TEST_P(RecordTest, AFileClosedByOneStationIsFreeForTheNextAtOnce) {
  // A set-up, a check or a station that ends closes the files, and the next
  // station opens them right after: the close must have let go by then.
  MakePeople({"a"});
  Engine one(store()), two(store());
  PeopleFile a(one), b(two);
  for (int round = 0; round < 60; ++round) {
    a.Open();
    ASSERT_EQ(one.ErrorCode(), 0) << "round " << round;
    a.Close();
    b.Share();
    ASSERT_EQ(two.ErrorCode(), 0) << "round " << round;
    b.Close();
  }
}

TEST_P(RecordTest, ACursorSeesAnotherStationsWritesBetweenReads) {
  MakePeople({"a", "c", "e"});
  Engine one(store()), two(store());
  PeopleFile a(one), b(two);
  a.Share();
  b.Share();
  a.Set(a.LASTKEY);
  a.Next();
  EXPECT_EQ(a.LASTNAME.str(), "a");
  b.Clear();
  b.LASTNAME = "b";
  b.NUMBER = 10;
  b.Add();
  ASSERT_EQ(two.ErrorCode(), 0);
  b.Get(3);
  b.Delete();
  a.Next();
  EXPECT_EQ(a.LASTNAME.str(), "b");
  a.Next();
  EXPECT_EQ(a.LASTNAME.str(), "c");
  EXPECT_TRUE(a.Eof());
  EXPECT_EQ(a.Records(), 3);
}

// Every record from the cursor on, as "NAME/CITY".
std::vector<std::string> Rest(PeopleFile& f) {
  std::vector<std::string> out;
  while (!f.Eof()) {
    f.Next();
    if (f.engine().ErrorCode() != 0) break;
    out.push_back(f.LASTNAME.str() + "/" + f.CITY.str());
  }
  return out;
}

// A sharing station that read a page ahead serves its next rows as another
// station left them, whatever that station's write did to the page.
TEST_P(RecordTest, RowsReadAheadGiveWayToAnotherStationsWrite) {
  struct Case {
    const char* what;
    std::function<void(PeopleFile&)> write;
    std::vector<std::string> rest;
  };
  const std::vector<Case> cases = {
      {"a change in place",
       [](PeopleFile& f) { f.Hold(); f.Get(4); f.CITY = "Paris"; f.Put(); },
       {"c/Boston", "d/Paris", "e/Boston", "f/Boston"}},
      {"a key moved behind the cursor",
       [](PeopleFile& f) { f.Hold(); f.Get(5); f.LASTNAME = "aa"; f.Put(); },
       {"c/Boston", "d/Boston", "f/Boston"}},
      {"a delete", [](PeopleFile& f) { f.Hold(); f.Get(3); f.Delete(); }, {"d/Boston", "e/Boston", "f/Boston"}},
      {"an add",
       [](PeopleFile& f) { f.Clear(); f.LASTNAME = "cc"; f.NUMBER = 7; f.CITY = "Rome"; f.Add(); },
       {"c/Boston", "cc/Rome", "d/Boston", "e/Boston", "f/Boston"}},
      {"a stream pass",
       [](PeopleFile& f) {
         f.Stream();
         f.Clear(); f.LASTNAME = "ca"; f.NUMBER = 8; f.Add();
         f.Clear(); f.LASTNAME = "cb"; f.NUMBER = 9; f.Add();
         f.Flush();
       },
       {"c/Boston", "ca/", "cb/", "d/Boston", "e/Boston", "f/Boston"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      Engine e(store());
      PeopleFile(e).Remove();
    }
    MakePeople({"a", "b", "c", "d", "e", "f"});
    Engine one(store()), two(store());
    PeopleFile writer(one), reader(two);
    writer.Share();
    reader.Share();
    reader.Set(reader.LASTKEY);
    reader.Next();
    reader.Next();
    ASSERT_EQ(reader.LASTNAME.str(), "b");
    c.write(writer);
    ASSERT_EQ(one.ErrorCode(), 0) << one.Error();
    EXPECT_TRUE(reader.AwaitOtherStationsWrite(std::chrono::seconds(10)));
    EXPECT_EQ(Rest(reader), c.rest);
  }
}

TEST_P(RecordTest, HoldLocksARecordAgainstAnotherStationsHoldOnly) {
  MakePeople({"a", "b"});
  Engine one(store()), two(store());
  PeopleFile a(one), b(two);
  a.Share();
  b.Share();
  two.SetLockRetries(3);
  a.Hold();
  a.Get(1);
  ASSERT_EQ(one.ErrorCode(), 0);
  b.Get(1);  // a plain read never waits
  EXPECT_EQ(two.ErrorCode(), 0);
  b.Get(2);
  b.Hold();
  auto start = std::chrono::steady_clock::now();
  b.Get(1);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(two.ErrorCode(), kRecordHeld);
  EXPECT_EQ(b.LASTNAME.str(), "b");  // buffer unchanged
  EXPECT_GE(waited, 1.0);
  EXPECT_LE(waited, 2.5);
  // Another record is free, and PUT gives the held one up.
  b.Hold();
  b.Set(b.LASTKEY);
  b.Next();
  EXPECT_EQ(two.ErrorCode(), kRecordHeld);
  b.Get(2);
  b.Hold();
  b.Get(2);
  EXPECT_EQ(two.ErrorCode(), 0);
  a.Put();
  ASSERT_EQ(one.ErrorCode(), 0);
  b.Hold();
  b.Get(1);
  EXPECT_EQ(two.ErrorCode(), 0);
  EXPECT_EQ(b.Pointer(), 1);
}

// A second process holds record 1 until told to let go.
TEST_P(RecordTest, HoldContendsAcrossProcesses) {
  MakePeople({"a", "b"});
  int held[2], go[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(held[0]);
    close(go[1]);
    Engine e(store());
    PeopleFile f(e);
    f.Share();
    f.Hold();
    f.Get(1);
    char c = e.ErrorCode() == 0 ? 'h' : 'x';
    if (write(held[1], &c, 1) != 1) _exit(2);
    if (read(go[0], &c, 1) != 1) _exit(2);
    f.Release();
    c = 'r';
    if (write(held[1], &c, 1) != 1) _exit(2);
    if (read(go[0], &c, 1) < 0) _exit(2);
    _exit(0);
  }
  close(held[1]);
  close(go[0]);
  char c = 0;
  ASSERT_EQ(read(held[0], &c, 1), 1);
  ASSERT_EQ(c, 'h');
  Engine e(store());
  PeopleFile f(e);
  f.Share();
  f.Hold();
  auto start = std::chrono::steady_clock::now();
  f.Get(1);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(e.ErrorCode(), kRecordHeld);
  EXPECT_GE(waited, 1.0);
  EXPECT_LE(waited, 2.5);
  f.Get(1);
  EXPECT_EQ(e.ErrorCode(), 0);
  c = 'g';
  ASSERT_EQ(write(go[1], &c, 1), 1);
  ASSERT_EQ(read(held[0], &c, 1), 1);
  EXPECT_EQ(c, 'r');
  f.Hold();
  f.Get(1);
  EXPECT_EQ(e.ErrorCode(), 0);
  close(go[1]);
  close(held[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A station that dies holding a record holds it no longer: its locks end
// with it, and another station's held read gets the record within its wait.
TEST_P(RecordTest, AHoldEndsWithTheStationThatDied) {
  MakePeople({"a"});
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(held[0]);
    Engine e(store());
    PeopleFile f(e);
    f.Share();
    f.Hold();
    f.Get(1);
    char c = e.ErrorCode() == 0 ? 'h' : 'x';
    if (write(held[1], &c, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(held[1]);
  char c = 0;
  ASSERT_EQ(read(held[0], &c, 1), 1);
  ASSERT_EQ(c, 'h');
  Engine e(store());
  PeopleFile f(e);
  f.Share();
  std::thread killer([child] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child, SIGKILL);
  });
  f.Hold();
  f.Get(1);
  killer.join();
  waitpid(child, nullptr, 0);
  close(held[0]);
  EXPECT_EQ(e.ErrorCode(), 0) << e.Error();
  f.LASTNAME = "changed";
  f.Put();
  EXPECT_EQ(e.ErrorCode(), 0) << e.Error();
}

// ------------------------------------------------------------ passes

TEST_P(RecordTest, AProcessKilledInAStreamPassLeavesTheRecordsFromBefore) {
  MakePeople({"a", "b", "c"});
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    Engine e(store());
    PeopleFile f(e);
    f.Open();
    f.Stream();
    f.Get(2);
    f.Delete();
    f.Get(1);
    f.LASTNAME = "changed";
    f.Put();
    for (int i = 0; i < 5000; ++i) {
      f.Clear();
      f.LASTNAME = "new";
      f.NUMBER = 100 + i;
      f.Add();
    }
    char c = e.ErrorCode() == 0 ? 'r' : 'x';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'r');
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);

  Engine e(store());
  PeopleFile f(e);
  f.Open();
  ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  EXPECT_EQ(f.Records(), 3);
  EXPECT_EQ(Scan(f, f.LASTKEY), (std::vector<std::string>{"a/1", "b/2", "c/3"}));
}

// A PUT in a pass that leaves the record as it was read writes nothing:
// the log the pass leaves holds no page of the records or their keys, while
// a pass that changes a key of every record writes them all.
TEST_F(SqliteRecordTest, APutInAPassThatChangesNothingWritesNothing) {
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) names.push_back("q" + std::to_string(10000 + i));
  MakePeople(names);
  const fs::path wal = People().string() + "-wal";
  Engine e(dir_);
  PeopleFile f(e);
  f.Open();
  auto log_bytes = [&wal] {
    std::error_code ec;
    return fs::exists(wal) ? fs::file_size(wal, ec) : 0;
  };
  struct Case {
    const char* what;
    const char* city;  // nullptr: as read
    bool writes;
  };
  for (const Case& c : {Case{"unchanged", nullptr, false}, Case{"every city changed", "Salem", true}}) {
    const auto before = log_bytes();
    f.Stream();
    for (int64_t n = 1; n <= 2000; ++n) {
      f.Get(n);
      if (c.city != nullptr) f.CITY = c.city;
      f.Put();
    }
    f.Flush();
    ASSERT_EQ(e.ErrorCode(), 0) << c.what << ": " << e.Error();
    const auto grew = log_bytes() - before;
    if (c.writes) {
      EXPECT_GT(grew, 40u * 4096) << c.what;
    } else {
      EXPECT_LT(grew, 8u * 4096) << c.what;  // the pass's own mark, no record
    }
  }
  EXPECT_EQ(Scan(f, f.CITYKEY).size(), 2000u);
  f.Get(1234);
  EXPECT_EQ(f.CITY.str(), "Salem");
  EXPECT_EQ(f.LASTNAME.str(), "q11233");
}

// A process killed in the middle of a stream pass over a file of some size:
// the records from before it, whole, by every key, whether the pass's pages
// were all still in memory or had spilled into the log beyond a small pass
// cache; killed right after FLUSH, the pass's records, whole.
TEST_F(SqliteRecordTest, AProcessKilledInAPassSpilledIntoTheLogLeavesTheRecordsFromBefore) {
  struct Case {
    const char* what;
    int cache_kib;  // 0: the engine's own
    int adds;
    bool flushed;
  };
  const std::vector<Case> cases = {
      {"in memory", 0, 5000, false},
      {"spilled beyond a 256 KB cache", 256, 20000, false},
      {"spilled, then flushed", 256, 20000, true},
  };
  constexpr int kBefore = 2000;
  std::vector<std::string> names;
  for (int i = 0; i < kBefore; ++i) names.push_back("p" + std::to_string(10000 + i * 7 % kBefore));
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    MakePeople(names);
    const fs::path wal = People().string() + "-wal";
    Engine before_engine(dir_);
    PeopleFile before(before_engine);
    before.Open();
    const std::vector<std::string> by_name = Scan(before, before.LASTKEY);
    const std::vector<std::string> by_city = Scan(before, before.CITYKEY);
    before.Close();
    ASSERT_EQ(by_name.size(), static_cast<std::size_t>(kBefore)) << c.what;

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      Engine e(dir_);
      if (c.cache_kib > 0) e.SetPassCacheKiB(c.cache_kib);
      PeopleFile f(e);
      f.Open();
      f.Stream();
      std::error_code ec;
      const auto log_at_start = fs::exists(wal) ? fs::file_size(wal, ec) : 0;
      for (int64_t n = 1; n <= kBefore; n += 3) {  // every third record moves to another city
        f.Get(n);
        f.CITY = "Salem";
        f.Put();
      }
      f.Get(2);
      f.Delete();
      for (int i = 0; i < c.adds; ++i) {
        f.Clear();
        f.LASTNAME = "new" + std::to_string(i);
        f.NUMBER = 100000 + i;
        f.CITY = "Lowell";
        f.Add();
      }
      // Whether the pass has written pages into the log yet: only beyond
      // its cache, and then several times that cache.
      const auto log_grew = (fs::exists(wal) ? fs::file_size(wal, ec) : 0) - log_at_start;
      const bool spilled = log_grew > 4u * 256 * 1024;
      char r = e.ErrorCode() != 0 ? 'x' : spilled ? 's' : log_grew == 0 ? 'm' : '?';
      if (c.flushed) f.Flush();
      if (e.ErrorCode() != 0) r = 'x';
      if (write(ready[1], &r, 1) != 1) _exit(2);
      for (;;) pause();
    }
    close(ready[1]);
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1) << c.what;
    EXPECT_EQ(r, c.cache_kib > 0 ? 's' : 'm') << c.what;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);

    Engine e(dir_);
    PeopleFile f(e);
    f.Open();
    ASSERT_EQ(e.ErrorCode(), 0) << c.what << ": " << e.Error();
    if (!c.flushed) {
      EXPECT_EQ(f.Records(), kBefore) << c.what;
      EXPECT_EQ(Scan(f, f.LASTKEY), by_name) << c.what;
      EXPECT_EQ(Scan(f, f.CITYKEY), by_city) << c.what;
      f.Get(2);
      EXPECT_EQ(e.ErrorCode(), 0) << c.what;
      EXPECT_EQ(f.CITY.str(), "Boston") << c.what;
    } else {
      EXPECT_EQ(f.Records(), kBefore - 1 + c.adds) << c.what;
      f.Get(2);
      EXPECT_NE(e.ErrorCode(), 0) << c.what;
      f.Get(4);
      EXPECT_EQ(f.CITY.str(), "Salem") << c.what;
      EXPECT_EQ(Scan(f, f.CITYKEY).size(), static_cast<std::size_t>(kBefore - 1 + c.adds)) << c.what;
    }
    f.Close();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(People().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok") << c.what;
    sqlite3_finalize(check);
    sqlite3_close(db);
  }
}

TEST_P(RecordTest, AStreamPassIsWrittenOutByFlushAndAWriteWaitsForIt) {
  MakePeople({"a"});
  Engine one(store()), two(store());
  PeopleFile a(one), b(two);
  a.Share();
  b.Share();
  a.Stream();
  for (int i = 0; i < 100; ++i) {
    a.Clear();
    a.LASTNAME = "pass";
    a.NUMBER = 10 + i;
    a.Add();
  }
  ASSERT_EQ(one.ErrorCode(), 0);
  EXPECT_EQ(a.Records(), 101);
  EXPECT_EQ(b.Records(), 1);  // nothing of the pass shows before FLUSH

  std::atomic<bool> flushed{false};
  bool added_after_flush = false;
  int code = -1;
  std::thread writer([&] {
    b.Clear();
    b.LASTNAME = "other";
    b.NUMBER = 5;
    b.Add();
    code = two.ErrorCode();
    added_after_flush = flushed.load();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  flushed = true;
  a.Flush();
  writer.join();
  EXPECT_EQ(one.ErrorCode(), 0);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(added_after_flush);
  EXPECT_EQ(b.Records(), 102);
}

// ------------------------------------------------------------ keys to rebuild

TEST_F(SqliteRecordTest, KeysOutOfStepAreReportedAtOpenAndBuildRepairsThem) {
  struct Case {
    const char* what;
    const char* sql;
  };
  const std::vector<Case> cases = {
      {"index dropped", "DROP INDEX key_LASTKEY"},
      {"index dropped and a record written", "DROP INDEX key_LASTKEY; UPDATE PEOPLE SET LAST7 = 'zed' WHERE rowid = 1"},
      {"log of outside changes dropped", "DROP TABLE brinmore_touched"},
      {"file from before the log",
       "DROP TRIGGER PEOPLE_added; DROP TRIGGER PEOPLE_removed; DROP TRIGGER PEOPLE_changed;"
       "DROP TABLE brinmore_touched; ALTER TABLE brinmore_state DROP COLUMN own_write;"
       "CREATE TRIGGER PEOPLE_changed AFTER UPDATE ON PEOPLE BEGIN UPDATE brinmore_state SET dirty = 1; END;"
       "UPDATE PEOPLE SET LAST7 = 'zed' WHERE rowid = 1"},
      {"trigger dropped", "DROP TRIGGER PEOPLE_changed"},
      {"index changed", "DROP INDEX key_CITYKEY; CREATE INDEX key_CITYKEY ON PEOPLE(CITY)"},
  };
  for (const Case& c : cases) {
    fs::remove(People());
    MakePeople({"amy", "bea"});
    Sql(People(), c.sql);
    Engine e(store());
    PeopleFile f(e);
    f.Open();
    EXPECT_EQ(e.ErrorCode(), kKeysMustBeRebuilt) << c.what;
    EXPECT_EQ(e.Error(), "KEY FILE MUST BE REBUILT");
    ASSERT_TRUE(f.is_open()) << c.what;
    f.Build();
    EXPECT_EQ(e.ErrorCode(), 0) << c.what << ": " << e.Error();
    f.Close();
    f.Open();
    EXPECT_EQ(e.ErrorCode(), 0) << c.what;
    std::vector<std::string> names;
    for (const std::string& r : Scan(f, f.LASTKEY)) names.push_back(r.substr(0, r.find('/')));
    std::vector<std::string> cities;
    f.Set(f.CITYKEY);
    while (!f.Eof()) {
      f.Next();
      cities.push_back(f.CITY.str());
    }
    EXPECT_EQ(static_cast<int64_t>(names.size()), f.Records()) << c.what;
    EXPECT_EQ(cities.size(), names.size()) << c.what;
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& x, const std::string& y) {
      return Upper(x) < Upper(y);
    })) << c.what;
  }
  // The outside write is found by its new value once the keys are rebuilt.
  fs::remove(People());
  MakePeople({"amy", "bea"});
  Sql(People(), "DROP INDEX key_CITYKEY; UPDATE PEOPLE SET LAST7 = 'zed' WHERE rowid = 1");
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  f.Build();
  f.Clear();
  f.LAST7 = "ZED";
  f.Get(f.LASTKEY);
  EXPECT_EQ(e.ErrorCode(), 0);
  EXPECT_EQ(f.Pointer(), 1);
}

// Records whose stored key columns differ from what their fields give, and
// what is left in the log of outside changes.
std::pair<int, int> KeysOutOfStepAndLogged(const fs::path& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  int counts[2] = {-1, -1};
  const char* sql[2] = {
      "SELECT count(*) FROM PEOPLE WHERE _LAST7 IS NOT upper(substr(LAST7 || '       ', 1, 7))"
      " OR _CITY IS NOT upper(substr(CITY || '          ', 1, 10))",
      "SELECT count(*) + (SELECT dirty FROM brinmore_state) FROM brinmore_touched"};
  for (int i = 0; i < 2; ++i) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql[i], -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      counts[i] = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return {counts[0], counts[1]};
}

// A few records written by someone else are re-keyed by the next open, which
// then succeeds: the start-up costs those records, not a rebuild of the file.
TEST_F(SqliteRecordTest, RecordsWrittenFromOutsideAreReKeyedAtTheNextOpen) {
  struct Case {
    const char* what;
    const char* sql;
    std::vector<std::string> by_last;  // the LASTKEY order afterwards
  };
  const std::vector<Case> cases = {
      {"three changed", "UPDATE PEOPLE SET LAST7 = 'zed' WHERE rowid IN (1, 3); UPDATE PEOPLE SET CITY = 'Akron' WHERE rowid = 2",
       {"bea/2", "dot/4", "zed/1", "zed/3"}},
      {"one added", "INSERT INTO PEOPLE (LAST7, NUMBER, CITY) VALUES ('Al', 9, 'Akron')",
       {"Al/9", "amy/1", "bea/2", "cy/3", "dot/4"}},
      {"a key column garbled", "UPDATE PEOPLE SET _LAST7 = 'AAAAAAA' WHERE rowid = 4",
       {"amy/1", "bea/2", "cy/3", "dot/4"}},
      {"one deleted, one changed", "DELETE FROM PEOPLE WHERE rowid = 1; UPDATE PEOPLE SET LAST7 = 'al' WHERE rowid = 4",
       {"al/4", "bea/2", "cy/3"}},
  };
  for (const Case& c : cases) {
    fs::remove(People());
    MakePeople({"amy", "bea", "cy", "dot"});
    Sql(People(), c.sql);
    Engine e(store());
    PeopleFile f(e);
    f.Open();
    ASSERT_EQ(e.ErrorCode(), 0) << c.what << ": " << e.Error();
    EXPECT_EQ(Scan(f, f.LASTKEY), c.by_last) << c.what;
    EXPECT_EQ(f.Records(), static_cast<int64_t>(c.by_last.size())) << c.what;
    f.Close();
    EXPECT_EQ(KeysOutOfStepAndLogged(People()), std::make_pair(0, 0)) << c.what;
  }
}

// An outside UPDATE of every record: the open re-keys the whole file in one
// statement inside its transaction, whose journal is far beyond what SQLite
// keeps in memory.
TEST_F(SqliteRecordTest, ABulkOutsideUpdateIsReKeyedWhole) {
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) names.push_back("n" + std::to_string(100000 + i));
  MakePeople(names);
  Sql(People(), "UPDATE PEOPLE SET LAST7 = 'x' || (99999 - NUMBER)");
  EXPECT_EQ(KeysOutOfStepAndLogged(People()), std::make_pair(20000, 20001));
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  const std::vector<std::string> by_last = Scan(f, f.LASTKEY);
  ASSERT_EQ(by_last.size(), 20000u);
  EXPECT_EQ(by_last.front(), "x79999/20000");
  EXPECT_EQ(by_last.back(), "x99998/1");
  f.Close();
  EXPECT_EQ(KeysOutOfStepAndLogged(People()), std::make_pair(0, 0));
}

// An outside write made while the program has the file open is not lost when
// the program writes next: its record is still re-keyed at the next open.
TEST_F(SqliteRecordTest, AnOutsideWriteSurvivesTheProgramsOwnWritesUntilTheNextOpen) {
  MakePeople({"amy", "bea", "cy"});
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  ASSERT_EQ(e.ErrorCode(), 0);
  Sql(People(), "UPDATE PEOPLE SET LAST7 = 'ann' WHERE rowid = 3");
  f.Get(1);
  f.CITY = "Akron";
  f.Put();
  f.Stream();
  f.Get(2);
  f.CITY = "Akron";
  f.Put();
  f.Flush();
  ASSERT_EQ(e.ErrorCode(), 0);
  f.Close();
  EXPECT_EQ(KeysOutOfStepAndLogged(People()), std::make_pair(1, 2));  // record 3 and the flag
  f.Open();
  ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  EXPECT_EQ(Scan(f, f.LASTKEY), (std::vector<std::string>{"amy/1", "ann/3", "bea/2"}));
  f.Close();
  EXPECT_EQ(KeysOutOfStepAndLogged(People()), std::make_pair(0, 0));
}

TEST_F(SqliteRecordTest, BuildRefusesRecordsThatBreakAUniqueKey) {
  MakePeople({"amy", "bea"});
  Sql(People(), "DROP INDEX key_NUMBERKEY; UPDATE PEOPLE SET NUMBER = 1");
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  EXPECT_EQ(e.ErrorCode(), kKeysMustBeRebuilt);
  f.Build();
  EXPECT_EQ(e.ErrorCode(), kDuplicateKey);
  f.Close();
  f.Open();
  EXPECT_EQ(e.ErrorCode(), kKeysMustBeRebuilt);  // nothing half rebuilt
}

// Random bytes over a file with records: a clear code, never a crash.
TEST_F(SqliteRecordTest, ADamagedFileGivesAClearErrorCode) {
  const std::set<int> clear = {kOk, kRecordNotAvailable, kRecordNotFound, kKeysMustBeRebuilt,
                               kFileDamaged, kNotADataFile, kFieldMismatch, kKeyMismatch};
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) names.push_back("name" + std::to_string(i * 7919 % 1000));
  for (unsigned seed = 1; seed <= 12; ++seed) {
    fs::remove(People());
    MakePeople(names);
    std::mt19937 rng(seed);
    {
      std::fstream io(People().string(), std::ios::in | std::ios::out | std::ios::binary);
      auto size = fs::file_size(People());
      // Seed 1 hits the header page, the rest land anywhere.
      std::streamoff at = seed == 1 ? 0 : static_cast<std::streamoff>(rng() % size);
      io.seekp(at);
      for (int i = 0; i < 512; ++i) io.put(static_cast<char>(rng()));
    }
    Engine e(store());
    PeopleFile f(e);
    f.Open();
    EXPECT_TRUE(clear.count(e.ErrorCode())) << seed << ": " << e.ErrorCode() << " " << e.Error();
    if (!f.is_open()) continue;
    for (const Key* key : {&f.LASTKEY, &f.NUMBERKEY, &f.CITYKEY}) {
      f.Set(*key);
      for (int i = 0; i < 1000 && !f.Eof(); ++i) {
        f.Next();
        if (e.ErrorCode() != 0) break;
      }
      EXPECT_TRUE(clear.count(e.ErrorCode())) << seed << ": " << e.ErrorCode() << " " << e.Error();
    }
    f.Get(5);
    EXPECT_TRUE(clear.count(e.ErrorCode())) << seed << ": " << e.ErrorCode();
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, RecordTest,
                         ::testing::Values(brinmore::testing::Backend::kSqlite, brinmore::testing::Backend::kPostgres),
                         brinmore::testing::BackendName);

}  // namespace
}  // namespace brinmore::record

namespace brinmore::record {
namespace {

// A count over a key range: the number of entries a walk from the lower
// bound to the upper one would meet, without moving the cursor.
TEST_P(RecordTest, CountBetweenCountsTheEntriesOfAKeyRange) {
  MakePeople({"Adams", "baker", "Baker", "Clark", "Davis", "Evans"});
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  struct Case {
    const char* from;
    const char* to;
    int64_t count;
  } cases[] = {
      {"A", "Z", 6},
      {"BAKER", "baker", 2},  // folded to upper case, both ends included
      {"B", "CZZ", 3},
      {"Davis", "Davis", 1},
      {"F", "Z", 0},
      {"Z", "A", 0},  // the wrong way round
  };
  f.Set(f.LASTKEY);
  f.Next();
  const int64_t at = f.Pointer();
  for (const Case& c : cases) {
    f.Clear(-1);
    f.LASTNAME = c.from;
    const Image from = f.Snapshot();
    f.Clear(1);
    f.LASTNAME = c.to;
    EXPECT_EQ(f.CountBetween(f.LASTKEY, from), c.count) << c.from << " .. " << c.to;
    EXPECT_EQ(e.ErrorCode(), 0);
  }
  // The two-component key: the city, then the name.
  f.Clear(-1);
  f.CITY = "Boston";
  const Image boston = f.Snapshot();
  f.Clear(1);
  f.CITY = "Boston";
  EXPECT_EQ(f.CountBetween(f.CITYKEY, boston), 6);
  // The cursor stayed where it was: the next entry is the second.
  f.Next();
  EXPECT_NE(f.Pointer(), at);
  EXPECT_EQ(f.LASTNAME.str(), "baker");
}

// A server that cannot be reached: the engine's code says so, the server's
// own reason is kept for the station to show, and a password given in the
// connection string appears in neither.
TEST(DatabaseStore, AServerThatCannotBeReachedIsConnectionLostWithTheServersReason) {
  brinmore::testing::TempDir dir;
  Engine e(Store{dir.path(), "host=" + dir.path().string() + " port=1 dbname=nothing user=nobody password=s3cret", {}});
  PeopleFile f(e);
  f.Share();
  EXPECT_EQ(e.ErrorCode(), kConnectionLost);
  EXPECT_EQ(e.Error(), "DATABASE CONNECTION LOST");
  EXPECT_FALSE(e.server_reason().empty());
  EXPECT_EQ(e.server_reason().find("s3cret"), std::string::npos) << e.server_reason();
  EXPECT_FALSE(f.is_open());
  // Nor when the string cannot even be read.
  Engine bad(Store{dir.path(), "postgresql://u:s3cret@h:notaport/db", {}});
  PeopleFile g(bad);
  g.Share();
  EXPECT_EQ(bad.ErrorCode(), kConnectionLost);
  EXPECT_EQ(bad.server_reason().find("s3cret"), std::string::npos) << bad.server_reason();
  EXPECT_EQ(ConnectionStringProblem("postgresql://u:s3cret@h:notaport/db").find("s3cret"), std::string::npos);
  EXPECT_TRUE(ConnectionStringHasPassword("host=/tmp password=s3cret"));
  EXPECT_FALSE(ConnectionStringHasPassword("postgresql:///brinmore?host=/run/postgresql"));
}

// Schema names come from the command line: any text is a name, never SQL.
TEST(DatabaseStore, ASchemaNameIsANameWhateverItHolds) {
  if (brinmore::testing::TestDatabase().empty()) GTEST_SKIP() << brinmore::testing::kNoServer;
  brinmore::testing::TempDir dir;
  for (const std::string schema : {std::string("Odd \"name\"; DROP TABLE x; --"), std::string("o'dd")}) {
    Store store{dir.path(), brinmore::testing::TestDatabase(), schema};
    {
      Engine e(store);
      PeopleFile f(e);
      f.Create();
      ASSERT_EQ(e.ErrorCode(), 0) << schema << ": " << e.Error();
      f.Open();
      f.Clear();
      f.LASTNAME = "it's";
      f.NUMBER = 1;
      f.Add();
      ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
    }
    Engine e(store);
    PeopleFile f(e);
    f.Share();
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
    f.Get(1);
    EXPECT_EQ(f.LASTNAME.str(), "it's");
    std::string quoted = "\"";
    for (char c : schema) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    EXPECT_TRUE(brinmore::testing::RunOnTestDatabase("DROP SCHEMA " + quoted + "\" CASCADE")) << schema;
  }
}

// A mark written in a pass shows to another station with the pass's records,
// not before; "" removes it.
TEST_P(RecordTest, AMarkCommitsWithThePassItIsWrittenIn) {
  MakePeople({"a"});
  Engine one(store()), two(store());
  PeopleFile a(one), b(two);
  a.Share();
  b.Share();
  a.SetMark("step", "1");
  ASSERT_EQ(one.ErrorCode(), 0) << one.Error();
  EXPECT_EQ(b.Mark("step"), "1");
  a.Stream();
  a.SetMark("step", "2");
  a.Clear();
  a.LASTNAME = "b";
  a.NUMBER = 2;
  a.Add();
  EXPECT_EQ(a.Mark("step"), "2");
  EXPECT_EQ(b.Mark("step"), "1");
  a.Flush();
  ASSERT_EQ(one.ErrorCode(), 0) << one.Error();
  EXPECT_EQ(b.Mark("step"), "2");
  EXPECT_EQ(b.Records(), 2);
  a.SetMark("step", "");
  EXPECT_EQ(b.Mark("step"), "");
  EXPECT_EQ(b.Mark("never written"), "");
  EXPECT_EQ(two.ErrorCode(), 0);
}

// What is kept beside a record: read and written by another station, outliving
// its record's DELETE as gone (EMPTY too) until removed, and a record deleted
// by another program is gone as well, counted by CHECK until BUILD marks it.
TEST_P(RecordTest, SideEntriesGoWithTheirRecordsAndOutliveThemAsGone) {
  MakePeople({"a", "b", "c"});
  Engine one(store()), two(store());
  PeopleFile a(one), b(two);
  a.Share();
  b.Share();
  for (int64_t n : {1, 2, 3}) a.SetSide("sync", n, "state " + std::to_string(n));
  a.SetSide("other", 1, std::string("with\0nul", 8));
  ASSERT_EQ(one.ErrorCode(), 0) << one.Error();
  EXPECT_EQ(b.Side("sync", 2), "state 2");
  EXPECT_EQ(b.Side("other", 1), std::string("with\0nul", 8));
  EXPECT_EQ(b.Side("sync", 4), "");
  b.Get(int64_t{2});
  b.Delete();
  ASSERT_EQ(two.ErrorCode(), 0) << two.Error();
  EXPECT_EQ(a.Side("sync", 2), "");
  auto entries = a.SideEntries("sync");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_FALSE(entries[0].gone);
  EXPECT_TRUE(entries[1].gone);
  EXPECT_EQ(entries[1].value, "state 2");
  a.SetSide("sync", 2, "");
  EXPECT_EQ(a.SideEntries("sync").size(), 2u);
  EXPECT_EQ(a.AllSideEntries().size(), 3u);
  // Written in a pass, an entry commits with it.
  a.Stream();
  a.SetSide("sync", 3, "changed");
  EXPECT_EQ(b.Side("sync", 3), "state 3");
  a.Flush();
  EXPECT_EQ(b.Side("sync", 3), "changed");
  a.Empty();
  ASSERT_EQ(one.ErrorCode(), 0) << one.Error();
  for (const auto& e : b.SideEntries("sync")) EXPECT_TRUE(e.gone) << e.record;
  EXPECT_EQ(two.ErrorCode(), 0) << two.Error();
}

TEST_F(SqliteRecordTest, ASideEntryOfARecordDeletedByAnotherProgramIsGoneAndChecked) {
  MakePeople({"a", "b"});
  {
    Engine e(store());
    PeopleFile f(e);
    f.Open();
    f.SetSide("sync", 1, "x");
    f.SetSide("sync", 2, "y");
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  }
  Sql(People(), "DELETE FROM PEOPLE WHERE rowid = 2");
  Engine e(store());
  PeopleFile f(e);
  EXPECT_EQ(f.Check().verdict, CheckReport::Verdict::kKeysDamaged);
  f.Open();
  if (e.ErrorCode() == kKeysMustBeRebuilt) e.ClearError();
  auto entries = f.SideEntries("sync");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[1].gone);
  f.Build();
  ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  f.Close();
  EXPECT_EQ(f.Check().verdict, CheckReport::Verdict::kWell);
}

// Ends the server's side of every connection that last ran a statement on
// the test's schema: what a server restart or a network cut does.
void CutConnections(const Store& store) {
  ASSERT_TRUE(brinmore::testing::RunOnTestDatabase(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'brinmore' AND query LIKE '%\"" +
      store.schema + "\"%'"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// A connection lost while the station runs is made again once, the
// station's holds with it; a pass in progress is lost whole; a second loss
// is the end.
TEST_F(DatabaseRecordTest, ALostConnectionIsMadeAgainOnceAndAPassInProgressIsRolledBack) {
  MakePeople({"a", "b"});
  Engine one(store()), two(store());
  PeopleFile a(one), b(two);
  a.Share();
  b.Share();
  two.SetLockRetries(1);
  a.Hold();
  a.Get(1);
  ASSERT_EQ(one.ErrorCode(), 0);
  CutConnections(store());
  a.Get(2);
  EXPECT_EQ(one.ErrorCode(), 0) << one.Error();
  EXPECT_EQ(a.LASTNAME.str(), "b");
  b.Hold();
  b.Get(1);  // A's hold came back with its connection
  EXPECT_EQ(two.ErrorCode(), kRecordHeld) << two.Error();

  a.Release();
  a.Stream();
  a.Clear();
  a.LASTNAME = "c";
  a.NUMBER = 3;
  a.Add();
  ASSERT_EQ(one.ErrorCode(), 0);
  CutConnections(store());
  a.Add();
  EXPECT_EQ(one.ErrorCode(), kConnectionLost);
  EXPECT_EQ(one.Error(), "DATABASE CONNECTION LOST");
  b.Release();
  EXPECT_EQ(b.Records(), 2);
  EXPECT_EQ(Scan(b, b.LASTKEY), (std::vector<std::string>{"a/1", "b/2"}));
}

// A list page costs one request on a sharing station: its rows come in one
// read ahead, and whether another station wrote meanwhile is heard, not
// asked. Another station's write costs the next row one read again.
TEST_F(DatabaseRecordTest, APageOnASharedStationIsOneRequest) {
  std::vector<std::string> names;
  for (int i = 0; i < 120; ++i) names.push_back("n" + std::to_string(1000 + i));
  MakePeople(names);
  Engine one(store()), two(store());
  PeopleFile writer(one), reader(two);
  writer.Share();
  reader.Share();
  // A page as a list moves to it: SET at its first entry, then a row at a
  // time. The first pages prepare their statements.
  auto page = [&](int64_t first) {
    reader.Get(first);
    reader.SetAt(reader.LASTKEY, first);
    for (int row = 0; row < 17; ++row) reader.Next();
    return reader.LASTNAME.str();
  };
  EXPECT_EQ(page(1), "n1016");
  EXPECT_EQ(page(18), "n1033");
  for (int64_t first : {35, 52, 69, 86}) {
    const uint64_t before = two.round_trips();
    page(first);
    // The GET that finds the page's first entry, and the page.
    EXPECT_EQ(two.round_trips() - before, 2u) << first;
    EXPECT_EQ(reader.NUMBER.get(), first + 16);
  }

  // The first time round prepares the read that goes on from a row.
  for (const char* city : {"Rome", "Paris"}) {
    reader.Get(1);
    reader.SetAt(reader.LASTKEY, 1);
    for (int row = 0; row < 5; ++row) reader.Next();
    writer.Hold();
    writer.Get(7);
    writer.CITY = city;
    writer.Put();
    ASSERT_EQ(one.ErrorCode(), 0) << one.Error();
    ASSERT_TRUE(reader.AwaitOtherStationsWrite(std::chrono::seconds(10)));
    const uint64_t before = two.round_trips();
    reader.Next();
    reader.Next();
    EXPECT_EQ(reader.CITY.str(), city);
    for (int row = 0; row < 10; ++row) reader.Next();
    EXPECT_EQ(reader.NUMBER.get(), 17);
    if (std::string(city) == "Paris") EXPECT_EQ(two.round_trips() - before, 1u);
  }
}

// A station that lost its connection listens again on the new one.
TEST_F(DatabaseRecordTest, AfterALostConnectionOtherStationsWritesAreStillHeard) {
  MakePeople({"a", "b", "c", "d"});
  Engine one(store()), two(store());
  PeopleFile writer(one), reader(two);
  writer.Share();
  reader.Share();
  reader.Set(reader.LASTKEY);
  reader.Next();
  CutConnections(store());
  writer.Hold();
  writer.Get(2);
  writer.CITY = "Paris";
  writer.Put();
  ASSERT_EQ(one.ErrorCode(), 0) << one.Error();
  EXPECT_TRUE(reader.AwaitOtherStationsWrite(std::chrono::seconds(10)));
  reader.Next();
  EXPECT_EQ(two.ErrorCode(), 0) << two.Error();
  EXPECT_EQ(reader.LASTNAME.str() + "/" + reader.CITY.str(), "b/Paris");
  writer.Hold();
  writer.Get(3);
  writer.CITY = "Rome";
  writer.Put();
  ASSERT_EQ(one.ErrorCode(), 0) << one.Error();
  EXPECT_TRUE(reader.AwaitOtherStationsWrite(std::chrono::seconds(10)));
  EXPECT_EQ(Rest(reader), (std::vector<std::string>{"c/Rome", "d/Boston"}));
}

// Keys changed under the program on the server: an index dropped is found
// at open (46, the file left open for BUILD); key columns that no longer
// match their fields, written where the log of outside writes does not see
// it (a session claiming to be ours), are found by CHECK and put right by
// REPAIR.
TEST_F(DatabaseRecordTest, KeysChangedOnTheServerAreFoundAndRebuilt) {
  MakePeople({"carol", "alice", "bob"});
  const std::string table = "\"" + store().schema + "\".\"PEOPLE\"";
  ASSERT_TRUE(brinmore::testing::RunOnTestDatabase("DROP INDEX \"" + store().schema + "\".\"PEOPLE_key_LASTKEY\""));
  {
    Engine e(store());
    PeopleFile f(e);
    f.Open();
    EXPECT_EQ(e.ErrorCode(), kKeysMustBeRebuilt);
    ASSERT_TRUE(f.is_open());
    f.Build();
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
    f.Close();
    f.Open();
    EXPECT_EQ(e.ErrorCode(), 0) << e.Error();
    EXPECT_EQ(Scan(f, f.LASTKEY), (std::vector<std::string>{"alice/2", "bob/3", "carol/1"}));
  }
  ASSERT_TRUE(brinmore::testing::RunOnTestDatabase("SET brinmore.own_write = on; UPDATE " + table +
                                                   " SET \"_LAST7\" = 'ZZZ' WHERE \"_recno\" = 2"));
  Engine e(store());
  PeopleFile f(e);
  const CheckReport found = f.Check();
  EXPECT_EQ(found.verdict, CheckReport::Verdict::kKeysDamaged) << found.detail;
  EXPECT_EQ(found.records, 3);
  const RepairReport done = f.Repair("stamp");
  EXPECT_TRUE(done.repaired) << done.detail;
  EXPECT_EQ(f.Check().verdict, CheckReport::Verdict::kWell);
  f.Open();
  EXPECT_EQ(Scan(f, f.LASTKEY), (std::vector<std::string>{"alice/2", "bob/3", "carol/1"}));
}

// ------------------------------------------------------------ written on the server by another program

// The one number a query on the test database gives; -1 when it fails.
int64_t NumberFromTestDatabase(const std::string& sql) {
  const char* keys[] = {"dbname", nullptr};
  const std::string conninfo = brinmore::testing::TestDatabase();
  const char* values[] = {conninfo.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  int64_t n = -1;
  if (PQstatus(conn) == CONNECTION_OK) {
    PGresult* r = PQexec(conn, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) n = std::atoll(PQgetvalue(r, 0, 0));
    PQclear(r);
  }
  PQfinish(conn);
  return n;
}

class DatabaseOutsideWriteTest : public DatabaseRecordTest {
 protected:
  using Counts = std::pair<int64_t, int64_t>;
  std::string Schema() const { return "\"" + store().schema + "\""; }
  std::string People() const { return Schema() + ".\"PEOPLE\""; }
  // Runs SQL as another program would, with PEOPLE for the table and SCHEMA
  // for the data set's schema.
  void Outside(std::string sql) const {
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"PEOPLE", People()}, {"SCHEMA", Schema()}})
      for (size_t at = 0; (at = sql.find("@" + name, at)) != std::string::npos; at += value.size())
        sql.replace(at, name.size() + 1, value);
    ASSERT_TRUE(brinmore::testing::RunOnTestDatabase(sql)) << sql;
  }
  // Records whose key columns differ from what their fields give (names are
  // ASCII here, so upper() folds them as the program does), and what is
  // left in the log of outside writes.
  Counts KeysOutOfStepAndLogged() const {
    return {NumberFromTestDatabase("SELECT count(*) FROM " + People() +
                                   " WHERE \"_LAST7\" <> convert_to(rpad(upper(\"LAST7\"), 7), 'UTF8')"
                                   " OR \"_CITY\" <> convert_to(rpad(upper(\"CITY\"), 10), 'UTF8')"),
            NumberFromTestDatabase("SELECT count(*) FROM " + Schema() + ".brinmore_touched")};
  }
};

// A few records written by another program are re-keyed by the next open,
// which then succeeds; the file's count follows what that program added
// and removed.
TEST_F(DatabaseOutsideWriteTest, RecordsWrittenFromOutsideAreReKeyedAtTheNextOpen) {
  struct Case {
    const char* what;
    const char* sql;
    std::vector<std::string> by_last;  // the LASTKEY order afterwards
  };
  const std::vector<Case> cases = {
      {"three changed",
       "UPDATE @PEOPLE SET \"LAST7\" = 'zed' WHERE \"_recno\" IN (1, 3); UPDATE @PEOPLE SET \"CITY\" = 'Akron' WHERE \"_recno\" = 2",
       {"bea/2", "dot/4", "zed/1", "zed/3"}},
      {"one added", "INSERT INTO @PEOPLE (\"_recno\", \"LAST7\", \"NUMBER\", \"CITY\") VALUES (9, 'Al', 9, 'Akron')",
       {"Al/9", "amy/1", "bea/2", "cy/3", "dot/4"}},
      {"a key column garbled", "UPDATE @PEOPLE SET \"_LAST7\" = 'AAAAAAA' WHERE \"_recno\" = 4",
       {"amy/1", "bea/2", "cy/3", "dot/4"}},
      {"one deleted, one changed",
       "DELETE FROM @PEOPLE WHERE \"_recno\" = 1; UPDATE @PEOPLE SET \"LAST7\" = 'al' WHERE \"_recno\" = 4",
       {"al/4", "bea/2", "cy/3"}},
      {"emptied, then one added",
       "TRUNCATE @PEOPLE; INSERT INTO @PEOPLE (\"_recno\", \"LAST7\", \"NUMBER\") VALUES (2, 'eve', 2)", {"eve/2"}},
  };
  for (const Case& c : cases) {
    Outside("DROP SCHEMA IF EXISTS @SCHEMA CASCADE");
    MakePeople({"amy", "bea", "cy", "dot"});
    Outside(c.sql);
    Engine e(store());
    PeopleFile f(e);
    f.Share();
    ASSERT_EQ(e.ErrorCode(), 0) << c.what << ": " << e.Error();
    EXPECT_EQ(Scan(f, f.LASTKEY), c.by_last) << c.what;
    EXPECT_EQ(f.Records(), static_cast<int64_t>(c.by_last.size())) << c.what;
    EXPECT_EQ(KeysOutOfStepAndLogged(), Counts(0, 0)) << c.what;
    f.Clear();
    f.LASTNAME = "new";
    f.NUMBER = 99;
    f.Add();
    EXPECT_EQ(e.ErrorCode(), 0) << c.what << ": " << e.Error();
    EXPECT_EQ(f.Pointer(), std::string(c.what) == "one added" ? 10 : 5) << c.what;
  }
}

// A bulk update by another program, more records than the open takes off
// the log at once, is re-keyed whole.
TEST_F(DatabaseOutsideWriteTest, ABulkOutsideUpdateIsReKeyedWhole) {
  std::vector<std::string> names;
  for (int i = 0; i < 2500; ++i) names.push_back("n" + std::to_string(10000 + i));
  MakePeople(names);
  Outside("UPDATE @PEOPLE SET \"LAST7\" = 'x' || (99999 - \"NUMBER\")");
  EXPECT_EQ(KeysOutOfStepAndLogged(), Counts(2500, 2500));
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  EXPECT_EQ(KeysOutOfStepAndLogged(), Counts(0, 0));
  const std::vector<std::string> by_last = Scan(f, f.LASTKEY);
  ASSERT_EQ(by_last.size(), 2500u);
  EXPECT_EQ(by_last.front(), "x97499/2500");
  EXPECT_EQ(by_last.back(), "x99998/1");
}

// An outside write made while the program has the file open is not lost when
// the program writes next: its record is still re-keyed at the next open.
TEST_F(DatabaseOutsideWriteTest, AnOutsideWriteSurvivesTheProgramsOwnWritesUntilTheNextOpen) {
  MakePeople({"amy", "bea", "cy"});
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  ASSERT_EQ(e.ErrorCode(), 0);
  Outside("UPDATE @PEOPLE SET \"LAST7\" = 'ann' WHERE \"_recno\" = 3");
  f.Get(1);
  f.CITY = "Akron";
  f.Put();
  f.Stream();
  f.Get(2);
  f.CITY = "Akron";
  f.Put();
  f.Flush();
  ASSERT_EQ(e.ErrorCode(), 0);
  f.Close();
  EXPECT_EQ(KeysOutOfStepAndLogged(), Counts(1, 1));  // record 3 alone
  f.Open();
  ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  EXPECT_EQ(Scan(f, f.LASTKEY), (std::vector<std::string>{"amy/1", "ann/3", "bea/2"}));
  f.Close();
  EXPECT_EQ(KeysOutOfStepAndLogged(), Counts(0, 0));
}

// What another program writes while stations share the file: they hear of
// it (rows read ahead give way), their next ADD takes a number above the
// records it added, and the count holds them; the program's own writes, through a connection
// string with options of its own, are not taken for another program's.
TEST_F(DatabaseOutsideWriteTest, AStationSharingTheFileHearsOfAnOutsideWriteAndAddsAboveIt) {
  MakePeople({"amy", "bea", "cy", "dot"});
  Store with_options = store();
  with_options.database += " options='-c statement_timeout=60000'";
  Engine e(with_options);
  PeopleFile f(e);
  f.Share();
  ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  f.Set(f.LASTKEY);
  f.Next();
  ASSERT_EQ(f.LASTNAME.str(), "amy");
  Outside("UPDATE @PEOPLE SET \"CITY\" = 'Rome' WHERE \"_recno\" = 2;"
          " INSERT INTO @PEOPLE (\"_recno\", \"LAST7\", \"NUMBER\", \"CITY\") VALUES (50, 'Ann', 50, 'Akron')");
  EXPECT_TRUE(f.AwaitOtherStationsWrite(std::chrono::seconds(10)));
  f.Next();
  EXPECT_EQ(f.LASTNAME.str() + "/" + f.CITY.str(), "bea/Rome");
  EXPECT_EQ(f.Records(), 5);
  f.Clear();
  f.LASTNAME = "eve";
  f.NUMBER = 5;
  f.Add();
  ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  EXPECT_EQ(f.Pointer(), 51);
  f.Get(2);
  f.CITY = "Paris";
  f.Put();
  f.Get(3);
  f.Delete();
  ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  EXPECT_EQ(f.Records(), 5);
  EXPECT_EQ(KeysOutOfStepAndLogged(), Counts(1, 2));  // 50 out of step; 2 and 50 logged
}

// A data set made before the log of outside writes, or one whose log or
// triggers are gone, opens with 46; BUILD puts them back, and what another
// program writes afterwards is re-keyed at the next open again.
TEST_F(DatabaseOutsideWriteTest, AFileWithoutTheLogOrItsTriggersIsReportedAndBuildMendsIt) {
  struct Case {
    const char* what;
    const char* sql;
  };
  const std::vector<Case> cases = {
      {"log dropped", "DROP TABLE @SCHEMA.brinmore_touched"},
      {"a trigger dropped", "DROP TRIGGER brinmore_outside_update ON @PEOPLE"},
      {"a trigger disabled", "ALTER TABLE @PEOPLE DISABLE TRIGGER brinmore_outside_insert"},
      {"data set from before the log, written to and added to",
       "DROP FUNCTION @SCHEMA.brinmore_outside_write() CASCADE; DROP TABLE @SCHEMA.brinmore_touched;"
       " UPDATE @PEOPLE SET \"LAST7\" = 'zed' WHERE \"_recno\" = 1;"
       " INSERT INTO @PEOPLE (\"_recno\", \"LAST7\", \"NUMBER\") VALUES (7, 'al', 7)"},
  };
  for (const Case& c : cases) {
    Outside("DROP SCHEMA IF EXISTS @SCHEMA CASCADE");
    MakePeople({"amy", "bea"});
    Outside(c.sql);
    {
      Engine e(store());
      PeopleFile f(e);
      f.Open();
      EXPECT_EQ(e.ErrorCode(), kKeysMustBeRebuilt) << c.what;
      ASSERT_TRUE(f.is_open()) << c.what;
      f.Build();
      ASSERT_EQ(e.ErrorCode(), 0) << c.what << ": " << e.Error();
      f.Close();
      f.Open();
      ASSERT_EQ(e.ErrorCode(), 0) << c.what << ": " << e.Error();
      const std::vector<std::string> names = Scan(f, f.LASTKEY);
      EXPECT_EQ(static_cast<int64_t>(names.size()), f.Records()) << c.what;
      EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                                 [](const std::string& x, const std::string& y) { return Upper(x) < Upper(y); }))
          << c.what;
      f.Clear();
      f.LASTNAME = "new";
      f.NUMBER = 99;
      f.Add();
      EXPECT_EQ(e.ErrorCode(), 0) << c.what << ": " << e.Error();
      EXPECT_GT(f.Pointer(), std::string(c.what).rfind("data set", 0) == 0 ? 7 : 2) << c.what;
    }
    Outside("UPDATE @PEOPLE SET \"LAST7\" = 'aa' WHERE \"_recno\" = 2; INSERT INTO @PEOPLE (\"_recno\", \"LAST7\") VALUES (80, 'ab')");
    Engine e(store());
    PeopleFile f(e);
    f.Open();
    ASSERT_EQ(e.ErrorCode(), 0) << c.what << ": " << e.Error();
    const std::vector<std::string> names = Scan(f, f.LASTKEY);
    ASSERT_GE(names.size(), 2u) << c.what;
    EXPECT_EQ(names[0] + " " + names[1], "aa/2 ab/0") << c.what;
    EXPECT_EQ(KeysOutOfStepAndLogged(), Counts(0, 0)) << c.what;
  }
}

// Removing a file and making it again, and emptying it, leave nothing of
// the old records in the log; a data set from before the log is removed
// and made again as well.
TEST_F(DatabaseOutsideWriteTest, RemoveAndEmptyClearTheFilesLog) {
  MakePeople({"old"});
  Outside("DROP FUNCTION @SCHEMA.brinmore_outside_write() CASCADE; DROP TABLE @SCHEMA.brinmore_touched");
  {
    Engine e(store());
    PeopleFile f(e);
    f.Remove();
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  }
  MakePeople({"amy", "bea"});
  Outside("UPDATE @PEOPLE SET \"LAST7\" = 'zed' WHERE \"_recno\" = 1");
  {
    Engine e(store());
    PeopleFile f(e);
    f.Remove();
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  }
  EXPECT_EQ(KeysOutOfStepAndLogged().second, 0);
  MakePeople({"cy", "dot"});
  Outside("UPDATE @PEOPLE SET \"LAST7\" = 'zed' WHERE \"_recno\" = 2");
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  Outside("UPDATE @PEOPLE SET \"LAST7\" = 'zed' WHERE \"_recno\" = 1");
  f.Empty();
  ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  EXPECT_EQ(KeysOutOfStepAndLogged(), Counts(0, 0));
  EXPECT_EQ(f.Records(), 0);
}

TEST_P(RecordTest, TheDataSetIdIsMadeOnceAndKeptWithTheFile) {
  MakePeople({"ADAMS"});
  std::string first;
  {
    Engine e(store());
    PeopleFile f(e);
    f.Share();
    first = f.DataSetId();
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    Engine other(store());
    PeopleFile g(other);
    g.Share();
    EXPECT_EQ(g.DataSetId(), first) << "a second station reads the same id";
  }
  Engine e(store());
  PeopleFile f(e);
  f.Open();
  ASSERT_EQ(e.ErrorCode(), 0) << "the stored id leaves the file openable: " << e.Error();
  EXPECT_EQ(f.DataSetId(), first);
  EXPECT_EQ(Scan(f, f.NUMBERKEY), std::vector<std::string>{"ADAMS/1"});
}

}  // namespace
}  // namespace brinmore::record
