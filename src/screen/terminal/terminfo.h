// Terminal type lookup, apart from the drawing code: the terminfo header
// defines macros (lines, columns, ...) that would clash with ordinary names.
#pragma once

#include <string>

namespace brinmore::screen {

// True when the terminfo database describes the terminal type.
bool TerminalTypeKnown(const char* term, int fd);

// The current terminal's sequence for cursor style n (Ss: 2 a steady block,
// 6 a steady bar); empty when the terminal has no such capability.
std::string CursorStyle(int n);

}  // namespace brinmore::screen
