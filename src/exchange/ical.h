// The calendar of the data set as iCalendar, through libical.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "files/files.h"
#include "files/joined_write.h"

namespace brinmore::exchange {

// Writes a VCALENDAR to `out`: appointments as events (one hour from a
// local time, or the whole day without one), follow-ups as to-dos due on
// their date, personal reminders as whole-day events, next-contact dates as
// to-dos "Call NAME". Returns an empty string or what failed.
std::string WriteCalendar(files::DataFiles& files, std::string_view data_set, std::FILE* out,
                          const files::UnfinishedWrites* unfinished = nullptr);

}  // namespace brinmore::exchange
