/*
 * Probes a terminal type without losing the current terminfo entry, from which cursor-style
 * sequences are expanded.
 */
#include "screen/terminal/terminfo.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace brinmore::screen {

bool TerminalTypeKnown(const char* term, int fd) {
  TERMINAL* previous = cur_term;
  int found = 0;
  const bool ok = setupterm(term, fd, &found) == OK && found == 1;
  // setupterm may reuse the current entry, so only a newly made one is freed.
  if (cur_term != nullptr && cur_term != previous) del_curterm(cur_term);
  set_curterm(previous);
  return ok;
}

std::string CursorStyle(int n) {
  char* ss = tigetstr("Ss");
  // -1 means terminfo knows no such string capability.
  if (ss == nullptr || ss == reinterpret_cast<char*>(-1)) return {};
  const char* s = tiparm(ss, n);
  return s == nullptr ? std::string() : std::string(s);
}

}  // namespace brinmore::screen
