// The appointment report: DATEINPUT asks for the range, the destination
// dialog for where it goes; then every appointment of the range in date and
// time order, one block each, on pages of 59 lines.
#pragma once

namespace brinmore {

class Program;

void APPT_PRT(Program& p);

}  // namespace brinmore
