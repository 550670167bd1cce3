// A letter in the real program, in a real terminal: "One Letter" from the
// Reports & Letters menu, printed to the screen and read in the viewer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "files/files.h"
#include "record/record.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace brinmore {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(LettersE2e, OneLetterToTheScreenIsReadInTheViewerAndLeavesItsHistory) {
  if (!testing::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  testing::TempDir dir;
  {
    record::Engine engine(dir.path());
    files::DataFiles files(engine);
    for (record::File* f : files.order) f->Create();
    for (record::File* f : files.order) f->Open();
    files.COM.Clear();
    files.COM.LASTNAME = "Adams";
    files.COM.FIRSTNAME = "John";
    files.COM.SALUTATION = "Mr.";
    files.COM.LETTERNAME = "L";
    files.COM.SENDLETTERS = "Y";
    files.COM.COMPANY = "Adams Ltd";
    files.COM.CITY = "Springfield";
    files.COM.STATE = "IL";
    files.COM.ZIP = "62701";
    ASSERT_TRUE(files::AddContact(files));
    files.LET.Clear();
    files.LET.DESCRIPTION = "Offer";
    files.LET.LETTER = "Our new catalogue is enclosed.";
    files.LET.Add();
    ASSERT_EQ(engine.ErrorCode(), 0) << engine.Error();
  }
  testing::TmuxPane pane(dir.path(), {testing::ProgramPath()});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitFor("Reports and Letters")) << pane.Screen();
  for (int i = 0; i < 8; ++i) pane.Keys({"Down"});
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("Letter Maintenance")) << pane.Screen();
  for (int i = 0; i < 5; ++i) pane.Keys({"Down"});
  pane.Keys({"Enter"});  // One Letter
  ASSERT_TRUE(pane.WaitFor("F o r m   L e t t e r")) << pane.Screen();
  pane.Keys({"Enter"});  // a letter
  ASSERT_TRUE(pane.WaitFor("Select Letter")) << pane.Screen();
  pane.Keys({"Enter"});  // Offer
  ASSERT_TRUE(pane.WaitFor("Select Contact for Report/Letter")) << pane.Screen();
  pane.Keys({"Enter"});  // Adams
  ASSERT_TRUE(pane.WaitFor("Adams Ltd")) << pane.Screen();
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("Please choose a destination")) << pane.Screen();
  pane.Keys({"Right", "Enter"});  // Screen
  pane.Keys({"Enter"});           // Press <Enter> to begin
  ASSERT_TRUE(pane.WaitFor("Dear Mr. Adams:")) << pane.Screen();
  const std::string page = pane.Screen();
  EXPECT_NE(page.find("        Mr. John Adams"), std::string::npos) << page;
  EXPECT_NE(page.find("        Springfield IL  62701"), std::string::npos) << page;
  EXPECT_NE(page.find("        Our new catalogue is enclosed."), std::string::npos) << page;
  EXPECT_NE(page.find("Esc-Exit"), std::string::npos) << page;
  pane.Keys({"C-PageDown"});
  EXPECT_TRUE(pane.WaitFor("*** End of Report ***")) << pane.Screen();
  pane.Keys({"Escape"});  // the viewer closes, and with it the form
  ASSERT_TRUE(pane.WaitFor("Letter Maintenance")) << pane.Screen();
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitFor("Hit F1 for HELP")) << pane.Screen();
  for (int i = 0; i < 3; ++i) pane.Keys({"Down"});
  pane.Keys({"Enter"});  // Quit (the bar is on Reports and Letters)
  ASSERT_TRUE(pane.WaitFor("EXIT rc=0")) << pane.Screen();

  // The letter is in the contact's history, and the screen's file is gone.
  record::Engine engine(dir.path());
  files::DataFiles files(engine);
  files.HIS.Open();
  files.HIS.Set();
  files.HIS.Next();
  ASSERT_EQ(engine.ErrorCode(), 0) << engine.Error();
  EXPECT_EQ(files.HIS.ACTIVITY.str(), "Letter");
  EXPECT_EQ(files.HIS.ACTION.str(), "Offer");
  EXPECT_EQ(files.HIS.NAME.str(), "John Adams");
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_NE(e.path().extension(), ".TMP") << e.path();
}

}  // namespace
}  // namespace brinmore
