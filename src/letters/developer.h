// A developer's way into the viewer before the reports exist:
// `brinmore --view FILE` shows FILE as the output of a run for the screen;
// `brinmore --report FILE` prints it through a report structure first.
#pragma once

#include <string>

namespace brinmore {

class Program;


// Why path cannot be viewed before any screen opens: it exists but is not a
// regular file (a directory, a device, a FIFO, which would block or never
// end). Empty when it is one, or cannot be looked at (RunViewerOnFile says
// why on screen then).
std::string NotAViewableFile(const std::string& path);

// Runs VIEW_ on path (relative to the working directory) until Esc, with
// the program's help file for F1.
// Returns 0 after viewing; 1 when the file cannot be read, after saying so
// on row 25 and waiting for a key.
int RunViewerOnFile(Program& p, const std::string& path);

// A developer's way into the whole output side: `brinmore --report FILE`
// prints the lines of FILE through a small report structure (a page header
// with the file name and page number, 47 body lines a page, a footer) to
// the destination chosen in GETDEVICE_ (the screen preselected), with the
// status line, the pause and Ctrl-Esc of every print run, then the viewer
// for the screen. Returns 0; 1 when the file cannot be read.
int RunReportOnFile(Program& p, const std::string& path);

}  // namespace brinmore
