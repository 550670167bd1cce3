// A data set on a read-only file system (a read-only mount of a backup, a
// CD): checked and exported as it stands, nothing written, and told that
// nothing could be settled or repaired.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/demo.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "text/dates.h"

namespace brinmore::files {
namespace {

namespace fs = std::filesystem;

// `status` is the exit code, or -1 when the program did not exit normally, as when a signal ended
// it; `out` holds standard output and standard error mixed.
struct Ran {
  int status;
  std::string out;
};

// The shell splits `args`, so a path in it needs its own quotes, and a relative path is taken from
// `cwd`, which is the data directory too.
Ran Brinmore(const std::string& args, const fs::path& cwd) {
  const std::string command = "cd '" + cwd.string() + "' && '" + testing::ProgramPath() + "' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  // pclose waits for the program, so it comes after the loop has read the output to its end.
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReadOnlyDataSet, IsCheckedAndExportedAsItStands) {
  testing::TempDir temp;
  const fs::path data = temp.path() / "data", mount = temp.path() / "mount";
  ASSERT_TRUE(CreateDemoFiles(data, 20, dates::FromCivil(2026, 12, 20)));
  // Run while the directory can still be written; first.vcf lands beside it and is the measure for
  // the later export.
  ASSERT_EQ(Brinmore("--export vcard ../first.vcf", data).status, 0);  // the data set's identity
  fs::create_directory(mount);
  if (Shell("mount --bind '" + data.string() + "' '" + mount.string() + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "no read-only mount on this machine (it takes root and the right to mount)";
  // Declared after `temp`, so it is destroyed first: the mount is gone before the temporary
  // directory is removed, also when an ASSERT returns early.
  struct Unmount {
    fs::path at;
    ~Unmount() { Shell("umount '" + at.string() + "' 2>/dev/null"); }
  } unmount{mount};
  // A bind mount starts with the flags of its source, so read-only takes this second call.
  ASSERT_EQ(Shell("mount -o remount,ro,bind '" + mount.string() + "' 2>/dev/null"), 0);

  const Ran checked = Brinmore("--check", mount);
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_NE(checked.out.find("COMPANY.DAT: ok, 20 records"), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find("read-only file system: the files were read as they are, nothing could be settled"),
            std::string::npos)
      << checked.out;
  // An absolute path outside the mount, since a relative one would fall on the read-only side.
  const Ran exported = Brinmore("--export vcard '" + (temp.path() / "again.vcf").string() + "'", mount);
  EXPECT_EQ(exported.status, 0) << exported.out;
  EXPECT_GT(fs::file_size(temp.path() / "again.vcf"), 0u);
  EXPECT_EQ(fs::file_size(temp.path() / "again.vcf"), fs::file_size(temp.path() / "first.vcf"));
  const Ran repaired = Brinmore("--repair", mount);
  EXPECT_EQ(repaired.status, 2) << repaired.out;
  EXPECT_NE(repaired.out.find("nothing can be repaired"), std::string::npos) << repaired.out;
}

}  // namespace
}  // namespace brinmore::files
