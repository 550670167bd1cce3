// Today's work on the command line (`brinmore --agenda [DAYS]`): what is due
// from today on for DAYS days from the sources the hot list merges
// (appointments, follow-ups, next-contact dates, personal reminders), read
// beside running stations without building the hot list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/joined_write.h"
#include "record/record.h"

namespace brinmore::exchange {

// One line of the agenda.
struct AgendaItem {
  int32_t date = 0;
  int32_t time = 0;  // 0: the whole day
  int kind = 0;      // the order of kinds within a date and time (kAgendaKinds)
  std::string name;
  std::string company;
  std::string text;
};

// The kinds, in the order they stand within the same date and time.
inline constexpr const char* kAgendaKinds[] = {"Appointment", "Follow-up", "Call", "Reminder"};

// The items dated from `first` to `last` (day numbers, both included), in
// date and time order (whole-day items first), then by kind and name.
// Empty error: all read.
// Records `unfinished` leaves out (an import that never finished) are left out.
std::vector<AgendaItem> AgendaOf(files::DataFiles& files, int32_t first, int32_t last, std::string& error,
                                 const files::UnfinishedWrites* unfinished = nullptr);

// The agenda as text, a line an item: "2027-01-04 09:30  Appointment  NAME
// (COMPANY)  TEXT", with blanks where a part is empty.
std::string AgendaLine(const AgendaItem& item);

// `brinmore --agenda`: days from 1 (today alone); 0 on success, an empty
// agenda included; 1 when the files cannot be read.
int RunAgenda(const record::Store& store, int32_t today, int days, std::FILE* out);

}  // namespace brinmore::exchange
