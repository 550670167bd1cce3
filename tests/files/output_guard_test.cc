#include "files/output_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace brinmore::files {
namespace {

namespace fs = std::filesystem;
using brinmore::testing::TempDir;

// A data directory with some files of a data set (their content does not
// matter to the guard) and a directory beside it.
class OutputGuardTest : public ::testing::Test {
 protected:
  OutputGuardTest() : data_(root_.path() / "data"), other_(root_.path() / "other") {
    fs::create_directories(data_ / "sub");
    fs::create_directories(other_);
    for (const char* name : {"HISTORY.DAT", "HISTORY.DAT-wal", "NOTES.DAT-shm", "ERROR.LOG",
                             "COMPANY.DAT.damaged-20270103-2100", "notes.txt"}) {
      std::ofstream(data_ / name) << "kept";
    }
    // A station directory of links to the data files, as sharing stations use.
    fs::create_symlink(data_ / "HISTORY.DAT", other_ / "HISTORY.DAT");
  }
  bool Refused(const fs::path& target) { return WritesOverDataSet(data_, target); }

  TempDir root_;
  fs::path data_, other_;
};

TEST_F(OutputGuardTest, EverySpellingOfADataSetFileIsRefused) {
  fs::create_symlink("HISTORY.DAT", data_ / "h.txt");
  fs::create_symlink("h.txt", data_ / "chain.txt");                    // a link to a link
  fs::create_hard_link(data_ / "HISTORY.DAT", data_ / "hard.txt");
  fs::create_symlink(data_ / "ERROR.LOG", other_ / "log.txt");
  fs::create_symlink("../data", other_ / "up");
  for (const fs::path& target : {fs::path("HISTORY.DAT"), fs::path("h.txt"), fs::path("chain.txt"),
                                 fs::path("hard.txt"), fs::path("./sub/../HISTORY.DAT"), fs::path("HISTORY.DAT-wal"),
                                 fs::path("NOTES.DAT-shm"), fs::path("ERROR.LOG"),
                                 fs::path("COMPANY.DAT.damaged-20270103-2100"), data_ / "HISTORY.DAT",
                                 other_ / "HISTORY.DAT", other_ / "log.txt", other_ / "up" / "ERROR.LOG"}) {
    EXPECT_TRUE(Refused(target)) << target;
  }
  // Judged from the data directory: the links of a station directory lead
  // into it.
  EXPECT_TRUE(WritesOverDataSet(other_, "HISTORY.DAT"));
}

TEST_F(OutputGuardTest, ANameThatWouldCreateADataSetFileIsRefused) {
  // Links that point nowhere yet: writing through them creates the file.
  fs::create_symlink("COMPANY.DAT-journal", data_ / "j.txt");
  fs::create_symlink(data_ / "CONTACT.DAT", other_ / "c.txt");
  fs::create_symlink("c.txt", other_ / "cc.txt");
  for (const fs::path& target : {fs::path("j.txt"), other_ / "c.txt", other_ / "cc.txt", fs::path("FOLLOWUP.DAT"),
                                 fs::path("sub/../letters.dat-wal")}) {
    EXPECT_TRUE(Refused(target)) << target;
  }
}

TEST_F(OutputGuardTest, OtherFilesAreWritten) {
  fs::create_symlink("notes.txt", data_ / "n.txt");
  fs::create_symlink("nowhere/x.txt", data_ / "dangling.txt");
  fs::create_symlink("loop", data_ / "loop");
  std::ofstream(other_ / "HISTORY.DAT.txt") << "x";
  for (const fs::path& target : {fs::path("notes.txt"), fs::path("n.txt"), fs::path("new.txt"), fs::path("sub/HISTORY.DAT"),
                                 fs::path("dangling.txt"), fs::path("loop"), fs::path("missing/ERROR.LOG"),
                                 other_ / "HISTORY.DAT.txt", other_ / "COMPANY.DAT", fs::path("/dev/null")}) {
    EXPECT_FALSE(Refused(target)) << target;
  }
}

TEST_F(OutputGuardTest, AnOpenFileIsJudgedByItself) {
  const int data_file = ::open((other_ / "HISTORY.DAT").c_str(), O_RDONLY);
  const int other_file = ::open((data_ / "notes.txt").c_str(), O_RDONLY);
  ASSERT_GE(data_file, 0);
  ASSERT_GE(other_file, 0);
  EXPECT_TRUE(WritesOverDataSet(data_, data_file));
  EXPECT_FALSE(WritesOverDataSet(data_, other_file));
  ::close(data_file);
  ::close(other_file);
}

}  // namespace
}  // namespace brinmore::files
