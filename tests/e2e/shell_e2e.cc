// Start-up, the main menu, the fatal-error path and running a command, in
// the real program in tmux.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/damage.h"
#include "support/station.h"
#include "support/tmux.h"

namespace brinmore {
namespace {

using testing::TempDir;
using testing::TmuxPane;

class ShellE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    program_ = testing::ProgramPath();
    ASSERT_EQ(testing::RunCommand({program_, "--demo", dir_.path().string(), "--contacts", "30"}), 0);
  }
  std::string program_;
  TempDir dir_;
};

TEST_F(ShellE2E, StartsOnDemoDataAndQuits) {
  TmuxPane pane(dir_.path(), {program_});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitFor("Contact / Last Name")) << pane.Screen();
  std::string screen = pane.Screen();
  EXPECT_NE(screen.find("R1.8"), std::string::npos);
  EXPECT_NE(screen.find("Hit F1 for HELP Anywhere"), std::string::npos);
  pane.Keys({"Escape"});
  pane.Keys({"End", "Enter"});
  EXPECT_TRUE(pane.WaitFor("EXIT rc=0")) << pane.Screen();
}

TEST_F(ShellE2E, ABinaryCopiedWithoutItsHelpFileStillHasItsHelp) {
  // Only the binary, in a directory of its own: no ORV.HLP beside it.
  TempDir bin;
  const std::filesystem::path copy = bin.path() / "brinmore";
  std::filesystem::copy_file(program_, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  ASSERT_FALSE(std::filesystem::exists(bin.path() / "ORV.HLP"));
  {
    TmuxPane pane(dir_.path(), {copy.string()});
    ASSERT_TRUE(pane.WaitFor("Contact / Last Name")) << pane.Screen();
    pane.Keys({"F1"});
    EXPECT_TRUE(pane.WaitFor("THE MAIN MENU")) << pane.Screen();
    EXPECT_EQ(pane.Screen().find("Help is not available"), std::string::npos);
  }
  // The viewer's key table as well.
  std::ofstream(dir_.path() / "report.txt") << "a line of the report\n";
  TmuxPane pane(dir_.path(), {copy.string(), "--view", "report.txt"});
  ASSERT_TRUE(pane.WaitFor("a line of the report")) << pane.Screen();
  pane.Keys({"F1"});
  EXPECT_TRUE(pane.WaitFor("Move up one Line")) << pane.Screen();
}

TEST_F(ShellE2E, MissingCompanyFileEndsInTheStopWindow) {
  std::filesystem::remove(dir_.path() / "COMPANY.DAT");
  TmuxPane pane(dir_.path(), {program_});
  ASSERT_TRUE(pane.WaitFor("Press any key to exit to DOS...")) << pane.Screen();
  EXPECT_NE(pane.Screen().find("FILE NOT FOUND"), std::string::npos);
  pane.Keys({"x"});
  EXPECT_TRUE(pane.WaitFor("EXIT rc=1")) << pane.Screen();
  EXPECT_EQ(std::filesystem::file_size(dir_.path() / "ERROR.LOG"), 70u);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "COMPANY.DAT"));
}

TEST_F(ShellE2E, CommandShellReturnsWithFilesReopenedAndDamagedKeysRebuilt) {
  // The user's shell: it says it is there and ends on the line typed.
  std::filesystem::path shell = dir_.path() / "user-shell";
  std::ofstream(shell) << "#!/bin/sh\necho 'shell ready'\nread line\nexit 0\n";
  std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
  TmuxPane pane(dir_.path(), {program_, "--run-command", "COMMAND.COM"}, {"SHELL=" + shell.string()});
  ASSERT_TRUE(pane.WaitFor("shell ready")) << pane.Screen();
  // While the shell runs, something damages the keys of NOTES.
  ASSERT_TRUE(testing::DropKeyIndexes(dir_.path() / "NOTES.DAT"));
  pane.Text("exit");
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("Contact / Last Name")) << pane.Screen();
  pane.Keys({"End", "Enter"});
  ASSERT_TRUE(pane.WaitFor("EXIT rc=0")) << pane.Screen();
  // Rebuilt on the way back: the keys are there again, so dropping them works.
  EXPECT_TRUE(testing::DropKeyIndexes(dir_.path() / "NOTES.DAT"));
}

}  // namespace
}  // namespace brinmore
