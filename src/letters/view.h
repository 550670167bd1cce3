// VIEW_: a text file (the output of a run for the screen) shown full-screen,
// 23 lines at a time, with paging, sideways movement and search.
#pragma once

#include <string_view>

namespace brinmore {
class Program;
}

namespace brinmore::letters {

// Shows the file named file (relative to the data directory unless it is an
// absolute path) until Esc or Ctrl-Esc. A file that cannot be opened shows
// nothing: VIEW_ returns at once. The viewer's line index is a temporary
// file of its own, gone when VIEW_ returns; a failure to create, read or
// write it is a fatal file error (CHKERR). The caller removes the file.
//
// Keys: Up, Down (one line), PgUp, PgDn (a page), Ctrl-PgUp, Ctrl-PgDn (top,
// bottom), Home, End (left side, right end of the longest line shown),
// Left, Right (10 columns, first column 1 to 181), Ctrl-S or S (search for a
// text, in any letter case), Ctrl-N or N (search again), F1 (the key help).
void VIEW_(Program& p, std::u32string_view file);

}  // namespace brinmore::letters
