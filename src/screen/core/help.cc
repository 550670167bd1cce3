/*
 * Reads a help file into named sections of lines, and works out where such a file lies. Load reads
 * the whole file and hands it to Parse, which files each line under the last [name] header; Find
 * looks a section up through the same Key folding, so case and outer blanks don't matter.
 * ResolveDosName reduces a DOS path to a name in a given directory, and BinaryDirectory supplies
 * the running program's own.
 */
#include "screen/help.h"

#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "text/text.h"

namespace brinmore::screen {
namespace {

std::string Key(std::string_view name) { return Upper(Trim(name)); }

}  // namespace

HelpText HelpText::Parse(std::string_view text) {
  HelpText help;
  std::vector<std::u32string>* section = nullptr;
  std::size_t start = 0;
  // The bound is inclusive so that empty text and a final line without a newline still get a pass;
  // end + 1 then moves start beyond the size.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    const std::string trimmed = TrimRight(line);
    if (trimmed.size() > 2 && trimmed.front() == '[' && trimmed.back() == ']') {
      section = &help.sections_[Key(std::string_view(trimmed).substr(1, trimmed.size() - 2))];
      // A repeated header starts its section afresh, so the last one in the file wins.
      section->clear();
      continue;
    }
    if (section == nullptr) continue;  // comments before the first section
    std::u32string wide = FromUtf8(trimmed);
    for (char32_t& c : wide)
      if (c == U'\t') c = U' ';
    section->push_back(std::move(wide));
    if (end == text.size()) break;
  }
  // Blank lines before the next header are dropped. A section with nothing else stays, empty, and
  // Find still returns it.
  for (auto& [name, lines] : help.sections_)
    while (!lines.empty() && TrimRight(lines.back()).empty()) lines.pop_back();
  return help;
}

std::optional<HelpText> HelpText::Load(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return Parse(text.str());
}

const std::vector<std::u32string>* HelpText::Find(std::string_view name) const {
  auto it = sections_.find(Key(name));
  return it == sections_.end() ? nullptr : &it->second;
}

std::vector<std::string> HelpText::names() const {
  std::vector<std::string> out;
  for (const auto& [name, lines] : sections_) out.push_back(name);
  return out;
}

// For example, C:\HELP\APP.HLP with /opt/app gives /opt/app/APP.HLP. An empty result means the
// name was refused.
std::string ResolveDosName(std::string_view dos_name, const std::string& directory) {
  const std::size_t cut = dos_name.find_last_of("\\/:");
  std::string base(cut == std::string_view::npos ? dos_name : dos_name.substr(cut + 1));
  base = Trim(base);
  // Only a plain file name may come through: the help file lies beside the
  // binary and nowhere else.
  if (base.empty() || base == "." || base == "..") return {};
  // The unsigned type matters: as negative chars, bytes from 0x80 up would count as control
  // characters.
  for (unsigned char c : base)
    if (c < 0x20) return {};
  if (directory.empty()) return base;
  return directory.back() == '/' ? directory + base : directory + "/" + base;
}

std::string BinaryDirectory() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return ".";
  // readlink writes no terminator, so its return value is the only sign of where the path ends.
  path.resize(static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace brinmore::screen
