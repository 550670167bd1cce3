// VIEW_LST_SEL: the last selection ("Contact by Selection"), the contacts
// marked by the last run in order of last name and then company, with a
// 7-character locator on the last name, the number of marked contacts in
// the title line, and change and delete as in the contact list. Nothing can
// be added here; with nothing marked the no-records notice shows and the
// list closes.
#pragma once

#include <cstdint>

namespace brinmore {

class Program;

void VIEW_LST_SEL(Program& p);

namespace selection {

// The marked contacts, counted along COM:SELECTKEY. Leaves the COMPANY
// buffer as it found it.
int64_t CountMarked(Program& p);

}  // namespace selection
}  // namespace brinmore
