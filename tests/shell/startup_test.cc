/*
 * Tests how start-up opens the data files, for one station alone or shared, and how a command run
 * from the program closes them and brings them back. The fixture makes new files, a test may then
 * damage, lock or remove one, and G_OPENFILES runs on a Station or on a Program with a recording
 * screen. Lost key indexes are rebuilt and an older file is upgraded, while a missing, foreign or
 * locked file ends in the stop window with ProgramExit. Tests that expect this window type a key
 * for it beforehand. A Station or Program holds its files until it goes out of scope, so inner
 * blocks close them before a file is altered from outside.
 */
#include "shell/startup.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "shell/prompts.h"
#include "support/damage.h"
#include "support/station.h"
#include "support/read_file.h"

namespace brinmore {
namespace {

using testing::ReadFile;

using testing::Station;
using testing::TempDir;

// Counts the entries of /proc/self/fd, which Linux keeps for the running process. The descriptor
// that opendir itself uses is counted too, but equally in both calls, so comparing two results is
// sound.
int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  closedir(d);
  return n;
}

// A headless screen that keeps rows 15 and 25 of every frame shown.
class FrameLog : public screen::HeadlessBackend {
 public:
  // The base class takes the new frame first, because Row and AttrAt then read from it. Messages
  // that are gone by the end of the opening can be found in these lists afterwards.
  void Present(const screen::Grid& grid, int row, int col, bool visible) override {
    HeadlessBackend::Present(grid, row, col, visible);
    row15.push_back(Row(15));
    row25.push_back(Row(25));
    attr25.push_back(AttrAt(25, 40));
  }
  // All three lists grow by one with each frame, so the same index means the same frame.
  std::vector<std::string> row15, row25;
  std::vector<int> attr25;
};

// Makes the files but no Station, so that a test can change them on disk before a program opens
// them.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() { testing::CreateFiles(dir_.path()); }
  TempDir dir_;
};

TEST_F(StartupTest, OpensAllTenFilesShowingLoadingData) {
  Station s(dir_.path());
  G_OPENFILES(s.p());
  for (record::File* f : s.p().files.order) EXPECT_TRUE(f->is_open()) << f->name();
  EXPECT_EQ(s.p().engine.ErrorCode(), 0);
  // For this station alone: another station cannot open any of them.
  Station other(dir_.path());
  other.p().DSC.Open();
  EXPECT_EQ(other.p().engine.ErrorCode(), record::kFileLocked);
  EXPECT_EQ(s.screen().Row(25), "");
}

TEST_F(StartupTest, EachFileShowsLoadingDataAndNothingOnRow25) {
  FrameLog log;
  testing::FixedClock clock;
  Program p(dir_.path(), log, clock.AsClock());
  G_OPENFILES(p);
  int loading = 0;
  for (const std::string& row : log.row15) loading += row.find("LOADING DATA") != std::string::npos;
  // This counts frames, not files, and a file may be shown in more than one, so ten is the lower
  // bound.
  EXPECT_GE(loading, 10);
  for (const std::string& row : log.row25) EXPECT_EQ(row, "");
}

TEST_F(StartupTest, KeysOfOneFileThatAreGoneAreRebuilt) {
  {
    // The station lives in this block alone, so NOTES.DAT is closed again before its indexes are
    // dropped.
    Station s(dir_.path());
    s.OpenAll();
    s.p().NTS.DATE = 5;
    s.p().NTS.COMNUMBER = 7;
    s.p().NTS.Add();
    ASSERT_EQ(s.p().engine.ErrorCode(), 0);
  }
  ASSERT_TRUE(testing::DropKeyIndexes(dir_.path() / "NOTES.DAT"));
  FrameLog log;
  testing::FixedClock clock;
  Program p(dir_.path(), log, clock.AsClock());
  p.exit_by_exception = true;
  G_OPENFILES(p);
  std::vector<std::string> messages;
  // Just one frame may carry text on row 25, which shows that the nine files with whole keys were
  // not rebuilt.
  for (std::size_t i = 0; i < log.row25.size(); ++i) {
    if (!log.row25[i].empty()) {
      messages.push_back(log.row25[i]);
      EXPECT_EQ(log.attr25[i], 0x70);  // reverse video
    }
  }
  ASSERT_EQ(messages.size(), 1u);
  // The message has 30 characters, so (80 - 30) / 2 gives 25 blanks before it.
  EXPECT_EQ(messages[0], std::string(25, ' ') + "Rebuilding Key Files For NOTES");
  EXPECT_EQ(log.row25.back(), "");
  for (record::File* f : p.files.order) EXPECT_TRUE(f->is_open()) << f->name();
  // The rebuilt key finds the note again.
  p.NTS.COMNUMBER = 7;
  p.NTS.DATE = 0;
  // The search starts at company number 7 with date 0, before the stored date 5, and Next moves on
  // to the note. This reads through the rebuilt key, not by record position.
  p.NTS.SetByValue(p.NTS.COMKEY);
  p.NTS.Next();
  EXPECT_EQ(p.engine.ErrorCode(), 0);
  EXPECT_EQ(p.NTS.COMNUMBER.get(), 7);
}

// A COMPANY file written by the version before, whose contacts had no
// e-mail address yet, grows at the start-up and says so once on row 25.
TEST_F(StartupTest, AFileOfTheVersionBeforeGrowsAndSaysSoOnce) {
  {
    Station s(dir_.path());
    s.OpenAll();
    s.p().COM.Clear();
    s.p().COM.LASTNAME = "Smith";
    s.p().COM.POSITION = "Buyer";
    s.p().COM.NUMBER = 1;
    s.p().COM.Add();
    ASSERT_EQ(s.p().engine.ErrorCode(), 0);
  }
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_.path() / "COMPANY.DAT").c_str(), &db), SQLITE_OK);
    // The column goes from the table and from the field list in brinmore_meta alike, so that the
    // file's own description agrees with what it holds.
    EXPECT_EQ(sqlite3_exec(db,
                           // Its triggers, naming every column, without it too.
                           "DROP TRIGGER COMPANY_removed; DROP TRIGGER COMPANY_changed;"
                           "ALTER TABLE COMPANY DROP COLUMN EMAIL;"
                           "UPDATE brinmore_meta SET value = replace(value, '; COM:EMAIL STRING(254)', '')"
                           " WHERE name = 'fields'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  // The first round upgrades the file; the second opens the upgraded file and must neither show
  // the message nor take a key. The Program ends with its round, so the file is closed in between.
  for (const bool again : {false, true}) {
    FrameLog log;
    log.Type("Enter");
    // The keys are compared as a difference, so it does not matter how many keys the typed text
    // makes: the message takes one of them.
    const int keys = log.keys_left();
    testing::FixedClock clock;
    Program p(dir_.path(), log, clock.AsClock());
    p.exit_by_exception = true;
    G_OPENFILES(p);
    int said = 0;
    for (const std::string& row : log.row25) said += row.find("Data Files Upgraded For This Version: COMPANY") != std::string::npos;
    EXPECT_EQ(said > 0, !again);
    EXPECT_EQ(keys - log.keys_left(), again ? 0 : 1) << "the message waits for a key";
    p.COM.NUMBER = 1;
    p.COM.Get(p.COM.NUMBERKEY);
    ASSERT_EQ(p.engine.ErrorCode(), 0);
    EXPECT_EQ(p.COM.LASTNAME.str(), "Smith");
    EXPECT_EQ(p.COM.POSITION.str(), "Buyer");
    // The record from before the upgrade keeps its old fields and gets the new one blank.
    EXPECT_TRUE(p.COM.EMAIL.blank());
  }
}

TEST_F(StartupTest, SharedOpeningRebuildsKeysToo) {
  ASSERT_TRUE(testing::DropKeyIndexes(dir_.path() / "HOT.DAT"));
  FrameLog log;
  testing::FixedClock clock;
  Program p(dir_.path(), log, clock.AsClock());
  p.exit_by_exception = true;
  p.multi_user = 'M';
  G_OPENFILES(p);
  bool rebuilt = false, sharing = false;
  for (const std::string& row : log.row25) {
    rebuilt |= row.find("Rebuilding Key Files For HOT") != std::string::npos;
    // FOLLOWUP is the last file in the order, so seeing its name shows that the opening went on
    // after HOT was rebuilt.
    sharing |= row.find("Sharing File: FOLLOWUP") != std::string::npos;
  }
  EXPECT_TRUE(rebuilt);
  EXPECT_TRUE(sharing);
  for (record::File* f : p.files.order) EXPECT_TRUE(f->is_open()) << f->name();
  Station other(dir_.path());
  // After the rebuild HOT must be open as shared, not held by one station, or this second station
  // would be refused.
  other.p().HOT.Share();
  EXPECT_EQ(other.p().engine.ErrorCode(), 0);
}

TEST_F(StartupTest, SharedOpeningNamesEachFileInTheFixedOrder) {
  FrameLog log;
  testing::FixedClock clock;
  Program p(dir_.path(), log, clock.AsClock());
  p.multi_user = 'M';
  G_OPENFILES(p);
  std::vector<std::string> shown;
  for (const std::string& row : log.row25) {
    std::string text = row.substr(row.find_first_not_of(' ') == std::string::npos ? 0 : row.find_first_not_of(' '));
    // Repeated frames of one message count once. An empty row 25 would enter the list as "" and
    // break the match, so the names have to follow each other without a blank frame before,
    // between or after them.
    if (shown.empty() || shown.back() != text) shown.push_back(text);
  }
  std::vector<std::string> expected;
  for (const char* name : {"COMPANY", "CONTACT", "NOTES", "DESCRIP", "PERSONAL", "LETTERS", "APPOINT",
                           "HISTORY", "HOT", "FOLLOWUP"}) {
    expected.push_back(std::string("Sharing File: ") + name);
  }
  EXPECT_EQ(shown, expected);
}

TEST_F(StartupTest, OpeningAgainLeavesNoFileOpenTwice) {
  Station s(dir_.path());
  G_OPENFILES(s.p());
  // Taken after the first opening, so that the two further openings must leave the number as it
  // is. A file opened again without being closed would raise it.
  int descriptors = OpenDescriptors();
  G_OPENFILES(s.p());
  G_OPENFILES(s.p());
  EXPECT_EQ(OpenDescriptors(), descriptors);
  for (record::File* f : s.p().files.order) EXPECT_TRUE(f->is_open()) << f->name();
}

TEST_F(StartupTest, SharedOpeningLetsTwoStationsIn) {
  Station a(dir_.path()), b(dir_.path());
  a.p().multi_user = 'M';
  b.p().multi_user = 'M';
  G_OPENFILES(a.p());
  G_OPENFILES(b.p());
  for (record::File* f : b.p().files.order) EXPECT_TRUE(f->is_open()) << f->name();
  a.p().COM.LASTNAME = "Smith";
  a.p().COM.Add();
  // Station b was opened before the record was added, and still finds it through the key: shared
  // stations see each other's changes.
  b.p().COM.Set(b.p().COM.LASTKEY);
  b.p().COM.Next();
  EXPECT_EQ(b.p().COM.LASTNAME.str(), "Smith");
}

TEST_F(StartupTest, MissingFileEndsInTheStopWindowWithNoFileChanged) {
  std::filesystem::remove(dir_.path() / "COMPANY.DAT");
  Station s(dir_.path());
  s.screen().Type("x");
  try {
    G_OPENFILES(s.p());
    FAIL() << "start-up went on without COMPANY.DAT";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_NE(s.screen().Text().find("FILE NOT FOUND"), std::string::npos);
  // The position row of the window names the file.
  EXPECT_NE(s.screen().Row(19).find("COMPANY.DAT"), std::string::npos) << s.screen().Text();
  // Start-up must not make an empty COMPANY.DAT in place of the lost one.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "COMPANY.DAT"));
  // One log entry is 70 bytes, so the failure was logged once.
  EXPECT_EQ(std::filesystem::file_size(dir_.path() / "ERROR.LOG"), 70u);
}

// Only keys that must be rebuilt are rebuilt: a foreign file or one whose
// stored key declaration differs ends the program and is left as it was.
TEST_F(StartupTest, FilesThatCannotBeRepairedEndTheProgramUntouched) {
  // The first case replaces the file with plain text, which is no database at all. The second
  // stays a valid database and differs just in the key declaration stored in its brinmore_meta
  // table.
  const struct {
    const char* file;
    void (*damage)(const std::filesystem::path&);
    const char* message;
  } cases[] = {
      {"CONTACT.DAT", [](const std::filesystem::path& f) { std::ofstream(f, std::ios::trunc) << "name,phone\n"; },
       "NOT A DATA FILE"},
      {"NOTES.DAT",
       [](const std::filesystem::path& f) {
         sqlite3* db = nullptr;
         sqlite3_open(f.c_str(), &db);
         sqlite3_exec(db, "UPDATE brinmore_meta SET value = 'NTS:COMKEY(NTS:COMNUMBER)' WHERE name = 'keys'",
                      nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       "KEY DECLARATION DIFFERS"},
  };
  for (const auto& c : cases) {
    // A new directory for each case keeps the damage of one from reaching the next.
    TempDir dir;
    testing::CreateFiles(dir.path());
    c.damage(dir.path() / c.file);
    // Read after the damage and before the start-up, so the comparison at the end covers what the
    // program itself did to the file.
    std::string before = ReadFile(dir.path() / c.file);
    Station s(dir.path());
    s.screen().Type("x");
    EXPECT_THROW(G_OPENFILES(s.p()), ProgramExit) << c.file;
    EXPECT_NE(s.screen().Row(18).find(c.message), std::string::npos) << s.screen().Text();
    EXPECT_NE(s.screen().Row(19).find(c.file), std::string::npos) << s.screen().Text();
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "ERROR.LOG"), 70u) << c.file;
    EXPECT_EQ(ReadFile(dir.path() / c.file), before) << c.file;
  }
}

TEST_F(StartupTest, FileLockedByAnotherStationIsFatal) {
  Station other(dir_.path());
  // Open takes the file for this station alone, so the start-up of the second station stops at
  // NOTES.DAT.
  other.p().NTS.Open();
  Station s(dir_.path());
  s.screen().Type("x");
  EXPECT_THROW(G_OPENFILES(s.p()), ProgramExit);
  EXPECT_NE(s.screen().Text().find("FILE LOCKED BY ANOTHER STATION"), std::string::npos);
  EXPECT_NE(s.screen().Row(19).find("NOTES.DAT"), std::string::npos) << s.screen().Text();
}

TEST_F(StartupTest, RunBatRunsInTheDataDirectoryAndFilesComeBackOpen) {
  {
    // The block closes the stream, so the script is fully written before it runs. It has no "#!"
    // line and no execute permission, and must run all the same.
    std::ofstream bat(dir_.path() / "RUN.BAT");
    bat << "echo ran > ran.txt\n";
  }
  Station s(dir_.path());
  G_OPENFILES(s.p());
  G_RUNPROC(s.p(), "RUN.BAT");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "ran.txt"));
  // The screen is given up once for the command and taken back once after it.
  EXPECT_EQ(s.screen().suspends(), 1);
  EXPECT_EQ(s.screen().resumes(), 1);
  for (record::File* f : s.p().files.order) EXPECT_TRUE(f->is_open()) << f->name();
}

// A RUN.BAT written with CR LF line ends runs as its lines say, $0 and its
// own stdin as for any RUN.BAT; the file is left as it was.
TEST_F(StartupTest, RunBatWithDosLineEndsRuns) {
  // With the carriage returns left in, the shell would write to a file named "out.txt" plus CR and
  // would not know the word "then". The last line has no line end at all, and "$0" must still give
  // the script's own name.
  const std::string bat = "echo one > \"out.txt\"\r\nif [ -f out.txt ]; then\r\n  echo \"$0\" >> out.txt\r\nfi\r\n"
                          "echo 'a\rb' > kept.txt\r\nexit 0";
  {
    std::ofstream(dir_.path() / "RUN.BAT", std::ios::binary) << bat;
  }
  Station s(dir_.path());
  G_OPENFILES(s.p());
  // This key is a probe: a message waiting for a key would take it, and the count below would be 0
  // instead of 1.
  s.screen().Type("x");
  G_RUNPROC(s.p(), "RUN.BAT");
  std::ifstream out(dir_.path() / "out.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "one\n./RUN.BAT\n");
  std::ifstream kept(dir_.path() / "kept.txt", std::ios::binary);
  // A carriage return inside a line is the script's own.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "a\rb\n");
  std::ifstream again(dir_.path() / "RUN.BAT", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), bat);
  EXPECT_EQ(s.screen().keys_left(), 1);  // no message waited for a key
  for (record::File* f : s.p().files.order) EXPECT_TRUE(f->is_open()) << f->name();
}

// While the command runs the files are closed, so that what is on disk is
// whole: a backup copied from the shell holds the latest records, and the
// program's own tools may open the files.
TEST_F(StartupTest, CommandSeesTheFilesClosedAndWhole) {
  {
    std::ofstream bat(dir_.path() / "RUN.BAT");
    bat << "mkdir backup && cp *.DAT backup/\n";
  }
  Station s(dir_.path());
  G_OPENFILES(s.p());
  s.p().PER.Clear();
  s.p().PER.DATE = 80000;
  s.p().PER.NOTE = "Renew the lease";
  // Added just before the command, so the copy holds this record only if closing the files put it
  // on disk.
  s.p().PER.Add();
  ASSERT_EQ(s.p().engine.ErrorCode(), 0);
  G_RUNPROC(s.p(), "RUN.BAT");
  for (record::File* f : s.p().files.order) EXPECT_TRUE(f->is_open()) << f->name();

  // The copy is opened as a data directory of its own, so the files that the first station has
  // open again are not in its way.
  Station backup(dir_.path() / "backup");
  backup.OpenAll();
  ASSERT_EQ(backup.p().engine.ErrorCode(), 0);
  EXPECT_EQ(backup.p().PER.Records(), 1);
}

TEST_F(StartupTest, MissingRunBatIsToldNotFatal) {
  Station s(dir_.path());
  G_OPENFILES(s.p());
  s.screen().Type("x");
  G_RUNPROC(s.p(), "RUN.BAT");
  // The lack of the script is noticed before the screen is given up, so the message appears on the
  // program's own screen.
  EXPECT_EQ(s.screen().suspends(), 0);
  EXPECT_EQ(s.screen().keys_left(), 0);  // the message waited for its key
  for (record::File* f : s.p().files.order) EXPECT_TRUE(f->is_open()) << f->name();
}

TEST_F(StartupTest, CommandShellIsTheUsersShell) {
  std::filesystem::path shell = dir_.path() / "fake-shell";
  {
    std::ofstream out(shell);
    // The script writes to a relative path, so finding the file in the data directory shows where
    // the shell was started.
    out << "#!/bin/sh\necho \"$@\" > shell-ran.txt\n";
  }
  std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
  const char* old = std::getenv("SHELL");
  // The value is copied because setenv may make the pointer from getenv invalid. Afterwards the
  // pointer serves just to tell whether SHELL was set at all.
  std::string saved = old ? old : "";
  setenv("SHELL", shell.c_str(), 1);
  Station s(dir_.path());
  G_OPENFILES(s.p());
  G_RUNPROC(s.p(), "COMMAND.COM");
  // SHELL belongs to the whole process, so it is put back before the checks, or removed if it was
  // not set before.
  if (old) setenv("SHELL", saved.c_str(), 1); else unsetenv("SHELL");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "shell-ran.txt"));
  for (record::File* f : s.p().files.order) EXPECT_TRUE(f->is_open()) << f->name();
}

// Whatever status the user's session ends with, the shell did start; only a
// shell that cannot be run at all is told (and waits for its key).
TEST_F(StartupTest, OnlyAShellThatCannotStartIsTold) {
  // Shells also return 127 for a command they cannot find, so that status alone does not prove a
  // failed start. In the last case the script exists and may be executed, but the system cannot
  // start it, as its interpreter does not exist.
  const struct {
    const char* script;
    bool told;
  } cases[] = {
      {"#!/bin/sh\nexit 0\n", false},
      {"#!/bin/sh\nexit 127\n", false},  // the last command typed was not found
      {"#!/bin/sh\nexit 1\n", false},
      {"#!/no/such/interpreter\n", true},
  };
  std::filesystem::path shell = dir_.path() / "fake-shell";
  const char* old = std::getenv("SHELL");
  std::string saved = old ? old : "";
  setenv("SHELL", shell.c_str(), 1);
  Station s(dir_.path());
  G_OPENFILES(s.p());
  for (const auto& c : cases) {
    std::filesystem::remove(shell);
    std::ofstream(shell) << c.script;
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
    // This case stands last in the table because the exception cuts G_RUNPROC short, and no
    // further command is run on this station.
    if (c.told) {
      // With no key to read, the test stops while the message is shown.
      EXPECT_THROW(G_RUNPROC(s.p(), "COMMAND.COM"), screen::KeyScriptExhausted) << c.script;
      EXPECT_NE(s.screen().Row(25).find("could not be started"), std::string::npos) << c.script;
    } else {
      EXPECT_NO_THROW(G_RUNPROC(s.p(), "COMMAND.COM")) << c.script;
    }
  }
  if (old) setenv("SHELL", saved.c_str(), 1); else unsetenv("SHELL");
}

}  // namespace
}  // namespace brinmore
