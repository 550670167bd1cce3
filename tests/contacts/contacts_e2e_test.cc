// The contact list and form in the real program in tmux, on demo data, as a
// new user tries them: locate a contact, page, add one with two
// descriptions (one of them new), change it, log a call, delete it.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "files/files.h"
#include "record/record.h"
#include "support/station.h"
#include "support/tmux.h"

namespace brinmore {
namespace {

using testing::TempDir;
using testing::TmuxPane;

constexpr int kDemoContacts = 60;

struct Listed {
  std::string last;
  std::string company;
};

// The contact at position `at` (1-based) in last-name order.
Listed ContactAt(const TempDir& dir, int at) {
  record::Engine engine(dir.path());
  files::DataFiles files(engine);
  files.COM.Open();
  files.COM.Set(files.COM.LASTKEY);
  for (int i = 0; i < at; ++i) files.COM.Next();
  Listed listed{files.COM.LASTNAME.str(), files.COM.COMPANY.str()};
  files.COM.Close();
  return listed;
}

// Waits until the screen no longer holds needle.
bool WaitGone(const TmuxPane& pane, const std::string& needle) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pane.Screen().find(needle) != std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return true;
}

class ContactsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    program_ = testing::ProgramPath();
    ASSERT_EQ(testing::RunCommand({program_, "--demo", dir_.path().string(), "--contacts",
                                   std::to_string(kDemoContacts)}),
              0);
  }
  void Enters(const TmuxPane& pane, int n) {
    for (int i = 0; i < n; ++i) pane.Keys({"Enter"});
  }
  std::string program_;
  TempDir dir_;
};

TEST_F(ContactsE2E, LocatePageAddChangeLogACallAndDelete) {
  const std::string target = ContactAt(dir_, 40).last;
  ASSERT_GE(target.size(), 4u);
  TmuxPane pane(dir_.path(), {program_});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitFor("Contact / Last Name")) << pane.Screen();
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("Contact by Last Name")) << pane.Screen();

  // Locate by the first letters, in lower case.
  std::string prefix = target.substr(0, 4);
  for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  pane.Text(prefix);
  ASSERT_TRUE(pane.WaitFor("Locate:" + prefix)) << pane.Screen();
  EXPECT_TRUE(pane.WaitFor(target + ",")) << pane.Screen();

  // Page to the end and back to the start.
  pane.Keys({"C-PageDown"});
  ASSERT_TRUE(pane.WaitFor(ContactAt(dir_, kDemoContacts).last + ",")) << pane.Screen();
  pane.Keys({"C-PageUp"});
  ASSERT_TRUE(pane.WaitFor(ContactAt(dir_, 1).company)) << pane.Screen();

  // Add: the form opens in Last Name with "Record will be Added" after the
  // first field.
  pane.Keys({"IC"});
  ASSERT_TRUE(pane.WaitFor("Primary Contact")) << pane.Screen();
  pane.Text("Testwell");
  pane.Keys({"Enter"});
  pane.Text("Tina");
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("Record will be Added")) << pane.Screen();
  Enters(pane, 3);  // Initial, Mr./Ms., Position
  pane.Text("Testwell Trading");
  // Company, Suite, Street, City, State, Zip, Phone 1, Ext 1, Phone 2 (empty:
  // on to the e-mail address), the address, the two menus, Last and Next
  // Contact: the first description.
  Enters(pane, 14);
  pane.Text("dealer");  // on file as "Dealer": upper or lower case alike
  pane.Keys({"Enter"});
  pane.Text("Yodel Club");  // not on file: the look-up opens
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("Description Look-up")) << pane.Screen();
  pane.Keys({"IC"});
  ASSERT_TRUE(pane.WaitFor("DESCRIPTION:")) << pane.Screen();
  pane.Text("Yodel Club");
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("║    Yodel Club")) << pane.Screen();  // listed, under the bar
  pane.Keys({"Enter"});  // chosen
  ASSERT_TRUE(WaitGone(pane, "Description Look-up")) << pane.Screen();
  // "dealer" passed, spelt as on file; the new description sits beside it.
  EXPECT_NE(pane.Screen().find("│  Dealer                              Yodel Club"), std::string::npos)
      << pane.Screen();
  pane.Keys({"C-Enter"});
  ASSERT_TRUE(pane.WaitFor("Testwell, Tina")) << pane.Screen();
  ASSERT_TRUE(pane.WaitFor("Contact by Last Name")) << pane.Screen();

  // Change it (the bar is on it): a Last Contact date, and a call logged
  // from the form.
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("Primary Contact")) << pane.Screen();
  pane.Text("01/15/27");
  pane.Keys({"F2"});
  ASSERT_TRUE(pane.WaitFor("Phone Call")) << pane.Screen();
  pane.Text("Asked for a quote");
  pane.Keys({"Enter"});
  ASSERT_TRUE(WaitGone(pane, " Phone Call ")) << pane.Screen();
  ASSERT_TRUE(pane.WaitFor("FRI 01/15/27")) << pane.Screen();
  pane.Keys({"C-Enter"});
  ASSERT_TRUE(pane.WaitFor("Contact by Last Name")) << pane.Screen();

  // Delete it, with its call.
  pane.Keys({"DC"});
  ASSERT_TRUE(pane.WaitFor("and ALL associated information to Testwell, Tina")) << pane.Screen();
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("Contact by Last Name")) << pane.Screen();
  EXPECT_TRUE(WaitGone(pane, "Testwell")) << pane.Screen();

  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitFor("Contact / Last Name")) << pane.Screen();
  pane.Keys({"End", "Enter"});
  ASSERT_TRUE(pane.WaitFor("EXIT rc=0")) << pane.Screen();

  // On file: the contact and its call are gone, the new description stays.
  record::Engine engine(dir_.path());
  files::DataFiles files(engine);
  for (record::File* f : files.order) f->Open();
  EXPECT_EQ(files.COM.Records(), kDemoContacts);
  files.DSC.DESCRIPTION = "Yodel Club";
  files.DSC.Get(files.DSC.DESCKEY);
  EXPECT_EQ(engine.ErrorCode(), 0);
  files.HIS.COMNUMBER = kDemoContacts + 1;
  files.HIS.DATE = 0;
  files.HIS.SetByValue(files.HIS.COMKEY);
  files.HIS.Next();
  EXPECT_TRUE(engine.ErrorCode() != 0 || files.HIS.COMNUMBER.get() != kDemoContacts + 1);
}

}  // namespace
}  // namespace brinmore
