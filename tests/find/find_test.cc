// Find anything: a few records of every kind, with accents, phones and a
// note that matches only by a word inside it, searched on both stores
// beside a station that has the files open.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/demo.h"
#include "find/find.h"
#include "support/station.h"
#include "support/temp_dir.h"
#include "support/test_store.h"
#include "text/dates.h"
#include "text/text.h"

namespace brinmore::find {
namespace {

using testing::Backend;

TEST(FindWordsTest, FoldingAndPhrases) {
  struct Case {
    const char32_t* text;
    const char32_t* query;
    bool matches;
  };
  const Case cases[] = {
      {U"Hans Müller", U"muller", true},
      {U"HANS MÜLLER", U"Mül", true},
      {U"Straße 4", U"strasse", true},
      {U"Seán O'Brien", U"o'brien", true},
      {U"Seán O'Brien", U"obrien", false},  // two words, not one
      {U"Seán O'Brien", U"sean", true},
      {U"phone 555-0142", U"555-01", true},
      {U"phone 555-0142", U"55-01", false},  // a phrase's first words are whole words
      {U"ＡＢＣ Trading", U"abc", true},      // full-width letters
      {U"the blue catalogue", U"\"blue cat\"", true},
      {U"the blue catalogue", U"\"catalogue blue\"", false},
      {U"the blue catalogue", U"catalogue blue", true},  // words in any order
      {U"the blue catalogue", U"blue green", false},     // every word must match
      {U"ZIP 02110", U"021", true},
      {U"ZIP 02110", U"110", false},  // the start of a word only
  };
  for (const Case& c : cases) {
    const Query q = ParseQuery(c.query);
    EXPECT_EQ(MatchAll(q, WordsOf(c.text)).has_value(), c.matches) << ToUtf8(c.text) << " / " << ToUtf8(c.query);
  }
}

// Plain ASCII text is folded by a shorter way than the rest: each ASCII
// character folds as it does beside a letter that takes the long way.
TEST(FindWordsTest, AsciiFoldsAsTheFullFoldingDoes) {
  for (char32_t c = 1; c < 0x80; ++c) {
    const std::u32string alone = text::Fold(std::u32string(1, c));
    const std::u32string beside = text::Fold(std::u32string{c, U'É'});
    EXPECT_EQ(alone + U"e", beside) << static_cast<int>(c);
  }
}

// And a record's words for the index, from text of ASCII alone, are those
// the full way gives.
TEST(FindWordsTest, AnAsciiMemoGivesTheWordsTheFullWayGives) {
  testing::TempDir dir;
  record::Engine engine(dir.path());
  files::NotesFile nts(engine);
  for (const char32_t* text : {U"Hello, World-42 x", U"  --  ", U"", U"O'Brien & Co. (555) 0142", U"a\tB\nc"}) {
    nts.NOTE.set(text);
    const std::u32string plain = files::SearchEntryOf(nts).body;
    nts.NOTE.set(std::u32string(text) + U" \u00e9");
    EXPECT_EQ(plain + (plain.empty() ? U"e" : U" e"), files::SearchEntryOf(nts).body) << ToUtf8(text);
  }
}

// A hit as the tests compare it.
struct Line {
  Kind kind;
  int32_t number;
  std::string name;
  std::string company;
};

class FindTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!store_.usable(GetParam())) GTEST_SKIP() << testing::kNoServer;
    testing::CreateFiles(store_.store());
    station_.p().multi_user = 'M';
    for (record::File* f : p().files.order) {
      f->Share();
      ASSERT_EQ(p().engine.ErrorCode(), 0) << f->name();
    }
    Fill();
  }
  Program& p() { return station_.p(); }
  void Add(record::File& f) {
    f.Add();
    ASSERT_EQ(p().engine.ErrorCode(), 0) << f.name();
  }
  void Contact(int32_t number, const char32_t* last, const char32_t* first, const char32_t* company,
               const char32_t* phone, const char32_t* zip, int32_t last_contact) {
    p().COM.Clear();
    p().COM.NUMBER = number;
    p().COM.LASTNAME.set(last);
    p().COM.FIRSTNAME.set(first);
    p().COM.COMPANY.set(company);
    p().COM.PHONE1.set(phone);
    p().COM.ZIP.set(zip);
    p().COM.LASTCONTACT = last_contact;
    Add(p().COM);
  }
  void Note(int32_t contact, int32_t date, std::u32string text) {
    p().NTS.Clear();
    p().NTS.COMNUMBER = contact;
    p().NTS.DATE = date;
    p().NTS.NOTE.set(text);
    Add(p().NTS);
  }
  void Fill() {
    Contact(1, U"Müller", U"Hans", U"Zahnarzt Praxis", U"555-0142", U"80331", day_ - 30);
    Contact(2, U"O'Brien", U"Seán", U"Dublin Dental", U"555-9000", U"02110", day_ - 10);
    Contact(3, U"Smith", U"Ann", U"Blue Sky Travel", U"617-555-0101", U"02139", day_ - 5);
    // "...wanted the" at the end of the first line, "blue catalogue" on the
    // next: stored as fixed-width lines without a separator.
    std::u32string line1 = U"The dentist wanted the";
    line1.resize(50, U' ');
    Note(2, day_ - 3, line1 + U"blue catalogue. Paid");
    std::u32string paid = U"Invoice sent. Paid";
    paid.resize(50, U' ');
    Note(3, day_ - 1, paid + U"the last two in cash");
    p().CON.Clear();
    p().CON.NUMBER = 1;
    p().CON.COMNUMBER = 2;
    p().CON.LASTNAME.set(U"Murphy");
    p().CON.FIRSTNAME.set(U"Aoife");
    p().CON.COMMENT.set(U"Orders the blue catalogue");
    Add(p().CON);
    p().HIS.Clear();
    p().HIS.COMNUMBER = 3;
    p().HIS.DATE = day_ - 2;
    p().HIS.ACTIVITY.set(U"Call");
    p().HIS.ACTION.set(U"Asked about catalogue prices");
    p().HIS.NAME.set(U"Smith, Ann");
    Add(p().HIS);
    p().APP.Clear();
    p().APP.DATE = day_ + 1;
    p().APP.TIME = dates::TimeOf(10, 0);
    p().APP.NAME.set(U"O'Brien, Seán");
    p().APP.COMPANY.set(U"Dublin Dental");
    p().APP.COMMENT.set(U"Bring the catalogue");
    Add(p().APP);
    p().PER.Clear();
    p().PER.DATE = day_;
    p().PER.NOTE.set(U"Order a catalogue for the office");
    Add(p().PER);
  }
  std::vector<Line> Search(const char32_t* text, std::optional<Kind> kind = std::nullopt) {
    record::Engine engine(store_.store());
    files::DataFiles files(engine);
    for (record::File* f : files.order) f->Share();
    std::string error;
    std::vector<Line> lines;
    for (const Hit& h : Find(files, ParseQuery(text), {.kind = kind}, error))
      lines.push_back({h.kind, h.number, ToUtf8(h.name), ToUtf8(h.company)});
    EXPECT_EQ(error, "");
    return lines;
  }

  testing::TempDir dir_;
  testing::TestStore store_{GetParam(), dir_.path()};
  testing::Station station_{store_.store()};
  const int32_t day_ = dates::FromCivil(2027, 1, 4);
};

bool operator==(const Line& a, const Line& b) {
  return a.kind == b.kind && a.number == b.number && a.name == b.name && a.company == b.company;
}
std::ostream& operator<<(std::ostream& out, const Line& l) {
  return out << KindName(l.kind) << " " << l.number << " " << l.name << " / " << l.company;
}

TEST_P(FindTest, EveryKindByTheWordsOfItsText) {
  using L = Line;
  // Names and companies first, then newer before older.
  EXPECT_EQ(Search(U"catalogue"),
            (std::vector<L>{{Kind::kAppt, 0, "O'Brien, Seán", "Dublin Dental"},
                            {Kind::kPersonal, 0, "", ""},
                            {Kind::kHistory, 3, "Smith, Ann", "Blue Sky Travel"},
                            {Kind::kNote, 2, "O'Brien, Seán", "Dublin Dental"},
                            {Kind::kOther, 1, "Murphy, Aoife", "Dublin Dental"}}));
  EXPECT_EQ(Search(U"muller"), (std::vector<L>{{Kind::kContact, 1, "Müller, Hans", "Zahnarzt Praxis"}}));
  EXPECT_EQ(Search(U"o'brien"), (std::vector<L>{{Kind::kAppt, 0, "O'Brien, Seán", "Dublin Dental"},
                                                {Kind::kContact, 2, "O'Brien, Seán", "Dublin Dental"}}));
  // 555-0142, and 617-555-0101 by its last two words.
  EXPECT_EQ(Search(U"555-01"), (std::vector<L>{{Kind::kContact, 3, "Smith, Ann", "Blue Sky Travel"},
                                               {Kind::kContact, 1, "Müller, Hans", "Zahnarzt Praxis"}}));
  EXPECT_EQ(Search(U"0213"), (std::vector<L>{{Kind::kContact, 3, "Smith, Ann", "Blue Sky Travel"}}));
  // A name ranks before the same word in a note: "Blue Sky Travel" first.
  EXPECT_EQ(Search(U"blue"), (std::vector<L>{{Kind::kContact, 3, "Smith, Ann", "Blue Sky Travel"},
                                             {Kind::kNote, 2, "O'Brien, Seán", "Dublin Dental"},
                                             {Kind::kOther, 1, "Murphy, Aoife", "Dublin Dental"}}));
}

TEST_P(FindTest, AMemoLineStartsAWord) {
  // "Paid" ends a line and "the" starts the next: two words, not "Paidthe".
  EXPECT_EQ(Search(U"paidthe").size(), 0u);
  const auto hits = Search(U"\"paid the\"", Kind::kNote);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].number, 3);
  EXPECT_EQ(Search(U"\"wanted the blue\"", Kind::kNote).size(), 1u);
}

TEST_P(FindTest, OneKindAndTheMatchInContext) {
  EXPECT_EQ(Search(U"catalogue", Kind::kHistory).size(), 1u);
  record::Engine engine(store_.store());
  files::DataFiles files(engine);
  for (record::File* f : files.order) f->Share();
  std::string error;
  const auto hits = Find(files, ParseQuery(U"cash"), {}, error);
  ASSERT_EQ(hits.size(), 1u);
  const Hit& h = hits[0];
  ASSERT_EQ(h.marks.size(), 1u);
  EXPECT_EQ(ToUtf8(h.context.substr(h.marks[0].first, h.marks[0].second - h.marks[0].first)), "cash");
  EXPECT_EQ(h.context.find(U'\n'), std::u32string::npos);
}


// Each store keeps an index of the searched files: what it finds is what
// reading every record finds, after the index went missing (BUILD makes it
// again), after the station's own writes and after another program wrote
// the records; CHECK counts its entries out of step.
class FindIndexTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!store_.usable(GetParam())) GTEST_SKIP() << testing::kNoServer;
    ASSERT_TRUE(files::CreateDemoFiles(store_.store(), 60, dates::FromCivil(2027, 1, 4)));
  }
  bool sqlite() const { return GetParam() == Backend::kSqlite; }
  // The hits as lines, read through the index or, with `scan`, from every record.
  std::vector<std::string> Hits(const char32_t* text, bool scan) {
    record::Engine engine(store_.store());
    files::DataFiles files(engine);
    for (record::File* f : files.order) {
      if (scan) f->DeclareSearch({});
      f->Open();
      if (engine.ErrorCode() == record::kKeysMustBeRebuilt) f->Build();  // as a start-up does
      EXPECT_EQ(engine.ErrorCode(), 0) << f->name() << " " << engine.Error();
    }
    std::string error;
    std::vector<std::string> lines;
    for (const Hit& h : Find(files, ParseQuery(text), {}, error))
      lines.push_back(std::string(KindName(h.kind)) + " " + std::to_string(h.record) + " " + ToUtf8(h.context));
    EXPECT_EQ(error, "");
    return lines;
  }
  // A statement of another program on a file: `sqlite` on the directory
  // store's NAME.DAT, `postgres` with %s for the data set's schema.
  void Sql(const std::string& file, const std::string& sqlite, std::string postgres) {
    if (!this->sqlite()) {
      for (size_t at; (at = postgres.find("%s")) != std::string::npos;)
        postgres.replace(at, 2, "\"" + store_.store().schema + "\"");
      ASSERT_TRUE(testing::RunOnTestDatabase(postgres)) << postgres;
      return;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_.path() / (file + ".DAT")).c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sqlite.c_str(), nullptr, nullptr, &err);
    const std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }
  template <typename F>
  record::CheckReport::Verdict Check() {
    record::Engine engine(store_.store());
    F f(engine);
    const record::CheckReport report = f.Check();
    return report.verdict;
  }
  static constexpr auto kWell = record::CheckReport::Verdict::kWell;
  static constexpr auto kKeysDamaged = record::CheckReport::Verdict::kKeysDamaged;

  testing::TempDir dir_;
  testing::TestStore store_{GetParam(), dir_.path()};
};

TEST_P(FindIndexTest, TheIndexFindsWhatReadingEveryRecordFinds) {
  for (const char32_t* q : {U"golf", U"call", U"quote sent", U"\"the quote\"", U"a", U"inc", U"9", U"zzqx"}) {
    const auto indexed = Hits(q, false);
    EXPECT_EQ(indexed, Hits(q, true)) << ToUtf8(q);
  }
  EXPECT_FALSE(Hits(U"golf", false).empty());
  // And the index was there to answer, its candidates the contacts, those
  // matching by a name first.
  record::Engine engine(store_.store());
  files::CompanyFile com(engine);
  com.Open();
  std::vector<int64_t> candidates;
  EXPECT_TRUE(com.SearchIndex({{U"golf"}}, 1000, candidates));
  EXPECT_FALSE(candidates.empty());
  ASSERT_TRUE(com.SearchIndex({{U"in"}}, 1000, candidates));
  ASSERT_FALSE(candidates.empty());
  bool by_name = true;  // a company's "Inc." or "Insurance" come before the rest
  for (int64_t n : candidates) {
    com.Get(n);
    ASSERT_EQ(engine.ErrorCode(), 0);
    std::vector<Word> name = WordsOf(com.COMPANY.view());
    const auto more = WordsOf(std::u32string(com.LASTNAME.view()) + U" " + std::u32string(com.FIRSTNAME.view()));
    name.insert(name.end(), more.begin(), more.end());
    const bool in_name = MatchAll(ParseQuery(U"in"), name).has_value();
    if (!in_name) by_name = false;
    else EXPECT_TRUE(by_name) << "a name match after the others: " << n;
  }
}

TEST_P(FindIndexTest, AMissingIndexIsMadeAgainAndCheckTellsIt) {
  const auto before = Hits(U"golf", true);
  Sql("COMPANY", "DROP TABLE brinmore_search", "DROP TABLE %s.\"COMPANY_search\"");
  EXPECT_EQ(Check<files::CompanyFile>(), kKeysDamaged);
  EXPECT_EQ(Hits(U"golf", false), before);  // opened, built again, searched
  EXPECT_EQ(Check<files::CompanyFile>(), kWell);
}

// An index as an earlier version made it (the directory store's FTS5
// table with the words stored and prefix indexes, the database's GIN
// index over positions and weights) is made again in this one's form.
TEST_P(FindIndexTest, AnIndexOfTheOlderFormIsMadeAgain) {
  const auto before = Hits(U"golf", true);
  Sql("COMPANY",
      "DROP TABLE brinmore_search; CREATE VIRTUAL TABLE brinmore_search USING fts5(name, body, date UNINDEXED,"
      " tokenize = 'unicode61 remove_diacritics 0', prefix = '2 3')",
      "ALTER INDEX %s.\"COMPANY_search_lexemes\" RENAME TO \"COMPANY_search_words\"");
  EXPECT_EQ(Check<files::CompanyFile>(), kKeysDamaged);
  EXPECT_EQ(Hits(U"golf", false), before);
  EXPECT_EQ(Check<files::CompanyFile>(), kWell);
}

TEST_P(FindIndexTest, CheckCountsEntriesOutOfStep) {
  struct Case {
    const char* what;
    const char* sqlite;
    const char* postgres;
  };
  const Case cases[] = {
      {"an entry gone", "DELETE FROM brinmore_search_date WHERE recno = 3", "DELETE FROM %s.\"NOTES_search\" WHERE recno = 3"},
      {"every entry gone", "INSERT INTO brinmore_search (brinmore_search) VALUES ('delete-all')",
       "DELETE FROM %s.\"NOTES_search\""},
      {"an entry without its record",
       "INSERT INTO brinmore_search (rowid, name, body) VALUES (999, '', 'stray');"
       " INSERT INTO brinmore_search_date VALUES (999, 0)",
       "INSERT INTO %s.\"NOTES_search\" VALUES (999, 0, 'stray')"},
  };
  for (const Case& c : cases) {
    Sql("NOTES", c.sqlite, c.postgres);
    EXPECT_EQ(Check<files::NotesFile>(), kKeysDamaged) << c.what;
    record::Engine engine(store_.store());
    files::NotesFile notes(engine);
    const record::RepairReport repair = notes.Repair("x");
    EXPECT_TRUE(repair.repaired && !repair.salvaged) << c.what;
    EXPECT_EQ(Check<files::NotesFile>(), kWell) << c.what;
  }
  const auto indexed = Hits(U"stray", false);
  EXPECT_EQ(indexed, Hits(U"stray", true));
}

TEST_P(FindIndexTest, OwnWritesKeepTheIndexInStep) {
  {
    record::Engine engine(store_.store());
    files::DataFiles files(engine);
    for (record::File* f : files.order) f->Share();
    files::NotesFile& nts = files.NTS;
    nts.Get(3);
    nts.NOTE.set(U"Wants saffron samples");
    nts.Put();
    ASSERT_EQ(engine.ErrorCode(), 0) << engine.Error();
    nts.Clear();
    nts.COMNUMBER = 1;
    nts.NOTE.set(U"Saffron tea, then gone");
    nts.Add();
    ASSERT_EQ(engine.ErrorCode(), 0) << engine.Error();
    nts.Delete();
    ASSERT_EQ(engine.ErrorCode(), 0) << engine.Error();
    // A pass: every history record's action changed at once.
    files.HIS.Stream();
    files.HIS.Set();
    for (files.HIS.Next(); engine.ErrorCode() == 0; files.HIS.Next()) {
      files.HIS.ACTION.set(U"Tarragon " + std::u32string(files.HIS.ACTION.view()));
      files.HIS.Put();
      ASSERT_EQ(engine.ErrorCode(), 0) << engine.Error();
    }
    engine.ClearError();
    files.HIS.Flush();
    files.PER.Empty();
    ASSERT_EQ(engine.ErrorCode(), 0) << engine.Error();
  }
  for (const char32_t* q : {U"saffron", U"tarragon", U"call"}) {
    const auto indexed = Hits(q, false);
    EXPECT_EQ(indexed, Hits(q, true)) << ToUtf8(q);
  }
  EXPECT_EQ(Hits(U"saffron", false), std::vector<std::string>{"Note 3 Wants saffron samples"});
  EXPECT_FALSE(Hits(U"tarragon", false).empty());
  EXPECT_EQ(Check<files::NotesFile>(), kWell);
  EXPECT_EQ(Check<files::HistoryFile>(), kWell);
  EXPECT_EQ(Check<files::PersonalFile>(), kWell);
}

// A long pass writes its entries a batch at a time: records changed or
// deleted both before and after a batch went to the index, and a search in
// the middle of the pass, see what the pass wrote.
TEST_P(FindIndexTest, ALongPassKeepsTheIndexInStepAcrossItsBatches) {
  {
    record::Engine engine(store_.store());
    files::DataFiles files(engine);
    for (record::File* f : files.order) f->Share();
    files::NotesFile& nts = files.NTS;
    nts.Stream();
    std::vector<int64_t> added;
    for (int i = 0; i < 5000; ++i) {
      nts.Clear();
      nts.COMNUMBER = 1;
      nts.NOTE.set(FromUtf8("Batch note " + std::string(i % 2 ? "fennel " : "cumin ") + std::to_string(i)));
      nts.Add();
      ASSERT_EQ(engine.ErrorCode(), 0) << engine.Error();
      added.push_back(nts.Pointer());
    }
    const auto change = [&](int64_t n, const char32_t* note) {
      nts.Get(n);
      nts.NOTE.set(note);
      nts.Put();
      ASSERT_EQ(engine.ErrorCode(), 0) << engine.Error();
    };
    change(added.front(), U"Lovage, the first");
    change(added.back(), U"Lovage, the last");
    for (int64_t n : {added[1], added[added.size() - 2]}) {
      nts.Get(n);
      nts.Delete();
      ASSERT_EQ(engine.ErrorCode(), 0) << engine.Error();
    }
    std::vector<int64_t> candidates;
    ASSERT_TRUE(nts.SearchIndex({{U"lovage"}}, 10, candidates));
    std::sort(candidates.begin(), candidates.end());
    EXPECT_EQ(candidates, (std::vector<int64_t>{added.front(), added.back()}));
    nts.Flush();
    ASSERT_EQ(engine.ErrorCode(), 0) << engine.Error();
  }
  EXPECT_EQ(Check<files::NotesFile>(), kWell);
  for (const char32_t* q : {U"lovage", U"4998", U"4999", U"1", U"fennel 4997"})
    EXPECT_EQ(Hits(q, false), Hits(q, true)) << ToUtf8(q);
  EXPECT_TRUE(Hits(U"4998", false).empty());
}

TEST_P(FindIndexTest, RecordsAnotherProgramWroteAreIndexedAtTheNextOpen) {
  EXPECT_TRUE(Hits(U"saffron", false).empty());
  Sql("NOTES", "UPDATE NOTES SET NOTE = 'Wants saffron samples' WHERE rowid = 3",
      "UPDATE %s.\"NOTES\" SET \"NOTE\" = 'Wants saffron samples' WHERE \"_recno\" = 3");
  Sql("NOTES", "UPDATE NOTES SET NOTE = 'Saffron again' WHERE rowid = 4", "UPDATE %s.\"NOTES\" SET \"NOTE\" = 'Saffron again' WHERE \"_recno\" = 4");
  Sql("NOTES", "DELETE FROM NOTES WHERE rowid = 4", "DELETE FROM %s.\"NOTES\" WHERE \"_recno\" = 4");
  const auto hits = Hits(U"saffron", false);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], "Note 3 Wants saffron samples");
  EXPECT_EQ(Check<files::NotesFile>(), kWell);
  // Deleted while the index held the record's words: gone from it too.
  Sql("NOTES", "DELETE FROM NOTES WHERE rowid = 3", "DELETE FROM %s.\"NOTES\" WHERE \"_recno\" = 3");
  EXPECT_TRUE(Hits(U"saffron", false).empty());
  EXPECT_EQ(Check<files::NotesFile>(), kWell);
  // Emptied whole by another program.
  if (!sqlite()) {
    Sql("PERSONAL", "", "TRUNCATE %s.\"PERSONAL\"");
    const auto indexed = Hits(U"a", false);  // first: the open that reads the log
    EXPECT_EQ(indexed, Hits(U"a", true));
    EXPECT_EQ(Check<files::PersonalFile>(), kWell);
  }
}

// The index itself, not only the hits (which the records' own words
// confirm): a word a record no longer has gives it as a candidate no more,
// whoever wrote it, and the words it has now do.
TEST_P(FindIndexTest, WordsARecordNoLongerHasLeaveTheIndex) {
  const auto candidates = [this](const char32_t* word) {
    record::Engine engine(store_.store());
    files::NotesFile nts(engine);
    nts.Open();
    if (engine.ErrorCode() == record::kKeysMustBeRebuilt) nts.Build();
    std::vector<int64_t> out;
    EXPECT_TRUE(nts.SearchIndex({{word}}, 1000, out));
    std::sort(out.begin(), out.end());
    return out;
  };
  using Numbers = std::vector<int64_t>;
  {
    record::Engine engine(store_.store());
    files::NotesFile nts(engine);
    nts.Share();
    for (int64_t n : {3, 4, 5}) {
      nts.Get(n);
      nts.NOTE.set(U"Saffron from the " + std::u32string(n == 3 ? U"zorvath" : n == 4 ? U"quillex" : U"plimbo"));
      nts.Put();
      ASSERT_EQ(engine.ErrorCode(), 0) << engine.Error();
    }
    nts.Get(3);
    nts.NOTE.set(U"Cumin instead");
    nts.Put();
    nts.Get(4);
    nts.Delete();
    ASSERT_EQ(engine.ErrorCode(), 0) << engine.Error();
  }
  EXPECT_EQ(candidates(U"saffron"), Numbers{5});
  EXPECT_EQ(candidates(U"zorvath"), Numbers{});
  EXPECT_EQ(candidates(U"quillex"), Numbers{});
  EXPECT_EQ(candidates(U"cumin"), Numbers{3});
  // Another program: a change, then a second change of the same record, a
  // delete, and a record it added and changed again.
  Sql("NOTES", "UPDATE NOTES SET NOTE = 'Fennel' WHERE rowid = 3; UPDATE NOTES SET NOTE = 'Fennel seeds' WHERE rowid = 3",
      "UPDATE %s.\"NOTES\" SET \"NOTE\" = 'Fennel' WHERE \"_recno\" = 3;"
      " UPDATE %s.\"NOTES\" SET \"NOTE\" = 'Fennel seeds' WHERE \"_recno\" = 3");
  Sql("NOTES", "DELETE FROM NOTES WHERE rowid = 5", "DELETE FROM %s.\"NOTES\" WHERE \"_recno\" = 5");
  Sql("NOTES", "INSERT INTO NOTES (rowid, NOTE) VALUES (900, 'Anise'); UPDATE NOTES SET NOTE = 'Anise stars' WHERE rowid = 900",
      "INSERT INTO %s.\"NOTES\" (\"_recno\", \"NOTE\") VALUES (900, 'Anise');"
      " UPDATE %s.\"NOTES\" SET \"NOTE\" = 'Anise stars' WHERE \"_recno\" = 900");
  EXPECT_EQ(candidates(U"cumin"), Numbers{});
  EXPECT_EQ(candidates(U"saffron"), Numbers{});
  EXPECT_EQ(candidates(U"seeds"), Numbers{3});
  EXPECT_EQ(candidates(U"anise"), Numbers{900});
  EXPECT_EQ(candidates(U"stars"), Numbers{900});
  EXPECT_EQ(Check<files::NotesFile>(), kWell);
  // A pass writing the same records more than once: a record changed twice,
  // one added and changed, one added and deleted.
  int64_t added = 0;
  {
    record::Engine engine(store_.store());
    files::NotesFile nts(engine);
    nts.Share();
    nts.Stream();
    nts.Get(6);
    nts.NOTE.set(U"Trelmace zeptor");
    nts.Put();
    nts.Get(6);
    nts.NOTE.set(U"Trelmace yolvik");
    nts.Put();
    nts.Clear();
    nts.COMNUMBER = 1;
    nts.NOTE.set(U"Vorclove zeptor");
    nts.Add();
    added = nts.Pointer();
    nts.NOTE.set(U"Vorclove yolvik");
    nts.Put();
    nts.Clear();
    nts.COMNUMBER = 1;
    nts.NOTE.set(U"Quinutmeg gone");
    nts.Add();
    nts.Delete();
    nts.Flush();
    ASSERT_EQ(engine.ErrorCode(), 0) << engine.Error();
  }
  EXPECT_EQ(candidates(U"trelmace"), Numbers{6});
  EXPECT_EQ(candidates(U"vorclove"), Numbers{added});
  EXPECT_EQ(candidates(U"zeptor"), Numbers{});
  EXPECT_EQ(candidates(U"yolvik"), (Numbers{6, added}));
  EXPECT_EQ(candidates(U"quinutmeg"), Numbers{});
  EXPECT_EQ(Check<files::NotesFile>(), kWell);
}

INSTANTIATE_TEST_SUITE_P(Stores, FindIndexTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         testing::BackendName);

INSTANTIATE_TEST_SUITE_P(Stores, FindTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         testing::BackendName);

}  // namespace
}  // namespace brinmore::find
