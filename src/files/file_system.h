// Where the data directory lives: file systems whose locks cannot be trusted
// (network file systems, FUSE mounts) are told from the local ones, so that
// stations there never think they have the files alone when they do not.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace brinmore::files {

// The file system's type number of `dir` (statfs's f_type); false when it
// cannot be told. Tests replace it.
using FileSystemType = bool (*)(const std::filesystem::path& dir, int64_t* type);
void SetFileSystemTypeForTesting(FileSystemType probe);  // nullptr: statfs again

// The name of the file system `dir` is on when it is one whose file locks do
// not hold between machines or processes: NFS, SMB/CIFS/SMB2, FUSE (sshfs
// and every other FUSE mount), 9P, AFS, Coda. Empty for every other type
// (the local ones: ext2/3/4, xfs, btrfs, zfs, f2fs, tmpfs, overlayfs; and any
// type not listed), and when the type cannot be told.
std::string UnsafeFileSystem(const std::filesystem::path& dir);

// The environment setting that lets one user on one station go on there.
inline constexpr const char* kAllowUnsafeFileSystem = "BRINMORE_ALONE_ON_NETWORK_FS";

// Empty when the data files of `dir` may be written from here; else the
// refusal, which names the file system and points to the database store.
// With the setting above (=1) a station that is not shared goes on.
std::string NetworkFileSystemProblem(const std::filesystem::path& dir, bool shared);

}  // namespace brinmore::files
