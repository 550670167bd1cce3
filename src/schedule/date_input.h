// The two-date range prompt in front of the hot list, the next-contact list
// and the date-range reports.
#pragma once

namespace brinmore {

class Program;

// Asks for RANGE_FROM and RANGE_TO, offering today and today + 7 on every
// call. Confirming the prompt sets ACTION to 0; leaving it with Esc in the
// first date or Ctrl-Esc anywhere leaves ACTION as it was (a date already
// completed stays in its variable). The two dates are not checked against
// each other: a range that ends before it starts simply selects nothing.
void DATEINPUT(Program& p);

}  // namespace brinmore
