// The scheduling procedures, registered by name on the Program.
#pragma once

namespace brinmore {

class Program;

// Registers "POPCAL", "DATEINPUT", "APT_CALNDR", "APT_CALNDRM" and the date
// finder.
void RegisterSchedule(Program& p);

}  // namespace brinmore
