// A small window that shows the key code and name of every key pressed, to
// see what a terminal sends and to drive the program's key handling from
// end-to-end tests. Pressing Ctrl-Esc twice in a row ends it.
#pragma once

namespace brinmore::screen {

// Runs the key test on the terminal of standard input and output. Returns
// the process exit code: 0 after Ctrl-Esc twice, 1 (with a message on
// standard error) when there is no usable terminal.
int RunKeyTest();

}  // namespace brinmore::screen
