// The file systems the data files may not be written on, told by type; and a
// real FUSE mount refused by the program, where this machine can make one.
#include "files/file_system.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/temp_dir.h"
#include "support/tmux.h"

namespace brinmore::files {
namespace {

namespace fs = std::filesystem;

int64_t g_type = 0;
bool Fake(const fs::path&, int64_t* type) {
  *type = g_type;
  return true;
}

TEST(FileSystem, NetworkAndFuseTypesAreToldAndLocalOnesPass) {
  SetFileSystemTypeForTesting(Fake);
  struct Case {
    int64_t type;
    const char* name;  // "" for one that passes
  };
  const Case cases[] = {
      {0x6969, "NFS"},       {0xFF534D42, "SMB/CIFS"}, {0xFE534D42, "SMB2"}, {0x517B, "SMB"},
      {0x65735546, "FUSE"},  {0x01021997, "9P"},       {0x5346414F, "AFS"},  {0x73757245, "Coda"},
      {0xEF53, ""} /* ext4 */, {0x58465342, ""} /* xfs */, {0x9123683E, ""} /* btrfs */,
      {0x2FC12FC1, ""} /* zfs */, {0xF2F52010, ""} /* f2fs */, {0x01021994, ""} /* tmpfs */,
      {0x794C7630, ""} /* overlayfs */, {0x12345678, ""} /* one not listed */,
  };
  ::unsetenv(kAllowUnsafeFileSystem);
  for (const Case& c : cases) {
    g_type = c.type;
    SCOPED_TRACE(c.type);
    EXPECT_EQ(UnsafeFileSystem("/data"), c.name);
    const std::string why = NetworkFileSystemProblem("/data", false);
    EXPECT_EQ(why.empty(), std::string(c.name).empty());
    if (!why.empty()) {
      EXPECT_NE(why.find(c.name), std::string::npos) << why;
      EXPECT_NE(why.find("PostgreSQL"), std::string::npos) << why;
    }
  }
  // The setting lets one station alone go on, never a shared one.
  g_type = 0x65735546;
  ::setenv(kAllowUnsafeFileSystem, "1", 1);
  EXPECT_EQ(NetworkFileSystemProblem("/data", false), "");
  EXPECT_NE(NetworkFileSystemProblem("/data", true), "");
  ::unsetenv(kAllowUnsafeFileSystem);
  SetFileSystemTypeForTesting(nullptr);
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A FUSE mount of a local directory (bindfs): the program refuses to make or
// write the data files there unless one user alone says so.
TEST(FileSystem, TheProgramRefusesAFuseMount) {
  testing::TempDir temp;
  const fs::path real = temp.path() / "real", mount = temp.path() / "mount";
  fs::create_directory(real);
  fs::create_directory(mount);
  if (Shell("bindfs '" + real.string() + "' '" + mount.string() + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "no FUSE mount on this machine (bindfs missing, or no /dev/fuse or no right to mount); "
                    "the types are checked above with statfs faked";
  struct Unmount {
    fs::path at;
    ~Unmount() { Shell("fusermount -u '" + at.string() + "' 2>/dev/null || umount '" + at.string() + "'"); }
  } unmount{mount};
  const std::string program = "'" + testing::ProgramPath() + "'";
  const std::string plain = "env -u " + std::string(kAllowUnsafeFileSystem) + " " + program;
  const std::string alone = std::string("env ") + kAllowUnsafeFileSystem + "=1 " + program;
  EXPECT_EQ(Shell(plain + " --init '" + mount.string() + "' 2>/dev/null"), 1);
  EXPECT_FALSE(fs::exists(real / "COMPANY.DAT"));
  EXPECT_EQ(Shell(plain + " --init '" + mount.string() + "' 2>&1 | grep -q 'FUSE file system'"), 0);
  EXPECT_EQ(Shell(alone + " --init '" + mount.string() + "' >/dev/null 2>&1"), 0);
  EXPECT_TRUE(fs::exists(real / "COMPANY.DAT"));
  // Importing into it, as every command that writes: refused.
  std::ofstream(temp.path() / "card.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jo;;;\r\nFN:Jo Doe\r\nEND:VCARD\r\n";
  EXPECT_EQ(Shell("cd '" + mount.string() + "' && " + plain + " --import '" + (temp.path() / "card.vcf").string() +
                  "' 2>/dev/null"),
            1);
  EXPECT_EQ(Shell("cd '" + real.string() + "' && " + plain + " --import '" + (temp.path() / "card.vcf").string() +
                  "' >/dev/null 2>&1"),
            0);
}

}  // namespace
}  // namespace brinmore::files
