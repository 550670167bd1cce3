#include "letters/developer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

#include "data/text.h"
#include "letters/view.h"
#include "shell/program.h"
#include "shell/prompts.h"

namespace brinmore {

int RunViewerOnFile(Program& p, const std::string& path) {
  // The viewer runs without the main procedure, which would name the help file.
  p.screen.SetHelpFile(Program::kHelpFile);
  const std::string absolute = std::filesystem::absolute(path).string();
  const int fd = ::open(absolute.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    PAUSEMSG_(p, FromUtf8("Cannot open " + path + ": " + std::strerror(errno)), 1);
    return 1;
  }
  ::close(fd);
  letters::VIEW_(p, FromUtf8(absolute));
  return 0;
}

}  // namespace brinmore
