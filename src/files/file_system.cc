/*
 * Turns the kernel's type number for a directory's file system into a refusal text, or an empty
 * string when work may go on. NetworkFileSystemProblem asks UnsafeFileSystem, which runs the probe
 * in g_probe and looks its number up in kUnsafe. The environment is read only after a match, so it
 * can lift a refusal but never cause one.
 */
#include "files/file_system.h"

#include <sys/vfs.h>

#include <cstdlib>
#include <string_view>

namespace brinmore::files {
namespace {

bool Statfs(const std::filesystem::path& dir, int64_t* type) {
  struct statfs st {};
  // statfs fails on an empty path, so that becomes the current directory.
  if (::statfs(dir.empty() ? "." : dir.c_str(), &st) != 0) return false;
  *type = static_cast<int64_t>(static_cast<uint32_t>(st.f_type));
  return true;
}

// Never null, so it is called unchecked.
FileSystemType g_probe = Statfs;

struct Unsafe {
  // Compared as unsigned 32 bits widened to 64: 0xFF534D42 is 4283649346 here, where a
  // sign-extended f_type would be negative and match nothing.
  int64_t type;
  const char* name;
};
// The kernel's magic numbers of each.
constexpr Unsafe kUnsafe[] = {
    {0x6969, "NFS"},
    {0x517B, "SMB"},
    {0xFF534D42, "SMB/CIFS"},
    {0xFE534D42, "SMB2"},
    {0x65735546, "FUSE"},
    {0x01021997, "9P"},
    {0x5346414F, "AFS"},
    {0x6B414653, "AFS"},
    {0x73757245, "Coda"},
};

}  // namespace

void SetFileSystemTypeForTesting(FileSystemType probe) { g_probe = probe != nullptr ? probe : Statfs; }

std::string UnsafeFileSystem(const std::filesystem::path& dir) {
  int64_t type = 0;
  if (!g_probe(dir, &type)) return {};
  for (const Unsafe& u : kUnsafe)
    if (u.type == type) return u.name;
  return {};
}

std::string NetworkFileSystemProblem(const std::filesystem::path& dir, bool shared) {
  const std::string fs = UnsafeFileSystem(dir);
  if (fs.empty()) return {};
  const char* allow = std::getenv(kAllowUnsafeFileSystem);
  // Exactly "1" counts; "01" or "yes" still refuses.
  if (!shared && allow != nullptr && std::string_view(allow) == "1") return {};
  std::string why = (dir.empty() ? std::string(".") : dir.string()) + " is on a " + fs +
                    " file system, where the data files' locks do not hold: stations there could write over "
                    "each other's changes without a word. Put the data set in a PostgreSQL database (--database)";
  why += shared ? "" : std::string("; one user on one station alone may go on with ") + kAllowUnsafeFileSystem + "=1";
  return why;
}

}  // namespace brinmore::files
