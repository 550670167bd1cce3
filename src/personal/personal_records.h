// The user's own dated reminders, not tied to any contact.
//
// PER_RECORDS: the list of the PERSONAL file in date order ("Personal
//   Records"); Ins adds a record, Enter and Ctrl-Enter change the
//   highlighted one, Del deletes it, all through PER_UPDATE; F2 opens the
//   calendar.
// PER_UPDATE: the form of one PERSONAL record, a date and a text of 12 lines
//   of 50 characters, entered with ACTION 1 (add), 2 (change), 3 (delete) or
//   4 (view). A record cannot be written without a date. Up moves within the
//   text rather than back to the date; Tab on the date opens the date finder.
#pragma once

namespace brinmore {

class Program;

void PER_RECORDS(Program& p);
void PER_UPDATE(Program& p);

}  // namespace brinmore
