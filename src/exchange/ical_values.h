// What the iCalendar export and the calendar items both make of our values:
// a libical component that frees itself, a text without control characters,
// a day and a floating local time.
#pragma once

#include <libical/ical.h>

#include <cstdint>
#include <memory>
#include <string>

#include "text/dates.h"
#include "text/text.h"

namespace brinmore::exchange {

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// A value as the calendar carries it: no control character a field cannot
// hold (a description keeps its line breaks).
inline std::string Clean(std::string text, bool lines) {
  ReplaceControls(text, lines);
  return text;
}

inline icaltimetype Day(int32_t date) {
  icaltimetype t = icaltime_null_date();
  t.year = dates::Year(date);
  t.month = dates::Month(date);
  t.day = dates::Day(date);
  return t;
}

// A floating local time: the calendar shows it at that hour wherever it is.
inline icaltimetype At(int32_t date, int32_t time) {
  icaltimetype t = icaltime_null_time();
  t.year = dates::Year(date);
  t.month = dates::Month(date);
  t.day = dates::Day(date);
  t.hour = dates::Hours(time);
  t.minute = dates::Minutes(time);
  return t;
}

}  // namespace brinmore::exchange
