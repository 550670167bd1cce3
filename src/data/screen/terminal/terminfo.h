// Terminal type lookup, apart from the drawing code: the terminfo header
// defines macros (lines, columns, ...) that would clash with ordinary names.
#pragma once

namespace brinmore::screen {

// True when the terminfo database describes the terminal type.
bool TerminalTypeKnown(const char* term, int fd);

}  // namespace brinmore::screen
