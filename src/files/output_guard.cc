#include "files/output_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/files.h"
#include "text/text.h"

namespace brinmore::files {
namespace {

namespace fs = std::filesystem;

struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileId&) const = default;
};

// "COMPANY.DAT", "CONTACT.DAT", ...: the beginnings of the names the store
// gives the files it keeps for each data file.
std::vector<std::string> DataFileStems() {
  record::Engine engine(fs::path("."));
  DataFiles files(engine);
  std::vector<std::string> stems;
  for (const record::File* f : files.order) stems.push_back(Upper(f->name()) + ".DAT");
  return stems;
}

// Whether a name in the data directory is one of the data set's files. Upper
// case, as the dialog's name rule compares: a name that differs in case only
// is refused too rather than risk a store that folds case.
bool IsDataSetName(std::string_view name, const std::vector<std::string>& stems) {
  const std::string upper = Upper(name);
  if (upper == "ERROR.LOG") return true;
  for (const std::string& stem : stems) {
    if (upper.compare(0, stem.size(), stem) == 0) return true;
  }
  return false;
}

// The files of the data set that exist, each after its links (a directory
// of links to the data files protects the files they point at).
std::vector<FileId> DataSetFiles(const fs::path& directory) {
  std::vector<FileId> ids;
  const std::vector<std::string> stems = DataFileStems();
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return ids;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsDataSetName(entry->d_name, stems)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0) ids.push_back({st.st_dev, st.st_ino});
  }
  ::closedir(dir);
  return ids;
}

bool IsAmong(const struct stat& st, const std::vector<FileId>& ids) {
  for (const FileId& id : ids) {
    if (id == FileId{st.st_dev, st.st_ino}) return true;
  }
  return false;
}

// For a name that leads to no file: the directory and name of the file that
// opening it for writing would create, following the links on the way as
// open() does. False when it cannot be told (too many links, a loop).
bool WouldCreate(fs::path path, fs::path* parent, std::string* name) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      *parent = path.parent_path();
      *name = path.filename().string();
      return true;
    }
    if (!S_ISLNK(st.st_mode)) return false;  // it exists after all
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return false;
    link.resize(static_cast<std::size_t>(n));
    const fs::path to(link);
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
  return false;
}

}  // namespace

bool WritesOverDataSet(const fs::path& directory, const fs::path& target) {
  const fs::path base = directory.empty() ? fs::path(".") : directory;
  const fs::path path = target.is_absolute() ? target : base / target;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return IsAmong(st, DataSetFiles(base));
  if (errno != ENOENT) return false;  // the open will fail and say why
  fs::path parent;
  std::string name;
  if (!WouldCreate(path, &parent, &name)) return false;
  struct stat parent_st {}, base_st {};
  if (::stat(parent.empty() ? "." : parent.c_str(), &parent_st) != 0 || ::stat(base.c_str(), &base_st) != 0) {
    return false;
  }
  if (parent_st.st_dev != base_st.st_dev || parent_st.st_ino != base_st.st_ino) return false;
  return IsDataSetName(name, DataFileStems());
}

bool WritesOverDataSet(const fs::path& directory, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return IsAmong(st, DataSetFiles(directory.empty() ? fs::path(".") : directory));
}

}  // namespace brinmore::files
