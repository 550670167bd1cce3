#include "shell/startup.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "shell/prompts.h"
#include "support/station.h"

namespace brinmore {
namespace {

using testing::Station;
using testing::TempDir;

int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  closedir(d);
  return n;
}

// Keeps rows 15 and 25 of every frame the program shows.
class FrameLog {
 public:
  explicit FrameLog(screen::HeadlessBackend& screen) : screen_(screen) {}
  void Take() {
    if (screen_.presents() == seen_) return;
    seen_ = screen_.presents();
    row15.push_back(screen_.Row(15));
    row25.push_back(screen_.Row(25));
  }
  std::vector<std::string> row15, row25;

 private:
  screen::HeadlessBackend& screen_;
  int seen_ = 0;
};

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

TEST_F(StartupTest, OpeningAgainLeavesNoFileOpenTwice) {
  Station s(dir_.path());
  G_OPENFILES(s.p());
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
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "COMPANY.DAT"));
  EXPECT_EQ(std::filesystem::file_size(dir_.path() / "ERROR.LOG"), 70u);
}

TEST_F(StartupTest, FileLockedByAnotherStationIsFatal) {
  Station other(dir_.path());
  other.p().NTS.Open();
  Station s(dir_.path());
  s.screen().Type("x");
  EXPECT_THROW(G_OPENFILES(s.p()), ProgramExit);
  EXPECT_NE(s.screen().Text().find("FILE LOCKED BY ANOTHER STATION"), std::string::npos);
}

TEST_F(StartupTest, RunBatRunsInTheDataDirectoryAndFilesComeBackOpen) {
  {
    std::ofstream bat(dir_.path() / "RUN.BAT");
    bat << "echo ran > ran.txt\n";
  }
  Station s(dir_.path());
  G_OPENFILES(s.p());
  G_RUNPROC(s.p(), "RUN.BAT");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "ran.txt"));
  EXPECT_EQ(s.screen().suspends(), 1);
  EXPECT_EQ(s.screen().resumes(), 1);
  for (record::File* f : s.p().files.order) EXPECT_TRUE(f->is_open()) << f->name();
}

TEST_F(StartupTest, MissingRunBatIsToldNotFatal) {
  Station s(dir_.path());
  G_OPENFILES(s.p());
  s.screen().Type("x");
  G_RUNPROC(s.p(), "RUN.BAT");
  EXPECT_EQ(s.screen().suspends(), 0);
  EXPECT_EQ(s.screen().keys_left(), 0);  // the message waited for its key
  for (record::File* f : s.p().files.order) EXPECT_TRUE(f->is_open()) << f->name();
}

TEST_F(StartupTest, CommandShellIsTheUsersShell) {
  std::filesystem::path shell = dir_.path() / "fake-shell";
  {
    std::ofstream out(shell);
    out << "#!/bin/sh\necho \"$@\" > shell-ran.txt\n";
  }
  std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
  const char* old = std::getenv("SHELL");
  std::string saved = old ? old : "";
  setenv("SHELL", shell.c_str(), 1);
  Station s(dir_.path());
  G_OPENFILES(s.p());
  G_RUNPROC(s.p(), "COMMAND.COM");
  if (old) setenv("SHELL", saved.c_str(), 1); else unsetenv("SHELL");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "shell-ran.txt"));
  for (record::File* f : s.p().files.order) EXPECT_TRUE(f->is_open()) << f->name();
}

}  // namespace
}  // namespace brinmore
