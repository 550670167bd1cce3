// The help texts a subsystem's screens name, checked in the help file the
// build writes (BRINMORE_HELP_DIR/ORV.HLP).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "screen/help.h"
#include "text/text.h"

namespace brinmore::testing {

// Each name has a text of at least min_lines lines, none wider than the
// help window's 72 columns (a longer line wraps, leaving a word or two alone
// on a line of its own) and none a comment line: the help sources are
// joined into one file, so a comment at the head of one source would end up
// in the last text of the source before it.
inline void ExpectHelpTexts(std::initializer_list<const char*> names, std::size_t min_lines = 3) {
  constexpr std::size_t kHelpColumns = 72;
  const std::optional<screen::HelpText> help = screen::HelpText::Load(std::string(BRINMORE_HELP_DIR) + "/ORV.HLP");
  ASSERT_TRUE(help.has_value());
  for (const char* name : names) {
    const std::vector<std::u32string>* lines = help->Find(name);
    ASSERT_NE(lines, nullptr) << name;
    EXPECT_GE(lines->size(), min_lines) << name;
    for (const std::u32string& line : *lines) {
      EXPECT_LE(line.size(), kHelpColumns) << name << ": " << ToUtf8(line);
      EXPECT_FALSE(line.starts_with(U"#")) << name << ": " << ToUtf8(line);
    }
  }
}

}  // namespace brinmore::testing
