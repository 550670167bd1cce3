// Shared use and crashes, as scenarios over the real files: two stations on
// one directory for the races, a child process killed with SIGKILL at a
// chosen point for the crashes, a small full file system for the disk.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "contacts/deletion.h"
#include "files/check_files.h"
#include "contacts/update_client.h"
#include "files/demo.h"
#include "files/files.h"
#include "text/text.h"
#include "gtest/gtest.h"
#include "shell/prompts.h"
#include "shell/startup.h"
#include "support/station.h"
#include "support/test_store.h"
#include "support/tmux.h"

namespace brinmore {
namespace {

namespace fs = std::filesystem;
using testing::Station;
using testing::TempDir;

bool Contains(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

// Runs body in a child process, which then ends with SIGKILL: the crash at
// the chosen point. The child opens its own station on the store, shared.
void CrashAfter(const record::Store& store, const std::function<void(Program&)>& body) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Station s(store);
    for (record::File* f : s.p().files.order) f->Share();
    body(s.p());
    raise(SIGKILL);
    _exit(3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended otherwise: " << status;
}

// Counts the records of `file` whose `link` holds number.
int CountLinked(record::File& file, record::LongField& link, int32_t number) {
  int n = 0;
  file.Set();
  for (file.Next(); file.engine().ErrorCode() == 0; file.Next())
    if (link.get() == number) ++n;
  file.engine().ClearError();
  return n;
}

// Every record filed under a contact number, over the six dependent files
// and the notes of other contacts numbered the same.
int FiledUnder(Program& p, int32_t number) {
  return CountLinked(p.CON, p.CON.COMNUMBER, number) + CountLinked(p.NTS, p.NTS.COMNUMBER, number) +
         CountLinked(p.HIS, p.HIS.COMNUMBER, number) + CountLinked(p.APP, p.APP.COMNUMBER, number) +
         CountLinked(p.FOL, p.FOL.COMNUMBER, number) + CountLinked(p.HOT, p.HOT.COMNUMBER, number);
}

int32_t AddContactNamed(Program& p, const char* last, bool pre_added = false) {
  p.COM.Clear();
  p.COM.LASTNAME = last;
  EXPECT_TRUE(files::AddContact(p.files, pre_added)) << p.engine.Error();
  return p.COM.NUMBER;
}

// One record under `number` in each dependent file, and a note of its other
// contact.
void FileUnder(Program& p, int32_t number) {
  p.CON.Clear();
  p.CON.COMNUMBER = number;
  p.CON.LASTNAME = "Other";
  ASSERT_TRUE(files::AddOtherContact(p.files));
  p.NTS.Clear();
  p.NTS.COMNUMBER = number;
  p.NTS.CONNUMBER = p.CON.NUMBER.get();
  p.NTS.Add();
  p.HIS.Clear();
  p.HIS.COMNUMBER = number;
  p.HIS.ACTIVITY = "Phone";
  p.HIS.Add();
  p.APP.Clear();
  p.APP.COMNUMBER = number;
  p.APP.DATE = p.Today() + number;
  p.APP.Add();
  p.FOL.Clear();
  p.FOL.COMNUMBER = number;
  p.FOL.Add();
  p.HOT.Clear();
  p.HOT.COMNUMBER = number;
  p.HOT.Add();
  ASSERT_EQ(p.engine.ErrorCode(), 0) << p.engine.Error();
}

// Two stations on one store, as every store: the directory's own files and
// a database.
class SharedStations : public ::testing::TestWithParam<testing::Backend> {
 protected:
  void SetUp() override {
    if (!store_.usable(GetParam())) GTEST_SKIP() << testing::kNoServer;
    testing::CreateFiles(store());
    for (Station* s : {&a_, &b_}) {
      s->p().multi_user = 'M';
      for (record::File* f : s->p().files.order) {
        f->Share();
        ASSERT_EQ(s->p().engine.ErrorCode(), 0) << f->name() << ": " << s->p().engine.Error();
      }
    }
  }
  Program& a() { return a_.p(); }
  Program& b() { return b_.p(); }

  const record::Store& store() const { return store_.store(); }

  TempDir dir_;
  testing::TestStore store_{GetParam(), dir_.path()};
  Station a_{store()};
  Station b_{store()};
};

INSTANTIATE_TEST_SUITE_P(Stores, SharedStations, ::testing::Values(testing::Backend::kSqlite, testing::Backend::kPostgres),
                         testing::BackendName);

// ---- A delete deletes only what its warning showed --------------------------

TEST_P(SharedStations, DeleteOfAPreAddedRecordCompletedMeanwhileDeletesNothing) {
  // A's Ins has pre-added a blank contact; B's list shows it and B asks to
  // delete it: the warning shows it blank. A completes it meanwhile.
  const int32_t number = AddContactNamed(a(), "", true);
  b().COM.NUMBER = number;
  b().COM.Get(b().COM.NUMBERKEY);
  ASSERT_EQ(b().engine.ErrorCode(), 0);
  a().COM.LASTNAME = "Newman";
  a().COM.Put();
  ASSERT_EQ(a().engine.ErrorCode(), 0);

  b().ACTION = 3;
  b_.screen().Type("{Enter}");
  EXPECT_THROW(DEL_FORM(b()), screen::KeyScriptExhausted);
  EXPECT_TRUE(Contains(b_.screen().Text(), "Changed By Another Station!")) << b_.screen().Text();
  EXPECT_TRUE(Contains(b_.screen().Text(), "information to Newman,")) << b_.screen().Text();
  EXPECT_EQ(a().COM.Records(), 1);

  // Seen as it now is, a second Enter deletes it.
  b_.screen().Type("{Enter}");
  DEL_FORM(b());
  EXPECT_EQ(b().ACTION, 0);
  EXPECT_EQ(a().COM.Records(), 0);
}

// ---- A number given out again brings nothing with it ------------------------

TEST_P(SharedStations, ANumberGivenOutAgainBringsNoLeftovers) {
  AddContactNamed(a(), "Keeper");
  const int32_t doomed = AddContactNamed(a(), "Doomed");
  FileUnder(a(), 1);
  FileUnder(a(), doomed);
  a().COM.Close();  // the child's delete must not wait for this station
  a().COM.Share();
  // Killed after the contact is deleted and before its dependents are.
  CrashAfter(store(), [doomed](Program& p) {
    p.COM.NUMBER = doomed;
    p.COM.Get(p.COM.NUMBERKEY);
    p.COM.Delete();
  });
  // B still shows the contact and logs a call for it (F2) after the delete.
  b().HIS.Clear();
  b().HIS.COMNUMBER = doomed;
  b().HIS.ACTIVITY = "Phone";
  b().HIS.Add();
  ASSERT_GT(FiledUnder(b(), doomed), 0);

  // The next new contact of a station of an earlier release, which keeps no
  // numbers given, gets the same number, and nothing filed under it.
  b().COM.SetMark(files::kNumbersGivenMark, std::to_string(doomed - 1));
  EXPECT_EQ(AddContactNamed(b(), "Newcomer", true), doomed);
  EXPECT_EQ(FiledUnder(b(), doomed), 0);
  EXPECT_EQ(FiledUnder(b(), 1), 6);
  // A new other contact's number is cleared of leftover notes the same way.
  b().CON.Clear();
  b().CON.COMNUMBER = 1;
  ASSERT_TRUE(files::AddOtherContact(b().files));
  const int32_t con = b().CON.NUMBER;
  b().CON.Delete();
  b().NTS.Clear();
  b().NTS.CONNUMBER = con;
  b().NTS.Add();
  b().CON.SetMark(files::kNumbersGivenMark, std::to_string(con - 1));
  b().CON.Clear();
  ASSERT_TRUE(files::AddOtherContact(b().files));
  EXPECT_EQ(b().CON.NUMBER.get(), con);
  EXPECT_EQ(CountLinked(b().NTS, b().NTS.CONNUMBER, con), 0);
}

TEST_P(SharedStations, ADeleteInterruptedBeforeItsDependentsIsFinishedAtStartUp) {
  AddContactNamed(a(), "Keeper");
  const int32_t doomed = AddContactNamed(a(), "Doomed");
  AddContactNamed(a(), "Highest");  // so the number is not given out again
  FileUnder(a(), 1);
  FileUnder(a(), doomed);
  a().COM.Close();
  a().COM.Share();
  // The list's delete, killed after the warning deleted the contact and
  // before the list removed what was filed under it.
  CrashAfter(store(), [doomed](Program& p) {
    p.COM.NUMBER = doomed;
    p.COM.Get(p.COM.NUMBERKEY);
    p.ACTION = 3;
    p.screen.SetHelpDirectory(BRINMORE_HELP_DIR);
    static_cast<screen::HeadlessBackend&>(p.screen.backend()).Type("{Enter}");
    DEL_FORM(p);
  });
  ASSERT_GT(FiledUnder(b(), doomed), 0);
  Station c(store());
  c.p().multi_user = 'M';
  G_OPENFILES(c.p());
  EXPECT_EQ(FiledUnder(c.p(), doomed), 0);
  EXPECT_EQ(FiledUnder(c.p(), 1), 6);
  EXPECT_EQ(c.p().COM.Records(), 2);
  EXPECT_TRUE(c.p().COM.UnfinishedRemovals().empty());
}

TEST_P(SharedStations, ACrashWhileLeftoversAreRemovedIsRemovedAgainNextTime) {
  const int32_t doomed = AddContactNamed(a(), "Doomed");
  FileUnder(a(), doomed);
  FileUnder(a(), doomed);
  a().COM.Delete();  // the dependents stay: a delete interrupted
  a().COM.Close();
  a().COM.Share();
  // Killed half-way through removing them, before the number is given out.
  CrashAfter(store(), [doomed](Program& p) {
    p.NTS.Clear(-1);
    p.NTS.COMNUMBER = doomed;
    p.NTS.SetByValue(p.NTS.COMKEY);
    p.NTS.Next();
    p.NTS.Delete();
  });
  // Given out again only by a station of an earlier release, which keeps no
  // numbers given; this one gives the next.
  EXPECT_EQ(AddContactNamed(b(), "Second try"), doomed + 1);
  EXPECT_EQ(FiledUnder(b(), doomed + 1), 0);
  b().COM.SetMark(files::kNumbersGivenMark, std::to_string(doomed - 1));
  b().COM.Delete();
  EXPECT_EQ(AddContactNamed(b(), "Second try"), doomed);
  EXPECT_EQ(FiledUnder(b(), doomed), 0);
  EXPECT_EQ(b().COM.Records(), 1);
}

// ---- Pre-added records left by a station that ended ------------------------

TEST_P(SharedStations, StartUpRemovesPreAddedRecordsNoLiveStationOwns) {
  AddContactNamed(a(), "Completed");
  // A live station's form is open on a pre-added contact.
  const int32_t live = AddContactNamed(a(), "", true);
  // A station killed with its form open on a new contact, whose Activity
  // menu had filed a note and another contact under it already.
  int32_t abandoned = 0;
  CrashAfter(store(), [&](Program& p) {
    p.COM.Clear();
    if (!files::AddContact(p.files, true)) _exit(4);
    FileUnder(p, p.COM.NUMBER);
    // ... and one completed just before the kill: it stays.
    p.COM.Clear();
    if (!files::AddContact(p.files, true)) _exit(4);
    p.COM.LASTNAME = "Finished";
    p.COM.Put();
  });
  abandoned = live + 1;
  ASSERT_EQ(b().COM.Records(), 4);
  ASSERT_GT(FiledUnder(b(), abandoned), 0);

  Station c(store());
  c.p().multi_user = 'M';
  G_OPENFILES(c.p());
  EXPECT_EQ(c.p().COM.Records(), 3);
  for (int32_t n : {1, live, live + 2}) {
    c.p().COM.NUMBER = n;
    c.p().COM.Get(c.p().COM.NUMBERKEY);
    EXPECT_EQ(c.p().engine.ErrorCode(), 0) << n;
  }
  EXPECT_EQ(FiledUnder(c.p(), abandoned), 0);

  // Once A's form is abandoned in turn (A ends without tidying), the next
  // start-up removes that one too; the completed ones never.
  for (record::File* f : a().files.order) f->Close();
  Station d(store());
  d.p().multi_user = 'M';
  G_OPENFILES(d.p());
  EXPECT_EQ(d.p().COM.Records(), 2);
}

TEST_P(SharedStations, OnlyAWriteOutsideAPassCompletesAPreAddedRecord) {
  // A's form is open on a new contact. B's mass update (a pass) writes
  // every contact, the blank one too: that is no user's completion, and
  // the record stays A's to finish or to remove. A single write is one.
  const int32_t number = AddContactNamed(a(), "", true);
  const int64_t record = a().COM.Pointer();
  b().COM.Stream();
  b().COM.Get(record);
  b().COM.SENDLETTERS = "Y";
  b().COM.Put();
  b().COM.Flush();
  ASSERT_EQ(b().engine.ErrorCode(), 0) << b().engine.Error();
  EXPECT_TRUE(b().COM.StillPreAdded(record));

  // Killed now, A leaves it for the next start-up to remove.
  for (record::File* f : a().files.order) f->Close();
  Station c(store());
  c.p().multi_user = 'M';
  G_OPENFILES(c.p());
  EXPECT_EQ(c.p().COM.Records(), 0) << "contact " << number;

  const int32_t second = AddContactNamed(b(), "", true);
  c.p().COM.NUMBER = second;
  c.p().COM.Get(c.p().COM.NUMBERKEY);
  c.p().COM.LASTNAME = "Newman";
  c.p().COM.Put();
  ASSERT_EQ(c.p().engine.ErrorCode(), 0);
  EXPECT_FALSE(c.p().COM.StillPreAdded(c.p().COM.Pointer()));
}

TEST_P(SharedStations, AbandoningTheOpenFormsRemovesThePreAddedRecordAndItsDependents) {
  // What the ending signals run: the list's undo of its pre-added record.
  const int32_t number = AddContactNamed(a(), "", true);
  FileUnder(a(), number);
  const int64_t record = a().COM.Pointer();
  a().OnAbandon([&] {
    a().COM.Hold();
    a().COM.Get(record);
    a().COM.Delete();
    files::RemoveContactDependents(a().files, number);
  });
  a().AbandonOpenForms();
  EXPECT_EQ(b().COM.Records(), 0);
  EXPECT_EQ(FiledUnder(b(), number), 0);
}

// ---- Locks follow the file, not its name ---------------------------------

TEST(StationLocks, ALinkedDataFileIsTheSameFileForItsLocks) {
  TempDir real, linked;
  testing::CreateFiles(real.path());
  for (const char* name : {"COMPANY.DAT", "CONTACT.DAT", "NOTES.DAT", "DESCRIP.DAT", "PERSONAL.DAT", "LETTERS.DAT",
                           "APPOINT.DAT", "HISTORY.DAT", "HOT.DAT", "FOLLOWUP.DAT"})
    fs::create_symlink(real.path() / name, linked.path() / name);
  Station a(real.path()), b(linked.path());
  a.p().COM.Open();
  ASSERT_EQ(a.p().engine.ErrorCode(), 0);
  b.p().COM.Share();
  EXPECT_EQ(b.p().engine.ErrorCode(), record::kFileLocked);
  a.p().COM.Close();

  // Shared through both names, a held record is held for both.
  for (Station* s : {&a, &b}) {
    for (record::File* f : s->p().files.order) f->Share();
    ASSERT_EQ(s->p().engine.ErrorCode(), 0);
  }
  a.p().COM.Clear();
  a.p().COM.LASTNAME = "Held";
  ASSERT_TRUE(files::AddContact(a.p().files)) << a.p().engine.Error();
  a.p().COM.Hold();
  a.p().COM.Get(a.p().COM.Pointer());
  b.p().engine.SetLockRetries(1);
  b.p().COM.Hold();
  b.p().COM.Get(a.p().COM.Pointer());
  EXPECT_EQ(b.p().engine.ErrorCode(), record::kRecordHeld);
  // No lock file of its own is made, in either directory.
  for (const fs::path& dir : {real.path(), linked.path()})
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".LCK") << e.path();
}

TEST(StationLocks, ALinkedLogOrLockFileIsRefusedByName) {
  TempDir dir, outside;
  testing::CreateFiles(dir.path());
  struct Case {
    const char* sidecar;
  } cases[] = {{"COMPANY.DAT-shm"}, {"COMPANY.DAT-wal"}};
  for (const Case& c : cases) {
    const fs::path target = outside.path() / "made-here";
    for (const char* stale : {"COMPANY.DAT-shm", "COMPANY.DAT-wal"}) fs::remove(dir.path() / stale);
    fs::create_symlink(target, dir.path() / c.sidecar);
    Station s(dir.path());
    s.p().COM.Share();
    EXPECT_NE(s.p().engine.ErrorCode(), 0) << c.sidecar;
    EXPECT_TRUE(Contains(s.p().engine.Error(), c.sidecar)) << s.p().engine.Error();
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "created outside the data directory";
  }
}

// ---- Waiting for another station -------------------------------------------

// Another program holds the write lock of COMPANY for a while: on the
// directory a program of its own on COMPANY.DAT, on a database a station in
// a pass that writes nothing.
class ForeignWriter {
 public:
  ForeignWriter(const record::Store& store, std::chrono::milliseconds hold) {
    if (store.is_database()) {
      engine_ = std::make_unique<record::Engine>(store);
      company_ = std::make_unique<files::CompanyFile>(*engine_);
      company_->Share();
      company_->Stream();
      locked_ = engine_->ErrorCode() == 0;
    } else {
      sqlite3_open((store.directory / "COMPANY.DAT").c_str(), &db_);
      locked_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    thread_ = std::thread([this, hold] {
      std::this_thread::sleep_for(hold);
      if (company_) {
        company_->Flush();
      } else {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      }
    });
  }
  ~ForeignWriter() {
    thread_.join();
    sqlite3_close(db_);
  }
  bool locked() const { return locked_; }

 private:
  sqlite3* db_ = nullptr;
  std::unique_ptr<record::Engine> engine_;
  std::unique_ptr<files::CompanyFile> company_;
  bool locked_ = false;
  std::thread thread_;
};

TEST_P(SharedStations, AWaitSaysSoAfterASecondAndCtrlEscGivesUpWithNothingWritten) {
  AddContactNamed(a(), "Before");
  // The status line as the user sees it while the station waits.
  std::string row25;
  int calls = 0;
  const record::Engine::WaitHandler shown = a().engine.wait_handler();
  a().engine.SetWaitHandler({.waiting = [&](int ms) {
                               if (calls++ == 0) {
                                 EXPECT_GE(ms, 1000);
                                 bool go_on = shown.waiting(ms);
                                 row25 = a_.screen().Row(25);
                                 return go_on;
                               }
                               return shown.waiting(ms);
                             },
                             .done = shown.done});
  ForeignWriter writer(store(), std::chrono::seconds(4));
  ASSERT_TRUE(writer.locked());
  a().ACTION = 2;
  a().COM.NUMBER = 1;
  a().COM.Get(a().COM.NUMBERKEY);
  // Change the last name, complete; give up the wait; leave without saving.
  a_.screen().Type("{Up}{Up}{Up}{Up}{Up}{Up}{Up}{Up}{Up}{Up}{Up}{Up}{Up}{Up}{Up}{Up}{Up}{Up}{Up}");
  a_.screen().Type("{Ctrl-Y}After{Ctrl-Enter}{Ctrl-Esc}");
  EXPECT_THROW(UPDATECLIENT(a()), screen::KeyScriptExhausted);
  EXPECT_TRUE(Contains(row25, "Waiting for another station")) << row25;
  EXPECT_TRUE(Contains(a_.screen().Text(), "FILE LOCKED BY ANOTHER STATION")) << a_.screen().Text();
  EXPECT_TRUE(Contains(a_.screen().Text(), "After")) << "the edits stay on the form";
  EXPECT_FALSE(Contains(a_.screen().Row(25), "Waiting")) << "the status line goes with the wait";
  b().COM.NUMBER = 1;
  b().COM.Get(b().COM.NUMBERKEY);
  EXPECT_EQ(b().COM.LASTNAME.str(), "Before");
}

TEST_P(SharedStations, AWaitThatEndsByItselfWritesAsUsual) {
  AddContactNamed(a(), "Before");
  ForeignWriter writer(store(), std::chrono::milliseconds(1300));
  ASSERT_TRUE(writer.locked());
  a().COM.LASTNAME = "After";
  a().COM.Put();
  EXPECT_EQ(a().engine.ErrorCode(), 0);
  EXPECT_FALSE(Contains(a_.screen().Row(25), "Waiting"));
}

// ---- A full disk is a full disk ---------------------------------------------

// Runs body in a child with a tmpfs of `kib` KiB mounted on mount_point (a
// mount namespace of its own, so nothing outside sees it). Returns false when
// the system allows no such mount here.
bool OnSmallFileSystem(const fs::path& mount_point, int kib, const std::function<int()>& body, int* result) {
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    const std::string size = "size=" + std::to_string(kib) + "k";
    if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, size.c_str()) != 0) _exit(77);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 77) return false;
  *result = WEXITSTATUS(status);
  return true;
}

// Fills the file system of dir up to `free_kib` KiB left.
void FillLeaving(const fs::path& dir, int free_kib) {
  const fs::path ballast = dir / "ballast";
  {
    std::ofstream out(ballast, std::ios::binary);
    const std::string block(1024, 'x');
    while (out.write(block.data(), block.size())) {
    }
  }
  std::error_code ec;
  const auto size = fs::file_size(ballast, ec);
  const auto keep = size > static_cast<uintmax_t>(free_kib) * 1024 ? size - static_cast<uintmax_t>(free_kib) * 1024 : 0;
  fs::resize_file(ballast, keep, ec);
}

TEST(FullDisk, EveryFailureOnAFullDiskIsDiskFullNeverADamagedFile) {
  TempDir dir;
  for (int free_kib : {0, 16, 64, 128, 256}) {
    int result = -1;
    const bool ran = OnSmallFileSystem(dir.path(), 1024, [&]() -> int {
      if (!files::CreateEmptyFiles(dir.path())) return 10;
      FillLeaving(dir.path(), free_kib);
      Station s(dir.path());
      Program& p = s.p();
      for (record::File* f : p.files.order) {
        f->Share();
        const int code = p.engine.ErrorCode();
        if (code != 0 && code != record::kDiskFull) return 20 + code % 50;
        if (code != 0) return 0;  // reported as what it is; start-up ends here
      }
      // Open: add until the disk refuses.
      for (int i = 0; i < 100000; ++i) {
        p.COM.Clear();
        p.COM.LASTNAME = "Filler " + std::to_string(i);
        p.COM.COMPANY = std::string(35, 'c');
        if (!files::AddContact(p.files)) return p.engine.ErrorCode() == record::kDiskFull ? 0 : 30 + p.engine.ErrorCode() % 50;
      }
      return 11;
    }, &result);
    if (!ran) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(result, 0) << free_kib << " KiB free";
  }
}

TEST(FullDisk, StartUpOnAFullDiskSaysDiskFull) {
  TempDir dir;
  int result = -1;
  const bool ran = OnSmallFileSystem(dir.path(), 1024, [&]() -> int {
    if (!files::CreateEmptyFiles(dir.path())) return 10;
    FillLeaving(dir.path(), 0);
    Station s(dir.path());
    s.p().multi_user = 'M';
    s.screen().Type("{Enter}");
    try {
      G_OPENFILES(s.p());
    } catch (const ProgramExit&) {
    }
    return Contains(s.screen().Text(), "DISK FULL") ? 0 : 12;
  }, &result);
  if (!ran) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(result, 0);
}

// ---- An interrupted set-up leaves no half set -------------------------------

TEST(SetUp, AKilledDemoLeavesNoHalfSetAndTheNextRunTidiesUp) {
  TempDir dir;
  for (int delay_ms : {5, 60, 250}) {
    const fs::path target = dir.path() / ("set" + std::to_string(delay_ms));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      files::CreateDemoFiles(target, 20000, dates::FromCivil(2026, 12, 20));
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    int data_files = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(target, ec))
      if (e.path().extension() == ".DAT") ++data_files;
    EXPECT_TRUE(data_files == 0 || data_files == 10) << data_files << " after " << delay_ms << " ms";
    if (data_files == 10) continue;
    EXPECT_TRUE(files::CreateDemoFiles(target, 5, dates::FromCivil(2026, 12, 20)).ok);
    int after = 0;
    for (const auto& e : fs::directory_iterator(target)) {
      EXPECT_FALSE(Contains(e.path().filename().string(), ".brinmore-new")) << e.path();
      if (e.path().extension() == ".DAT") ++after;
    }
    EXPECT_EQ(after, 10);
  }
}

// ---- The ending signals abandon the open form --------------------------------

TEST(EndingSignals, AnOpenNewContactFormIsAbandonedBeforeTheProgramEnds) {
  if (!testing::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    int sig;
    const char* name;
  } cases[] = {{SIGTERM, "TERM"}, {SIGHUP, "HUP"}, {SIGINT, "INT"}};
  for (const Case& c : cases) {
    TempDir dir;
    testing::CreateFiles(dir.path());
    testing::TmuxPane pane(dir.path(), {testing::ProgramPath(), "--shared"});
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(pane.WaitFor("Contact / Last Name")) << pane.Screen();
    pane.Keys({"Enter"});
    ASSERT_TRUE(pane.WaitFor("Primary Contact")) << pane.Screen();  // an empty list opens the add form
    pane.Text("Halfway");
    pane.Keys({"Enter"});
    ASSERT_TRUE(pane.WaitFor("Record will be Added")) << pane.Screen();
    {
      Station look(dir.path());
      look.p().COM.Share();
      ASSERT_EQ(look.p().COM.Records(), 1) << "the form's record is pre-added";
    }
    std::string shell_pid, program_pid;
    pane.Tmux({"list-panes", "-t", "t", "-F", "#{pane_pid}"}, &shell_pid);
    testing::RunCommand({"pgrep", "-P", std::to_string(std::stoi(shell_pid)), "-x", "brinmore"}, &program_pid);
    ASSERT_FALSE(program_pid.empty()) << c.name;
    ASSERT_EQ(kill(std::stoi(program_pid), c.sig), 0);
    ASSERT_TRUE(pane.WaitFor("EXIT rc=")) << pane.Screen();
    Station look(dir.path());
    look.p().COM.Open();
    EXPECT_EQ(look.p().COM.Records(), 0) << "SIG" << c.name;
  }
}


// ---- Damaged files ------------------------------------------------------------

// Overwrites, with garbage, the page in the middle of a b-tree (a key's
// index or a file's table) of a closed data file: the damage a bad sector
// does, in a place the checks at open do not read.
void DamageMiddlePage(const fs::path& file, const std::string& tree) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  int64_t page_size = 0, root = 0;
  sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr);
  if (sqlite3_step(st) == SQLITE_ROW) page_size = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, tree.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(st) == SQLITE_ROW) root = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  ASSERT_GT(root, 1);
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<unsigned char> page(static_cast<size_t>(page_size));
  f.seekg((root - 1) * page_size);
  f.read(reinterpret_cast<char*>(page.data()), page_size);
  ASSERT_TRUE(page[0] == 2 || page[0] == 5) << "the tree is one page: too small to damage in the middle";
  const int cells = page[3] << 8 | page[4];
  const int at = page[12 + 2 * (cells / 2)] << 8 | page[13 + 2 * (cells / 2)];
  const int64_t child = int64_t{page[at]} << 24 | page[at + 1] << 16 | page[at + 2] << 8 | page[at + 3];
  const std::string garbage(static_cast<size_t>(page_size), '\xff');
  f.seekp((child - 1) * page_size);
  f.write(garbage.data(), page_size);
}

// Gives the last record of a leaf page in the middle of `tree` the number
// of the page's first record: a page whose numbers run backwards.
void NumberBackwards(const fs::path& file, const std::string& tree) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  int64_t page_size = 0, root = 0;
  sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr);
  if (sqlite3_step(st) == SQLITE_ROW) page_size = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, tree.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(st) == SQLITE_ROW) root = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  ASSERT_GT(root, 1);
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  const auto read_page = [&](int64_t n) {
    std::vector<unsigned char> page(static_cast<size_t>(page_size));
    f.seekg((n - 1) * page_size);
    f.read(reinterpret_cast<char*>(page.data()), page_size);
    return page;
  };
  std::vector<unsigned char> page = read_page(root);
  ASSERT_EQ(page[0], 5) << "the table is one page: too small to damage in the middle";
  const int cells = page[3] << 8 | page[4];
  const int at = page[12 + 2 * (cells / 2)] << 8 | page[13 + 2 * (cells / 2)];
  const int64_t leaf = int64_t{page[at]} << 24 | page[at + 1] << 16 | page[at + 2] << 8 | page[at + 3];
  page = read_page(leaf);
  ASSERT_EQ(page[0], 13) << "not a leaf";
  const int n = page[3] << 8 | page[4];
  ASSERT_GT(n, 2);
  // A cell: its payload's size, then its number, both varints.
  const auto number_at = [&](int cell) {
    int pos = page[8 + 2 * cell] << 8 | page[9 + 2 * cell];
    while (page[pos] & 0x80) ++pos;
    const int from = ++pos;
    while (page[pos] & 0x80) ++pos;
    return std::pair<int, int>{from, pos + 1 - from};
  };
  const auto [first, first_len] = number_at(0);
  const auto [last, last_len] = number_at(n - 1);
  ASSERT_EQ(first_len, last_len);
  std::copy_n(page.begin() + first, first_len, page.begin() + last);
  f.seekp((leaf - 1) * page_size);
  f.write(reinterpret_cast<const char*>(page.data()), page_size);
}

class DamagedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files::CreateDemoFiles(dir_.path(), kContacts, dates::FromCivil(2026, 12, 20)).ok);
  }
  int Run(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> all = {testing::ProgramPath()};
    all.insert(all.end(), args.begin(), args.end());
    return testing::RunCommand(all, out);
  }
  static constexpr int kContacts = 3000;
  TempDir dir_;
};

TEST_F(DamagedFiles, AListThatMeetsADamagedKeyRebuildsItAndGoesOn) {
  DamageMiddlePage(dir_.path() / "COMPANY.DAT", "key_LASTKEY");
  Station s(dir_.path());
  Program& p = s.p();
  p.COM.Share();
  ASSERT_EQ(p.engine.ErrorCode(), 0) << p.engine.Error();
  int read = 0;
  p.COM.Set(p.COM.LASTKEY);
  for (p.COM.Next(); p.engine.ErrorCode() == 0; p.COM.Next()) ++read;
  EXPECT_EQ(p.engine.ErrorCode(), record::kRecordNotAvailable) << p.engine.Error();
  EXPECT_EQ(read, kContacts);
  p.COM.Close();
  std::string out;
  EXPECT_EQ(Run({"--check", dir_.path().string()}, &out), files::kAllWell) << out;
}

TEST_F(DamagedFiles, CheckFindsRepairMendsAndKeepsTheDamagedFile) {
  std::string out;
  EXPECT_EQ(Run({"--check", dir_.path().string()}, &out), files::kAllWell) << out;
  EXPECT_TRUE(Contains(out, "COMPANY.DAT: ok, 3000 records")) << out;
  // What the notes file keeps beside its records, which the copy must keep.
  int notes = 0;
  std::string id;
  {
    Station s(dir_.path());
    record::File& nts = s.p().NTS;
    nts.Open();
    id = nts.DataSetId();
    nts.SetMark("kept", "through a repair");
    nts.Set(s.p().NTS.CONKEY);
    nts.Next();
    nts.DeleteNoting(4321);
    ASSERT_EQ(s.p().engine.ErrorCode(), 0) << s.p().engine.Error();
    notes = static_cast<int>(nts.Records());
  }
  DamageMiddlePage(dir_.path() / "COMPANY.DAT", "key_LASTKEY");
  DamageMiddlePage(dir_.path() / "NOTES.DAT", "NOTES");

  EXPECT_EQ(Run({"--check", dir_.path().string()}, &out), files::kDamageFound) << out;
  EXPECT_TRUE(Contains(out, "COMPANY.DAT: keys damaged")) << out;
  EXPECT_TRUE(Contains(out, "NOTES.DAT: records damaged")) << out;
  EXPECT_TRUE(Contains(out, "HISTORY.DAT: ok")) << out;

  EXPECT_EQ(Run({"--repair", dir_.path().string()}, &out), files::kDamageFound) << out;
  EXPECT_TRUE(Contains(out, "COMPANY.DAT: keys rebuilt, 3000 records")) << out;
  const size_t line = out.find("NOTES.DAT: records damaged; records copied into a new file, ");
  ASSERT_NE(line, std::string::npos) << out;
  long long saved = 0, lost = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + line, "NOTES.DAT: records damaged; records copied into a new file, %lld saved, %lld lost",
                        &saved, &lost),
            2)
      << out;
  EXPECT_GT(saved, 0);
  EXPECT_GT(lost, 0);
  EXPECT_EQ(saved + lost, notes);
  int kept = 0;
  for (const auto& e : fs::directory_iterator(dir_.path()))
    if (e.path().filename().string().rfind("NOTES.DAT.damaged-", 0) == 0) ++kept;
  EXPECT_EQ(kept, 1);

  EXPECT_EQ(Run({"--check", dir_.path().string()}, &out), files::kAllWell) << out;
  EXPECT_TRUE(Contains(out, "NOTES.DAT: ok, " + std::to_string(saved) + " records")) << out;
  Station s(dir_.path());
  record::File& nts = s.p().NTS;
  nts.Open();
  EXPECT_EQ(nts.DataSetId(), id);
  EXPECT_EQ(nts.Mark("kept"), "through a repair");
  EXPECT_EQ(nts.UnfinishedRemovals(), std::vector<int64_t>{4321});
}

TEST_F(DamagedFiles, CheckCannotRunWithoutTheFilesOrWhileAStationHasThem) {
  std::string out;
  EXPECT_EQ(Run({"--check", (dir_.path() / "nowhere").string()}, &out), files::kCouldNotRun) << out;
  Station s(dir_.path());
  s.p().COM.Share();
  EXPECT_EQ(Run({"--repair", dir_.path().string()}, &out), files::kCouldNotRun) << out;
  EXPECT_TRUE(Contains(out, "in use by a station")) << out;
  fs::remove(dir_.path() / "LETTERS.DAT");
  s.p().COM.Close();
  EXPECT_EQ(Run({"--check", dir_.path().string()}, &out), files::kDamageFound) << out;
  EXPECT_TRUE(Contains(out, "LETTERS.DAT: cannot be used (FILE NOT FOUND)")) << out;
}

TEST_F(DamagedFiles, ARepairOfRecordsNumberedBackwardsEnds) {
  NumberBackwards(dir_.path() / "NOTES.DAT", "NOTES");
  std::string out;
  EXPECT_EQ(Run({"--check", dir_.path().string()}, &out), files::kDamageFound) << out;
  // Stopped after two minutes if it goes round in a circle.
  std::vector<std::string> repair = {"timeout", "120", testing::ProgramPath(), "--repair", dir_.path().string()};
  EXPECT_EQ(testing::RunCommand(repair, &out), files::kDamageFound) << out;
  EXPECT_TRUE(Contains(out, "records copied into a new file, ")) << out;
  EXPECT_EQ(Run({"--check", dir_.path().string()}, &out), files::kAllWell) << out;
}

}  // namespace
}  // namespace brinmore
