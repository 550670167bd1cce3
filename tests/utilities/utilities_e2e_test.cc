// The utilities menu in the real program in tmux: a command shell and back.
#include <gtest/gtest.h>

#include <string>

#include "support/station.h"
#include "support/tmux.h"

namespace brinmore {
namespace {

using testing::TempDir;
using testing::TmuxPane;

TEST(UtilitiesE2E, GoToDosAndExitComeBackToTheMenuWithTheFilesOpen) {
  if (!testing::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string program = testing::ProgramPath();
  TempDir dir;
  ASSERT_EQ(testing::RunCommand({program, "--demo", dir.path().string(), "--contacts", "30"}), 0);
  TmuxPane pane(dir.path(), {program}, {"SHELL=/bin/sh", "PS1=dos$ "});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitFor("Contact / Last Name")) << pane.Screen();
  // Utilities is the eleventh item: one up from Quit.
  pane.Keys({"End", "Up", "Enter"});
  ASSERT_TRUE(pane.WaitFor("Utilities Menu")) << pane.Screen();
  pane.Keys({"Down", "Enter"});
  ASSERT_TRUE(pane.WaitFor("dos$")) << pane.Screen();
  pane.Text("exit");
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("Utilities Menu")) << pane.Screen();
  EXPECT_NE(pane.Screen().find("Execute RUN.BAT File"), std::string::npos) << pane.Screen();
  // The files are open again: the contact list reads them.
  pane.Keys({"Escape"});
  pane.Keys({"Home", "Enter"});
  ASSERT_TRUE(pane.WaitFor("Contact by Last Name")) << pane.Screen();
  EXPECT_NE(pane.Screen().find(", "), std::string::npos) << pane.Screen();
  pane.Keys({"Escape"});
  pane.Keys({"End", "Enter"});
  EXPECT_TRUE(pane.WaitFor("EXIT rc=0")) << pane.Screen();
}

}  // namespace
}  // namespace brinmore
