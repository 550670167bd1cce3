// The help file: plain UTF-8 text, one section per help name.
//
//   # a comment line (only before the first section)
//   [MAIN]
//   The text shown for help name MAIN, as many lines as it needs.
//   A blank line is kept; the section ends at the next [NAME] line.
//
// Names compare without regard to case. Sources are help/*.hlp, joined at
// build time into the one file the program ships.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinmore::screen {

class HelpText {
 public:
  // Reads the sections of a help file's text.
  static HelpText Parse(std::string_view text);
  // nullopt when the file cannot be read.
  static std::optional<HelpText> Load(const std::string& path);

  // The lines of a section, trailing blank lines dropped; nullptr when the
  // file has no such section.
  const std::vector<std::u32string>* Find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, std::vector<std::u32string>> sections_;
};

// The file of the same base name as dos_name ("C:\ZEL\ORV.HLP" -> ORV.HLP)
// in directory; empty when the base name is empty or not a plain file name.
std::string ResolveDosName(std::string_view dos_name, const std::string& directory);
// Directory of the running binary.
std::string BinaryDirectory();

}  // namespace brinmore::screen
