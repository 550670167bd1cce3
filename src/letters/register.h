// The letters subsystem's procedures, by name.
#pragma once

namespace brinmore {

class Program;


// Registers, for callers of other subsystems:
//   "GETDEVICE_"  the destination dialog; the screen flag it works on is
//                 1 when RPT_DEVICE is "CON" on the way in, and the choice
//                 comes back in RPT_DEVICE ("CON" for the screen) and ACTION
//   "VIEW_"       the viewer on the file named by RPT_DEVICE
void RegisterLetters(Program& p);

}  // namespace brinmore
