// A real mail program asks the address book: neomutt in tmux, its
// query_command `brinmore --query '%s'`, the query key pressed and the
// matching address seen on its screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/demo.h"
#include "files/files.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace brinmore {
namespace {

namespace fs = std::filesystem;

// Without tmux the test is skipped. Without neomutt it is skipped too, unless
// BRINMORE_REQUIRE_TEST_MAIL is set, which turns that case into a failure.
TEST(QueryE2e, NeomuttsQueryKeyListsTheMatchingAddressesOfTheDataSet) {
  if (!testing::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  if (testing::RunCommand({"neomutt", "-v"}) != 0) {
    if (std::getenv("BRINMORE_REQUIRE_TEST_MAIL") != nullptr) FAIL() << "neomutt is not installed";
    GTEST_SKIP() << "neomutt is not installed";
  }
  testing::TempDir dir;
  const fs::path data = dir.path() / "office", home = dir.path() / "home";
  fs::create_directories(home);
  ASSERT_TRUE(files::CreateEmptyFiles(data));
  {
    // This inner block ends the engine and its files before neomutt starts the program as another
    // process on the same directory.
    record::Engine engine(data);
    files::DataFiles files(engine);
    for (record::File* f : files.order) f->Open();
    // The query typed later is "quin", which starts both Quintero and Quimby, so only the empty
    // address can keep Quimby out. Smith gets the same first name and company as the others and
    // differs by last name and address alone.
    const std::pair<const char*, const char*> people[] = {{"Quintero", "quintero.rosa@harbor.example"},
                                                          {"Quimby", ""},  // no address: not listed
                                                          {"Smith", "ann.smith@hill.example"}};
    for (const auto& [last, email] : people) {
      files.COM.Clear();
      files.COM.LASTNAME = last;
      files.COM.FIRSTNAME = "Rosa";
      files.COM.COMPANY = "Harbor Freight Lines";
      files.COM.EMAIL = email;
      ASSERT_TRUE(files::AddContact(files));
    }
  }
  const fs::path mbox = home / "mbox", muttrc = home / "muttrc";
  // An empty mailbox must exist, since neomutt is told to open it with -f.
  std::ofstream(mbox).flush();
  // The command gives no data directory, so the cd makes it the current one. neomutt puts the
  // typed text in place of %s.
  std::ofstream(muttrc) << "set query_command = \"cd '" << data.string() << "' && '" << testing::ProgramPath()
                        << "' --query '%s'\"\n"
                        << "set mbox_type = mbox\nset folder = '" << home.string() << "'\n"
                        << "set spoolfile = '" << mbox.string() << "'\nset record = ''\nset postponed = ''\n"
                        << "set header_cache = ''\nset message_cachedir = ''\nset sidebar_visible = no\n";
  // -n skips the system-wide configuration and -F names this muttrc, so the machine's own mail
  // settings play no part.
  testing::TmuxPane pane(home, {"neomutt", "-n", "-F", muttrc.string(), "-f", mbox.string()},
                         {"HOME=" + home.string(), "TERM=xterm-256color"});
  ASSERT_TRUE(pane.started());
  // Each wait proves that neomutt is ready for the next key before it is sent.
  ASSERT_TRUE(pane.WaitFor("q:Quit")) << pane.Screen();
  pane.Keys({"Q"});  // the query key of the index
  ASSERT_TRUE(pane.WaitFor("Query:")) << pane.Screen();
  pane.Text("quin");
  pane.Keys({"Enter"});
  // neomutt cuts the address to its column.
  ASSERT_TRUE(pane.WaitFor("<quintero.rosa@harbor")) << pane.Screen();
  const std::string screen = pane.Screen();
  EXPECT_NE(screen.find("Rosa Quintero"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Harbor Freight Lines"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("ann.smith@hill.example"), std::string::npos) << screen;
  pane.Keys({"q"});
}

}  // namespace
}  // namespace brinmore
