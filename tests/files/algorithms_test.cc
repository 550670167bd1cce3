// Numbering new contacts and removing what depends on a deleted contact, on
// real files in a temporary directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "files/demo.h"
#include "files/files.h"
#include "test_dir.h"

namespace brinmore::files {
namespace {

using testing::ReadAll;
using testing::TempDir;

class OpenFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateEmptyFiles(dir_.path()).ok);
    for (record::File* f : files_.order) {
      f->Open();
      ASSERT_EQ(engine_.ErrorCode(), 0) << f->name() << ": " << engine_.Error();
    }
  }
  void TearDown() override {
    for (record::File* f : files_.order) f->Close();
  }

  int32_t AddNamedContact(const char* last) {
    files_.COM.Clear();
    files_.COM.LASTNAME = last;
    EXPECT_TRUE(AddContact(files_)) << engine_.Error();
    return files_.COM.NUMBER;
  }

  TempDir dir_;
  record::Engine engine_{dir_.path()};
  DataFiles files_{engine_};
};

// ---------------------------------------------------------------------------

using ContactNumbers = OpenFiles;

TEST_F(ContactNumbers, FirstIsOneThenHighestPlusOneAndNoNumberIsGivenAgain) {
  EXPECT_EQ(AddNamedContact("Abbott"), 1);
  EXPECT_EQ(AddNamedContact("Baker"), 2);
  EXPECT_EQ(AddNamedContact("Carter"), 3);
  // The rest of the buffer is added as filled.
  files_.COM.NUMBER = 3;
  files_.COM.Get(files_.COM.NUMBERKEY);
  ASSERT_EQ(engine_.ErrorCode(), 0);
  EXPECT_EQ(files_.COM.LASTNAME.str(), "Carter");

  files_.COM.Delete();
  ASSERT_EQ(engine_.ErrorCode(), 0);
  // The deleted highest number (and the UID made of it) stays its own.
  EXPECT_EQ(AddNamedContact("Dixon"), 4);

  // A gap lower down stays a gap.
  files_.COM.NUMBER = 1;
  files_.COM.Get(files_.COM.NUMBERKEY);
  files_.COM.Delete();
  ASSERT_EQ(engine_.ErrorCode(), 0);
  EXPECT_EQ(AddNamedContact("Ellison"), 5);

  // A file from before numbers were kept: the highest on file + 1, and a
  // delete through the forms keeps the number it had given (KeepNumberGiven).
  files_.COM.SetMark(kNumbersGivenMark, "");
  files_.COM.Clear();
  files_.COM.NUMBER = 9;
  files_.COM.Add();
  ASSERT_TRUE(KeepNumberGiven(files_.COM, 9));
  files_.COM.Delete();
  EXPECT_EQ(AddNamedContact("Foster"), 10);
  files_.CON.Clear();
  ASSERT_TRUE(AddOtherContact(files_));
  const int32_t other = files_.CON.NUMBER;
  files_.CON.Delete();
  files_.CON.Clear();
  ASSERT_TRUE(AddOtherContact(files_));
  EXPECT_EQ(files_.CON.NUMBER.get(), other + 1);
}

TEST_F(ContactNumbers, NoNumberLeftFailsInsteadOfWrapping) {
  files_.COM.Clear();
  files_.COM.NUMBER = std::numeric_limits<int32_t>::max();
  files_.COM.Add();
  ASSERT_EQ(engine_.ErrorCode(), 0);
  files_.COM.Clear();
  EXPECT_FALSE(AddContact(files_));
  EXPECT_NE(engine_.ErrorCode(), 0);
  EXPECT_EQ(files_.COM.Records(), 1);
}

TEST_F(ContactNumbers, OtherContactsAreNumberedTheSameWay) {
  for (int32_t want = 1; want <= 3; ++want) {
    files_.CON.Clear();
    files_.CON.COMNUMBER = 7;
    ASSERT_TRUE(AddOtherContact(files_)) << engine_.Error();
    EXPECT_EQ(files_.CON.NUMBER, want);
    EXPECT_EQ(files_.CON.COMNUMBER, 7);
  }
}

// Two stations adding at the same time take numbers from under each other;
// each retries until it has a number of its own, so none is lost or given
// twice.
TEST(ContactNumbersTwoStations, EveryAddGetsItsOwnNumber) {
  TempDir dir;
  ASSERT_TRUE(CreateEmptyFiles(dir.path()).ok);
  constexpr int kPerStation = 150;
  std::atomic<int> failures{0};
  auto station = [&](const char* name) {
    record::Engine engine(dir.path());
    DataFiles files(engine);
    for (record::File* f : files.order) {
      f->Share();
      if (engine.ErrorCode() != 0) {
        ++failures;
        return;
      }
    }
    for (int i = 0; i < kPerStation; ++i) {
      files.COM.Clear();
      files.COM.LASTNAME = name;
      if (!AddContact(files)) ++failures;
    }
  };
  std::thread a(station, "Alpha");
  std::thread b(station, "Bravo");
  a.join();
  b.join();
  ASSERT_EQ(failures.load(), 0);

  record::Engine engine(dir.path());
  CompanyFile COM(engine);
  COM.Open();
  ASSERT_EQ(engine.ErrorCode(), 0);
  std::map<std::string, int> by_name;
  std::vector<int32_t> numbers;
  for (const record::Image& image : ReadAll(COM)) {
    COM.Restore(image);
    numbers.push_back(COM.NUMBER);
    ++by_name[COM.LASTNAME.str()];
  }
  std::sort(numbers.begin(), numbers.end());
  ASSERT_EQ(numbers.size(), 2u * kPerStation);
  for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<int32_t>(i + 1));
  EXPECT_EQ(by_name["Alpha"], kPerStation);
  EXPECT_EQ(by_name["Bravo"], kPerStation);
}

// ---------------------------------------------------------------------------

// Contacts 4, 5 and 6 with records in every dependent file, at dates and names
// spread so that a walk starting anywhere but the first record of a number
// misses some; plus the records of no contact (number 0).
class Dependents : public OpenFiles {
 protected:
  void SetUp() override {
    OpenFiles::SetUp();
    for (int32_t n : {4, 5, 6, 0}) {
      for (int i = 0; i < 3; ++i) {
        const int32_t date = 80000 + 10 * n + i;
        if (n != 0) {
          Add(files_.CON, [&] {
            files_.CON.COMNUMBER = n;
            files_.CON.NUMBER = n * 10 + i;
            files_.CON.LASTNAME = i == 0 ? "Zimmerman" : i == 1 ? "Abbott" : "Miller";
          });
          Add(files_.NTS, [&] { files_.NTS.COMNUMBER = n; files_.NTS.DATE = date; });
          Add(files_.HIS, [&] { files_.HIS.COMNUMBER = n; files_.HIS.DATE = date; });
          Add(files_.FOL, [&] { files_.FOL.COMNUMBER = n; files_.FOL.DATE = date; });
        }
        Add(files_.APP, [&] {
          files_.APP.COMNUMBER = n;
          files_.APP.DATE = date;
          files_.APP.TIME = 1 + i;
        });
        Add(files_.HOT, [&] { files_.HOT.COMNUMBER = n; files_.HOT.DATE = date; });
      }
    }
  }

  template <typename Fill>
  void Add(record::File& file, Fill fill) {
    file.Clear();
    fill();
    file.Add();
    ASSERT_EQ(engine_.ErrorCode(), 0) << file.name() << ": " << engine_.Error();
  }

  // What a screen might leave in the buffers: values that sort after every
  // record of the contact in the other key components.
  void LeaveHighValuesInBuffers() {
    files_.CON.LASTNAME = "ZZZZZZZZ";
    files_.NTS.DATE = 109000;
    files_.HIS.DATE = 109000;
    files_.FOL.DATE = 109000;
  }

  // The contact numbers of every record of each dependent file.
  std::map<std::string, std::multiset<int32_t>> Links() {
    std::map<std::string, std::multiset<int32_t>> links;
    struct F {
      record::File& file;
      LongField& link;
    };
    const F list[] = {{files_.CON, files_.CON.COMNUMBER}, {files_.NTS, files_.NTS.COMNUMBER},
                      {files_.HIS, files_.HIS.COMNUMBER}, {files_.APP, files_.APP.COMNUMBER},
                      {files_.FOL, files_.FOL.COMNUMBER}, {files_.HOT, files_.HOT.COMNUMBER}};
    for (const F& f : list)
      for (const record::Image& image : ReadAll(f.file)) {
        f.file.Restore(image);
        links[f.file.name()].insert(f.link.get());
      }
    return links;
  }
};

TEST_F(Dependents, RemovesExactlyTheContactsRecordsInAllSixFiles) {
  auto before = Links();
  LeaveHighValuesInBuffers();
  const record::File* failed = &files_.COM;
  ASSERT_TRUE(RemoveContactDependents(files_, 5, &failed)) << engine_.Error();
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(engine_.ErrorCode(), 0);
  auto after = Links();
  ASSERT_EQ(after.size(), 6u);
  for (auto& [name, numbers] : before) {
    SCOPED_TRACE(name);
    EXPECT_EQ(after[name].count(5), 0u);
    numbers.erase(5);
    EXPECT_EQ(after[name], numbers);  // 4, 6 and 0 all kept
  }
}

TEST_F(Dependents, AContactWithoutDependentsAndNumberZeroRemoveNothing) {
  auto before = Links();
  for (int32_t n : {3, 7, 0}) {
    LeaveHighValuesInBuffers();
    EXPECT_TRUE(RemoveContactDependents(files_, n)) << n;
    EXPECT_EQ(Links(), before) << n;
  }
  // The highest number in every file: each walk ends at the end of the file.
  EXPECT_TRUE(RemoveContactDependents(files_, 6));
  EXPECT_EQ(Links()["CONTACT"], (std::multiset<int32_t>{4, 4, 4, 5, 5, 5}));
}

TEST_F(Dependents, AFailingWalkNamesItsFileAndLeavesTheError) {
  files_.HIS.Close();
  const record::File* failed = nullptr;
  EXPECT_FALSE(RemoveContactDependents(files_, 5, &failed));
  EXPECT_EQ(failed, &files_.HIS);
  EXPECT_NE(engine_.ErrorCode(), 0);
  // The files before it in the order are done, the ones after it untouched.
  files_.HIS.Open();
  auto links = Links();
  EXPECT_EQ(links["CONTACT"].count(5), 0u);
  EXPECT_EQ(links["NOTES"].count(5), 0u);
  EXPECT_EQ(links["HISTORY"].count(5), 3u);
  EXPECT_EQ(links["APPOINT"].count(5), 3u);
}

TEST_F(Dependents, OtherContactNotesGoButTheCompanysOwnNotesStay) {
  // Notes of other contacts 49, 50, 51 of contact 5, beside its own notes.
  for (int32_t con : {49, 50, 50, 51})
    Add(files_.NTS, [&] {
      files_.NTS.COMNUMBER = 5;
      files_.NTS.CONNUMBER = con;
      files_.NTS.DATE = 90000 - con;
    });
  files_.NTS.DATE = 109000;
  ASSERT_TRUE(RemoveOtherContactNotes(files_.NTS, 50)) << engine_.Error();
  ASSERT_TRUE(RemoveOtherContactNotes(files_.NTS, 0));  // nobody's: nothing goes
  std::multiset<int32_t> cons, coms;
  for (const record::Image& image : ReadAll(files_.NTS)) {
    files_.NTS.Restore(image);
    cons.insert(files_.NTS.CONNUMBER);
    coms.insert(files_.NTS.COMNUMBER);
  }
  EXPECT_EQ(cons.count(50), 0u);
  EXPECT_EQ(cons.count(49), 1u);
  EXPECT_EQ(cons.count(51), 1u);
  EXPECT_EQ(cons.count(0), 9u);
  EXPECT_EQ(coms.count(5), 5u);
}

}  // namespace
}  // namespace brinmore::files
