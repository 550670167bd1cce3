// Stored files grow: a file written by a program whose declaration had
// fewer fields opens under the longer one, on both stores.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "record/record.h"
#include "support/temp_dir.h"
#include "support/test_store.h"

namespace brinmore::record {
namespace {

// The file as the earlier program declared it, and as the later one does:
// two fields appended, the keys the same.
class OldPeople : public File {
 public:
  explicit OldPeople(Engine& e) : File(e, "PEOPLE", "PEO") {}
  StrField LAST7{*this, "PEO:LAST7", 7};
  StrField LAST_TAIL{*this, "PEO:LAST_TAIL", 8};
  StrField LASTNAME{*this, "PEO:LASTNAME", LAST7, LAST_TAIL};
  LongField NUMBER{*this, "PEO:NUMBER"};
  StrField CITY{*this, "PEO:CITY", 10};
  Key LASTKEY{*this, "PEO:LASTKEY", {&LAST7}};
  Key NUMBERKEY{*this, "PEO:NUMBERKEY", {&NUMBER}, true};
};

class NewPeople : public File {
 public:
  explicit NewPeople(Engine& e) : File(e, "PEOPLE", "PEO") {}
  StrField LAST7{*this, "PEO:LAST7", 7};
  StrField LAST_TAIL{*this, "PEO:LAST_TAIL", 8};
  StrField LASTNAME{*this, "PEO:LASTNAME", LAST7, LAST_TAIL};
  LongField NUMBER{*this, "PEO:NUMBER"};
  StrField CITY{*this, "PEO:CITY", 10};
  StrField EMAIL{*this, "PEO:EMAIL", 40};
  LongField VISITS{*this, "PEO:VISITS"};
  Key LASTKEY{*this, "PEO:LASTKEY", {&LAST7}};
  Key NUMBERKEY{*this, "PEO:NUMBERKEY", {&NUMBER}, true};
};

// A field and a key over it appended.
class PeopleWithEmailKey : public File {
 public:
  explicit PeopleWithEmailKey(Engine& e) : File(e, "PEOPLE", "PEO") {}
  StrField LAST7{*this, "PEO:LAST7", 7};
  StrField LAST_TAIL{*this, "PEO:LAST_TAIL", 8};
  StrField LASTNAME{*this, "PEO:LASTNAME", LAST7, LAST_TAIL};
  LongField NUMBER{*this, "PEO:NUMBER"};
  StrField CITY{*this, "PEO:CITY", 10};
  StrField EMAIL{*this, "PEO:EMAIL", 40};
  Key LASTKEY{*this, "PEO:LASTKEY", {&LAST7}};
  Key NUMBERKEY{*this, "PEO:NUMBERKEY", {&NUMBER}, true};
  Key EMAILKEY{*this, "PEO:EMAILKEY", {&EMAIL}};
};

// Declarations that differ in more than fields at the end.
class PeopleFieldInserted : public File {
 public:
  explicit PeopleFieldInserted(Engine& e) : File(e, "PEOPLE", "PEO") {}
  StrField LAST7{*this, "PEO:LAST7", 7};
  StrField LAST_TAIL{*this, "PEO:LAST_TAIL", 8};
  StrField EMAIL{*this, "PEO:EMAIL", 40};
  LongField NUMBER{*this, "PEO:NUMBER"};
  StrField CITY{*this, "PEO:CITY", 10};
  Key LASTKEY{*this, "PEO:LASTKEY", {&LAST7}};
  Key NUMBERKEY{*this, "PEO:NUMBERKEY", {&NUMBER}, true};
};

class PeopleGrownWithOtherKeys : public File {
 public:
  explicit PeopleGrownWithOtherKeys(Engine& e) : File(e, "PEOPLE", "PEO") {}
  StrField LAST7{*this, "PEO:LAST7", 7};
  StrField LAST_TAIL{*this, "PEO:LAST_TAIL", 8};
  LongField NUMBER{*this, "PEO:NUMBER"};
  StrField CITY{*this, "PEO:CITY", 10};
  StrField EMAIL{*this, "PEO:EMAIL", 40};
  Key NUMBERKEY{*this, "PEO:NUMBERKEY", {&NUMBER}, true};
  Key LASTKEY{*this, "PEO:LASTKEY", {&LAST7}};
};

template <class F>
int ShareAs(Engine& e) {
  F f(e);
  f.Share();
  return e.ErrorCode();
}

class Growth : public ::testing::TestWithParam<testing::Backend> {
 protected:
  void SetUp() override {
    store_.emplace(GetParam(), dir_.path());
    if (!store_->usable(GetParam())) GTEST_SKIP() << testing::kNoServer;
    Engine e(store());
    OldPeople f(e);
    f.Create();
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
    f.Open();
    int n = 0;
    for (const char* name : {"Young", "Adams", "Miller"}) {
      f.Clear();
      f.LASTNAME = name;
      f.NUMBER = ++n;
      f.CITY = "Boston";
      f.Add();
      ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
    }
    f.Close();
  }
  const Store& store() const { return store_->store(); }

  // The records by last name as "NAME/CITY/EMAIL/VISITS".
  static std::vector<std::string> ByName(NewPeople& f) {
    std::vector<std::string> out;
    f.Set(f.LASTKEY);
    for (f.Next(); f.engine().ErrorCode() == 0; f.Next())
      out.push_back(f.LASTNAME.str() + "/" + f.CITY.str() + "/" + f.EMAIL.str() + "/" + std::to_string(f.VISITS.get()));
    EXPECT_EQ(f.engine().ErrorCode(), kRecordNotAvailable);
    return out;
  }

  // Opens the older file under the later declaration, alone or shared, and
  // uses it.
  void GrowsAndWorks(bool shared) {
    Engine e(store());
    NewPeople f(e);
    f.Clear();
    f.EMAIL = "left over";
    f.VISITS = 9;
    shared ? f.Share() : f.Open();
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
    EXPECT_EQ(e.TakeGrownFiles(), std::vector<std::string>{"PEOPLE (PEO:EMAIL, PEO:VISITS)"});
    EXPECT_EQ(ByName(f), (std::vector<std::string>{"Adams/Boston//0", "Miller/Boston//0", "Young/Boston//0"}));
    EXPECT_EQ(f.Records(), 3);

    // The new fields are written and read like the others, and the keys
    // work for new records.
    f.NUMBER = 2;
    f.Get(f.NUMBERKEY);
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
    f.Hold();
    f.EMAIL = "ann@example.com";
    f.VISITS = 4;
    f.Put();
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
    f.Clear();
    f.LASTNAME = "Baker";
    f.NUMBER = 4;
    f.EMAIL = "bob@example.com";
    f.Add();
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
    f.Close();

    f.Open();
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
    EXPECT_TRUE(e.TakeGrownFiles().empty()) << "said once";
    EXPECT_EQ(ByName(f), (std::vector<std::string>{"Adams/Boston/ann@example.com/4", "Baker//bob@example.com/0",
                                                   "Miller/Boston//0", "Young/Boston//0"}));
    f.Close();

    // The earlier program refuses the grown file.
    Engine old_engine(store());
    OldPeople old(old_engine);
    old.Share();
    EXPECT_EQ(old_engine.ErrorCode(), kFieldMismatch);
  }

  testing::TempDir dir_;
  std::optional<testing::TestStore> store_;
};

TEST_P(Growth, AnOlderFileGrowsAtItsOpenWithTheNewFieldsBlank) { GrowsAndWorks(false); }
TEST_P(Growth, AnOlderFileGrowsAtASharedOpenOfTheOnlyStation) { GrowsAndWorks(true); }

TEST_P(Growth, AKeyAppendedWithItsFieldIsBuilt) {
  Engine e(store());
  PeopleWithEmailKey f(e);
  f.Open();
  ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  EXPECT_EQ(e.TakeGrownFiles(), std::vector<std::string>{"PEOPLE (PEO:EMAIL)"});
  for (const auto& [number, email] : std::vector<std::pair<int, std::string>>{{1, "zed@x"}, {3, "amy@x"}}) {
    f.NUMBER = number;
    f.Get(f.NUMBERKEY);
    f.Hold();
    f.EMAIL = email;
    f.Put();
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  }
  std::vector<std::string> order;
  f.Set(f.EMAILKEY);
  for (f.Next(); e.ErrorCode() == 0; f.Next()) order.push_back(f.LASTNAME.str());
  EXPECT_EQ(order, (std::vector<std::string>{"Adams", "Miller", "Young"}));
}

TEST_P(Growth, AnyOtherDifferenceStaysAnError) {
  struct Case {
    const char* what;
    int (*open)(Engine&);
    int code;
  };
  const Case cases[] = {
      {"a field inserted", ShareAs<PeopleFieldInserted>, kFieldMismatch},
      {"fields appended, keys reordered", ShareAs<PeopleGrownWithOtherKeys>, kKeyMismatch},
  };
  for (const Case& c : cases) {
    Engine e(store());
    EXPECT_EQ(c.open(e), c.code) << c.what;
    EXPECT_TRUE(e.TakeGrownFiles().empty()) << c.what;
  }
  Engine e(store());
  OldPeople old(e);
  old.Open();
  EXPECT_EQ(e.ErrorCode(), 0) << "left as it was: " << e.Error();
}

// Killed inside the transaction that grows it, the file is the earlier
// program's still, and grows whole at the next open.
TEST_P(Growth, AKilledGrowthLeavesTheOlderFile) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Engine e(store());
    e.SetGrowingHook([] { raise(SIGKILL); });
    NewPeople f(e);
    f.Open();
    _exit(3);  // the hook never ran
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  {
    Engine e(store());
    OldPeople old(e);
    // A database server lets go of a killed station's locks once it sees
    // the connection gone, which may take a moment.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      old.Open();
      if (e.ErrorCode() != kFileLocked) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
    EXPECT_EQ(old.Records(), 3);
  }
  Engine e(store());
  NewPeople f(e);
  f.Open();
  ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  EXPECT_EQ(ByName(f), (std::vector<std::string>{"Adams/Boston//0", "Miller/Boston//0", "Young/Boston//0"}));
}

// A station of the earlier program has the file open: the later one cannot
// grow it, says why, and leaves it working for the other; once that one is
// gone it grows, and a second station of its own shares it after.
TEST_P(Growth, ASecondStationOpenMeanwhile) {
  Engine old_engine(store());
  OldPeople old(old_engine);
  old.Share();
  ASSERT_EQ(old_engine.ErrorCode(), 0) << old_engine.Error();

  Engine e(store());
  NewPeople f(e);
  f.Share();
  EXPECT_EQ(e.ErrorCode(), kGrowthWaits);
  EXPECT_EQ(e.Error(), "FILE GROWS: OTHERS MUST CLOSE");
  EXPECT_FALSE(f.is_open());
  f.Open();
  EXPECT_EQ(e.ErrorCode(), kFileLocked);
  EXPECT_TRUE(e.TakeGrownFiles().empty());

  old.NUMBER = 1;
  old.Get(old.NUMBERKEY);
  old.Hold();
  old.CITY = "Salem";
  old.Put();
  EXPECT_EQ(old_engine.ErrorCode(), 0) << old_engine.Error();
  old.Close();

  f.Share();
  ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  EXPECT_EQ(e.TakeGrownFiles().size(), 1u);
  Engine second_engine(store());
  NewPeople second(second_engine);
  second.Share();
  ASSERT_EQ(second_engine.ErrorCode(), 0) << "shared again after growing: " << second_engine.Error();
  EXPECT_TRUE(second_engine.TakeGrownFiles().empty());
  EXPECT_EQ(ByName(second), (std::vector<std::string>{"Adams/Boston//0", "Miller/Boston//0", "Young/Salem//0"}));
  old.Share();
  EXPECT_EQ(old_engine.ErrorCode(), kFieldMismatch);
}

// The station of the earlier program closes a moment after the later one
// came: the later one grows the file without stopping.
TEST_P(Growth, AStationOfTheEarlierProgramClosingAMomentLaterLetsTheFileGrow) {
  Engine old_engine(store());
  OldPeople old(old_engine);
  old.Share();
  ASSERT_EQ(old_engine.ErrorCode(), 0) << old_engine.Error();
  Engine e(store());
  NewPeople f(e);
  std::thread later([&] { f.Share(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  old.Close();
  later.join();
  ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
  EXPECT_EQ(e.TakeGrownFiles().size(), 1u);
}

// Two stations of the later program starting together on the older file:
// one grows it; the other opens it too, unless it came while the file was
// being grown, which takes it alone: then it is refused, as a station that
// comes while another rebuilds the keys at its start.
TEST_P(Growth, TwoStationsStartingTogetherGrowItOnce) {
  Engine a_engine(store()), b_engine(store());
  NewPeople a(a_engine), b(b_engine);
  std::atomic<int> ready{0};
  const auto start = [&](File& f) {
    ++ready;
    while (ready < 2) {
    }
    f.Share();
  };
  std::thread first([&] { start(a); }), second([&] { start(b); });
  first.join();
  second.join();
  for (Engine* e : {&a_engine, &b_engine})
    EXPECT_TRUE(e->ErrorCode() == 0 || e->ErrorCode() == kFileLocked) << e->Error();
  EXPECT_TRUE(a_engine.ErrorCode() == 0 || b_engine.ErrorCode() == 0);
  EXPECT_EQ(a_engine.TakeGrownFiles().size() + b_engine.TakeGrownFiles().size(), 1u);
  NewPeople& opened = a_engine.ErrorCode() == 0 ? a : b;
  EXPECT_EQ(ByName(opened), (std::vector<std::string>{"Adams/Boston//0", "Miller/Boston//0", "Young/Boston//0"}));
}

INSTANTIATE_TEST_SUITE_P(Stores, Growth, ::testing::Values(testing::Backend::kSqlite, testing::Backend::kPostgres),
                         testing::BackendName);

}  // namespace
}  // namespace brinmore::record
