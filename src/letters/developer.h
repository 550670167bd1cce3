// A developer's way into the viewer before the reports exist:
// `brinmore --view FILE` shows FILE as the output of a run for the screen.
#pragma once

#include <string>

namespace brinmore {

class Program;


// Runs VIEW_ on path (relative to the working directory) until Esc, with
// the program's help file for F1.
// Returns 0 after viewing; 1 when the file cannot be read, after saying so
// on row 25 and waiting for a key.
int RunViewerOnFile(Program& p, const std::string& path);

}  // namespace brinmore
