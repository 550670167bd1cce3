/*
 * Checks that a temporary file is always a newly created one, under a name built from a number
 * source. Fixed numbers steer each search onto names that are taken, free or in a missing
 * directory.
 */
#include "output/report/temp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "output/scratch_dir.h"

namespace brinmore::output {
namespace {

using testing::Numbers;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteAll;

TEST(TempFile, NeverOpensAnExistingFileOrLink) {
  ScratchDir dir;
  WriteAll("$T100000.TMP", "a file");
  WriteAll("target", "the link's target");
  std::filesystem::create_symlink("target", "$T200000.TMP");
  // Creating a file through this link without insisting on a new one would make "nowhere", which
  // is checked below.
  std::filesystem::create_symlink("nowhere", "$T300000.TMP");  // dangling

  TempFile t = CreateTempFile(Numbers({100000, 200000, 300000, 400000}));
  ASSERT_TRUE(t.status.ok()) << t.status.error;
  EXPECT_EQ(t.name, "$T400000.TMP");
  EXPECT_EQ(ReadFile("$T100000.TMP"), "a file");
  EXPECT_EQ(ReadFile("target"), "the link's target");
  EXPECT_FALSE(std::filesystem::exists("nowhere"));
  struct stat st {};
  // Looks at the name itself; stat would follow a link and hide it.
  ASSERT_EQ(::lstat(t.name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Removes the name while the descriptor is still open; the test closes that itself.
  EXPECT_TRUE(RemoveTempFile(t.path, t.fd).ok());
  EXPECT_FALSE(std::filesystem::exists(t.name));
  ::close(t.fd);
}

TEST(TempFile, NamesAndFailures) {
  ScratchDir dir;
  EXPECT_EQ(TempFileName(123456), "$T123456.TMP");
  EXPECT_TRUE(IsTempFileName("$T123456.TMP"));
  EXPECT_FALSE(IsTempFileName("$T12345.TMP"));
  EXPECT_FALSE(IsTempFileName("$T12345A.TMP"));

  // A source outside its range still yields six digits.
  TempFile t = CreateTempFile(Numbers({42}));
  ASSERT_TRUE(t.status.ok());
  EXPECT_TRUE(IsTempFileName(t.name)) << t.name;
  ::close(t.fd);

  // Every name taken: a bounded search that says so.
  WriteAll("$T555555.TMP", "");
  // The source repeats its last number, so each try meets the same taken name and only a limit
  // ends the search.
  TempFile full = CreateTempFile(Numbers({555555}));
  EXPECT_EQ(full.status.error, "No free temporary file name in .");
  EXPECT_EQ(full.fd, -1);

  // A failure other than a taken name is reported with its own cause, not as a lack of free names.
  TempFile missing = CreateTempFile(Numbers({666666}), "no/such/dir");
  EXPECT_EQ(missing.status.error, "Cannot create temporary file no/such/dir/$T666666.TMP: No such file or directory");
}

}  // namespace
}  // namespace brinmore::output
