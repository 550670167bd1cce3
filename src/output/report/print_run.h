// The screen-free steps of a print run, shared by every report, letter and
// label procedure.
#pragma once

#include <string>

namespace brinmore::output {

// Row 25 while a run pauses. MESSAGE holds only 30 characters and is not on
// screen during a run, so the whole sentence goes to the status window.
inline constexpr const char* kPrintRunPauseText = "[Ctrl-Esc] to abort.  Any other key to continue.";

// STATUS_TEXT during a run: "<total> Records, <processed> Processed,
// <printed> Printed,  [Ctrl-Esc] to Abort", centred in 80 positions.
std::string PrintRunStatusText(long total, long processed, long printed);

// The "+" the main report of a run is opened with, so that it appends to
// what the creating structure wrote. Add returns whether it added one;
// Strip removes it only if Add did.
bool AddAppendPrefix(std::string& device);
void StripAppendPrefix(std::string& device, bool added);

}  // namespace brinmore::output
