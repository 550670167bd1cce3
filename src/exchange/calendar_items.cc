/*
 * Translates between the program's appointments, follow-ups, reminders and next-contact dates and
 * the iCalendar text of a calendar server, with CalendarEntry as the form in between. Reading
 * starts from the entry agreed at the last sync and takes over a text property only where it
 * differs from what that entry would have been written as. Writing likewise leaves alone what our
 * side did not change. Both directions therefore depend on SummaryOf, LocationOf and DescriptionOf
 * giving the same text for the same entry. Occurrences of a repeating event carry a mark at the
 * head of their text, which comes off before they are compared or written. EntryText and
 * EntryFromText turn an entry into lines of text and back.
 */
#include "exchange/calendar_items.h"

#include <libical/ical.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <set>

#include "text/dates.h"
#include "text/text.h"
#include "exchange/cards.h"
#include "exchange/ical_values.h"

namespace brinmore::exchange {

namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Empty text gives one empty line, and a final line break gives an empty last line, since the loop
// still runs once with `at` equal to the size.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(TrimRight(text.substr(at, end - at)));
    at = end + 1;
  }
  return out;
}

// A `from` at or past the end gives an empty string, which is how a description holding nothing
// but header lines becomes an empty comment.
std::string JoinLines(const std::vector<std::string>& lines, size_t from = 0) {
  std::string out;
  for (size_t i = from; i < lines.size(); ++i) out += (i == from ? "" : "\n") + lines[i];
  return TrimRight(out);
}

std::string FirstLine(const std::string& text) { return TrimRight(text.substr(0, text.find('\n'))); }

// ---------------------------------------------------------------------------
// The mapped properties as we write them from an entry.

std::string SummaryOf(const CalendarEntry& e) {
  // ReadEntry takes these prefixes off again by their length, so a changed wording here needs the
  // same change there.
  switch (e.kind) {
    case ItemKind::kAppointment: return e.name.empty() ? "Appointment" : "Appointment: " + e.name;
    case ItemKind::kFollowup: return "Follow up " + e.name + (e.text.empty() ? "" : ": " + e.text);
    case ItemKind::kReminder: {
      const std::string first = FirstLine(e.text);
      return first.empty() ? "Reminder" : first;
    }
    case ItemKind::kNextContact: return "Call " + e.name;
  }
  return {};
}

std::string LocationOf(const CalendarEntry& e) {
  if (e.kind != ItemKind::kAppointment) return {};
  std::string location = e.street;
  if (!e.city_state_zip.empty()) location += (location.empty() ? "" : ", ") + e.city_state_zip;
  return location;
}

// An appointment's lines before its comment: the company and the phones.
std::vector<std::string> AppointmentHeader(const CalendarEntry& e) {
  // ReadEntry matches these lines from the top of a description to find where the comment begins.
  // With another order or wording, lines written earlier would no longer match and would be read
  // as part of the comment.
  std::vector<std::string> lines;
  if (!e.company.empty()) lines.push_back(e.company);
  if (!e.company_phone.empty()) lines.push_back("Phone " + e.company_phone);
  if (!e.contact_phone.empty()) lines.push_back("Phone " + e.contact_phone + (e.ext.empty() ? "" : " x" + e.ext));
  return lines;
}

std::string DescriptionOf(const CalendarEntry& e) {
  switch (e.kind) {
    case ItemKind::kAppointment: {
      std::vector<std::string> lines = AppointmentHeader(e);
      if (!e.text.empty()) lines.push_back(e.text);
      return JoinLines(lines);
    }
    case ItemKind::kFollowup: return e.company;
    case ItemKind::kReminder: return e.text;
    case ItemKind::kNextContact: {
      std::string d = e.company;
      if (!e.contact_phone.empty())
        d += (d.empty() ? "" : "\n") + ("Phone " + e.contact_phone) + (e.ext.empty() ? "" : " x" + e.ext);
      return d;
    }
  }
  return {};
}

// Decides the component type: appointments and reminders are VEVENTs with a start, follow-ups and
// next contacts are VTODOs with a due date.
bool IsEvent(ItemKind k) { return k == ItemKind::kAppointment || k == ItemKind::kReminder; }

// A start or due time as our date and time: a floating time as it stands,
// a time of a zone (or UTC) in this machine's local time.
void DateTimeOf(icaltimetype t, int32_t& date, int32_t& time) {
  // Both stay 0 for a null or invalid time, and callers take date 0 as no date.
  date = 0;
  time = 0;
  if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return;
  // A date without a time leaves time at 0, which means the whole day.
  if (t.is_date) {
    date = dates::FromCivil(t.year, t.month, t.day);
    return;
  }
  if (t.zone != nullptr || icaltime_is_utc(t)) {
    const std::time_t at = icaltime_as_timet_with_zone(t, t.zone != nullptr ? t.zone : icaltimezone_get_utc_timezone());
    std::tm local{};
    localtime_r(&at, &local);
    // struct tm counts years from 1900 and months from 0: January 2027 arrives as 127 and 0 and
    // becomes 2027 and 1. The local date can differ from the one written in the item's zone.
    date = dates::FromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    time = dates::TimeOf(local.tm_hour, local.tm_min);
    return;
  }
  date = dates::FromCivil(t.year, t.month, t.day);
  time = dates::TimeOf(t.hour, t.minute);
}

// A missing property and an empty one both come back as an empty string, and trailing blanks and
// line ends are dropped, so callers compare content only.
std::string Text(icalcomponent* c, icalproperty_kind kind) {
  icalproperty* p = icalcomponent_get_first_property(c, kind);
  if (p == nullptr) return {};
  const char* v = icalproperty_get_value_as_string(p);
  if (v == nullptr) return {};
  // The value as text: libical gives it escaped.
  icalvalue* value = icalproperty_get_value(p);
  if (value != nullptr && icalvalue_isa(value) == ICAL_TEXT_VALUE) {
    const char* t = icalvalue_get_text(value);
    return t == nullptr ? std::string() : TrimRight(t);
  }
  return TrimRight(v);
}

void RemoveAll(icalcomponent* c, icalproperty_kind kind) {
  // Asks for the first property again each time, because removing one would upset a running
  // iteration. A removed property no longer belongs to the component and has to be freed here.
  while (icalproperty* p = icalcomponent_get_first_property(c, kind)) {
    icalcomponent_remove_property(c, p);
    icalproperty_free(p);
  }
}

void SetText(icalcomponent* c, icalproperty_kind kind, const std::string& value) {
  // Removing comes before the test for an empty value, so an empty value deletes the property
  // instead of leaving the old one standing.
  RemoveAll(c, kind);
  if (value.empty()) return;
  const std::string v = Clean(value, kind == ICAL_DESCRIPTION_PROPERTY);
  icalproperty* p = nullptr;
  switch (kind) {
    case ICAL_SUMMARY_PROPERTY: p = icalproperty_new_summary(v.c_str()); break;
    case ICAL_LOCATION_PROPERTY: p = icalproperty_new_location(v.c_str()); break;
    case ICAL_DESCRIPTION_PROPERTY: p = icalproperty_new_description(v.c_str()); break;
    // Other kinds have lost their property by now and get none back, so a newly mapped text
    // property needs its own case above.
    default: return;
  }
  icalcomponent_add_property(c, p);
}

Component Parse(std::string_view text) {
  if (text.empty()) return nullptr;
  // libical needs a terminated string, which a string_view does not promise, hence the copy. Empty
  // text gives a null component, which Items accepts.
  const std::string s(text);
  return Component(icalparser_parse_string(s.c_str()));
}

// The calendar's VEVENT or VTODO components.
std::vector<icalcomponent*> Items(icalcomponent* cal) {
  // The pointers are borrowed from `cal` and are good only as long as it lives.
  std::vector<icalcomponent*> out;
  if (cal == nullptr) return out;
  const icalcomponent_kind k = icalcomponent_isa(cal);
  // The text may be a bare event or to-do with no calendar around it; it is then its own only
  // item.
  if (k == ICAL_VEVENT_COMPONENT || k == ICAL_VTODO_COMPONENT) {
    out.push_back(cal);
    return out;
  }
  for (icalcomponent* c = icalcomponent_get_first_component(cal, ICAL_ANY_COMPONENT); c != nullptr;
       c = icalcomponent_get_next_component(cal, ICAL_ANY_COMPONENT)) {
    const icalcomponent_kind ck = icalcomponent_isa(c);
    if (ck == ICAL_VEVENT_COMPONENT || ck == ICAL_VTODO_COMPONENT) out.push_back(c);
  }
  return out;
}

bool HasRecurrenceId(icalcomponent* c) {
  return icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

bool Repeats(icalcomponent* c) {
  return icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY) != nullptr ||
         icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY) != nullptr;
}

// The series' own component (no RECURRENCE-ID), else the first.
icalcomponent* Master(const std::vector<icalcomponent*>& items) {
  // When there are only exceptions, the first of them stands in for the series; null means there
  // was no item at all.
  for (icalcomponent* c : items)
    if (!HasRecurrenceId(c)) return c;
  return items.empty() ? nullptr : items.front();
}

Component NewCalendar() {
  Component cal(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//Brinmore//Brinmore R1.8//EN"));
  return cal;
}

icaltimetype Now() {
  // The zone is UTC because iCalendar requires DTSTAMP and LAST-MODIFIED to be in UTC.
  return icaltime_from_timet_with_zone(std::time(nullptr), 0, icaltimezone_get_utc_timezone());
}

std::string AsText(icalcomponent* cal) {
  // The _r variant hands over memory that the caller must free, so the text is copied out first.
  char* text = icalcomponent_as_ical_string_r(cal);
  if (text == nullptr) return {};
  std::string out(text);
  free(text);
  return out;
}

// The seconds a timed event lasts, from its DTEND or DURATION; 0 when it
// says nothing or is not timed.
int DurationOf(icalcomponent* c) {
  const icaltimetype start = icalcomponent_get_dtstart(c);
  if (icaltime_is_null_time(start) || start.is_date) return 0;
  // iCalendar allows a DURATION or a DTEND in an event, not both, so the order of these two tests
  // does not change the result.
  if (icalcomponent_get_first_property(c, ICAL_DURATION_PROPERTY) != nullptr) {
    return icaldurationtype_as_int(icalcomponent_get_duration(c));
  }
  if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_DTEND_PROPERTY)) {
    const icaltimetype end = icalproperty_get_dtend(p);
    if (!icaltime_is_null_time(end) && !end.is_date)
      return static_cast<int>(icaltime_as_timet(end) - icaltime_as_timet(start));
  }
  return 0;
}

// The start (or due date) of `e` into `c`, as the export writes it; a timed
// event keeps the length it had when it was timed before.
void SetWhen(icalcomponent* c, const CalendarEntry& e) {
  if (IsEvent(e.kind)) {
    // The length has to be read before the removals below, since it is worked out from the
    // properties they take away. An event from 09:00 to 10:30 has 5400 seconds, so moved to 14:00
    // it ends at 15:30; with no length known it gets an hour.
    int seconds = DurationOf(c);
    if (seconds <= 0) seconds = 3600;
    RemoveAll(c, ICAL_DTSTART_PROPERTY);
    RemoveAll(c, ICAL_DTEND_PROPERTY);
    RemoveAll(c, ICAL_DURATION_PROPERTY);
    if (e.kind == ItemKind::kAppointment && e.time != 0) {
      icalcomponent_add_property(c, icalproperty_new_dtstart(At(e.date, e.time)));
      icalcomponent_add_property(c, icalproperty_new_duration(icaldurationtype_from_int(seconds)));
    } else {
      // A start that is only a date needs no end: by the standard such an event lasts that one
      // day.
      icalcomponent_add_property(c, icalproperty_new_dtstart(Day(e.date)));
    }
  } else {
    RemoveAll(c, ICAL_DUE_PROPERTY);
    icalcomponent_add_property(c, icalproperty_new_due(Day(e.date)));
  }
}

// What the component's mapped properties say, read over `agreed` (see
// ReadItem).
CalendarEntry ReadEntry(icalcomponent* c, const CalendarEntry& agreed, bool known, std::string& error) {
  // Whatever the component does not carry, such as the contact number, stays as agreed.
  CalendarEntry e = agreed;
  const bool event = icalcomponent_isa(c) == ICAL_VEVENT_COMPONENT;
  int32_t date = 0, time = 0;
  if (event) {
    DateTimeOf(icalcomponent_get_dtstart(c), date, time);
    // An event must have a start, and on error the agreed entry goes back unchanged. A to-do may
    // lack a due date, so date 0 is passed on for each kind to deal with.
    if (date == 0) {
      error = "an event without a start we can read";
      return e;
    }
  } else if (icalcomponent_get_first_property(c, ICAL_DUE_PROPERTY) != nullptr) {
    DateTimeOf(icalcomponent_get_due(c), date, time);
  }
  const icalproperty_status status = icalcomponent_get_status(c);
  const bool completed = !event && (status == ICAL_STATUS_COMPLETED ||
                                    icalcomponent_get_first_property(c, ICAL_COMPLETED_PROPERTY) != nullptr);

  const std::string summary = Text(c, ICAL_SUMMARY_PROPERTY);
  const std::string description = Text(c, ICAL_DESCRIPTION_PROPERTY);
  // With nothing agreed, every property counts as changed. Otherwise the text is compared with
  // what the agreed entry would be written as, so that our own wording coming back is not taken
  // for an edit.
  const bool summary_changed = !known || summary != SummaryOf(agreed);
  const bool description_changed = !known || description != DescriptionOf(agreed);

  switch (e.kind) {
    case ItemKind::kAppointment: {
      e.date = date;
      e.time = time;
      if (summary_changed) {
        // 13 is the length of "Appointment: ". The bare word is what SummaryOf writes for an empty
        // name, so it reads back as one; any other summary becomes the name whole.
        if (summary.starts_with("Appointment: ")) e.name = summary.substr(13);
        else if (summary == "Appointment") e.name.clear();
        else e.name = summary;
      }
      const std::string location = Text(c, ICAL_LOCATION_PROPERTY);
      if (!known || location != LocationOf(agreed)) {
        // Splits at the first comma and blank: "STREET, CITY, ST" gives "STREET" and "CITY, ST".
        // Without one, everything goes into the street.
        const size_t comma = location.find(", ");
        e.street = location.substr(0, comma);
        e.city_state_zip = comma == std::string::npos ? std::string() : location.substr(comma + 2);
      }
      if (description_changed) {
        // The company and phones stay ours; what follows the lines we wrote
        // of them is the comment.
        std::vector<std::string> lines = SplitLines(description);
        const std::vector<std::string> header = AppointmentHeader(agreed);
        // Counts matching lines from the top and stops at the first that differs, so a header line
        // the other side edited becomes part of the comment together with all that follows. With
        // nothing agreed, no line is skipped.
        size_t skip = 0;
        while (known && skip < header.size() && skip < lines.size() && lines[skip] == header[skip]) ++skip;
        e.text = JoinLines(lines, skip);
      }
      break;
    }
    case ItemKind::kFollowup: {
      if (date == 0) {
        // A follow-up already agreed keeps its date when the due date has gone; a new one has no
        // date to fall back on and is refused.
        if (!known) {
          error = "a to-do without a due date";
          return e;
        }
      } else {
        e.date = date;
      }
      if (summary_changed) {
        if (summary.starts_with("Follow up ")) {
          const std::string rest = summary.substr(10);
          // The agreed name is tried first because a name may itself hold a colon. With the name
          // "A: B", the rest "A: B: write" gives the action "write", where a split at the first
          // colon would give the name "A".
          if (!agreed.name.empty() && (rest == agreed.name || rest.starts_with(agreed.name + ": "))) {
            e.name = agreed.name;
            e.text = rest.size() > agreed.name.size() ? rest.substr(agreed.name.size() + 2) : std::string();
          } else if (const size_t colon = rest.find(": "); colon != std::string::npos) {
            e.name = rest.substr(0, colon);
            e.text = rest.substr(colon + 2);
          } else {
            e.name = rest;
            e.text.clear();
          }
        } else {
          // Without our prefix the whole summary is the action, and the name stays as agreed.
          e.text = summary;
        }
      }
      if (description_changed) e.company = FirstLine(description);
      break;
    }
    case ItemKind::kReminder: {
      e.date = date;
      // "Reminder" is what SummaryOf writes for a note without a first line, so it must not come
      // back as text of the note.
      const std::string first = summary == "Reminder" ? std::string() : summary;
      if (description_changed && !description.empty()) {
        e.text = description;
        // The new description is the whole note. A summary that was changed as well and is not
        // already its first line goes on top, so neither edit is lost.
        if (summary_changed && !first.empty() && first != FirstLine(description)) e.text = first + "\n" + description;
      } else if (summary_changed || description_changed) {
        // A new first line over the rest of the note, or the note cut back
        // to its summary.
        const std::vector<std::string> lines = SplitLines(agreed.text);
        // With the note "Pay bill / by noon" on two lines and only the summary changed to "Pay
        // rent", the result is "Pay rent / by noon". If the description was emptied, only "Pay
        // rent" remains.
        e.text = description_changed || lines.size() < 2 ? first : TrimRight(first + "\n" + JoinLines(lines, 1));
      }
      break;
    }
    // Done gives date 0, which PutNextContact stores as no next contact. A to-do that merely lost
    // its due date keeps the agreed one.
    case ItemKind::kNextContact:
      // Only a new due date or the to-do done come back.
      if (completed) e.date = 0;
      else if (date != 0) e.date = date;
      break;
  }
  return e;
}

// Writes the mapped properties of `e` into `c`: all of them into a new
// component, else those where `e` says something else than both what `c`
// says already and what `agreed` (the last sync's) said; so what we did not
// change stays as the other side wrote it.
void WriteEntry(icalcomponent* c, const CalendarEntry& e, const CalendarEntry* agreed, bool fresh) {
  std::string unused;
  // `now` is what the component says today. The error is not needed, because a component that
  // cannot be read gives back the entry it was read over.
  const CalendarEntry now = ReadEntry(c, agreed != nullptr ? *agreed : e, true, unused);
  // `part` picks what is compared. Suppose 10:00 was agreed and the other side moved to 11:00: if
  // ours still says 10:00, 11:00 stays; if ours says 12:00, 12:00 is written. A fresh component
  // keeps nothing, so all parts are written.
  const auto keep = [&](auto part) { return !fresh && (part(e) == part(now) || (agreed != nullptr && part(e) == part(*agreed))); };
  // Date and time go together because SetWhen rewrites both. The time counts for appointments
  // only, since the other kinds are written as dates.
  if (!keep([](const CalendarEntry& x) { return std::pair(x.date, x.kind == ItemKind::kAppointment ? x.time : 0); }))
    SetWhen(c, e);
  if (!keep(SummaryOf)) SetText(c, ICAL_SUMMARY_PROPERTY, SummaryOf(e));
  if (!keep(LocationOf)) SetText(c, ICAL_LOCATION_PROPERTY, LocationOf(e));
  if (!keep(DescriptionOf)) SetText(c, ICAL_DESCRIPTION_PROPERTY, DescriptionOf(e));
}

// Stamps the item and counts up its sequence, which tells the other side
// it changed.
void Touch(icalcomponent* c, bool fresh) {
  RemoveAll(c, ICAL_DTSTAMP_PROPERTY);
  icalcomponent_add_property(c, icalproperty_new_dtstamp(Now()));
  RemoveAll(c, ICAL_LASTMODIFIED_PROPERTY);
  icalcomponent_add_property(c, icalproperty_new_lastmodified(Now()));
  // A new item starts at 0; each change of ours counts up.
  int sequence = -1;
  // A stored 4 becomes 5. An item without SEQUENCE counts as 0, the standard's default, and so
  // becomes 1.
  if (!fresh && icalcomponent_get_first_property(c, ICAL_SEQUENCE_PROPERTY) != nullptr)
    sequence = icalcomponent_get_sequence(c);
  else if (!fresh)
    sequence = 0;
  RemoveAll(c, ICAL_SEQUENCE_PROPERTY);
  icalcomponent_add_property(c, icalproperty_new_sequence(sequence + 1));
}

// The iCalendar form of the time, such as 20270104T093000 or 20270104 for a whole day, serves as
// the name of an occurrence. Names are compared as text, so the same moment written in another
// zone is a different name.
std::string IdText(icaltimetype t) {
  const char* s = icaltime_as_ical_string(t);
  return s == nullptr ? std::string() : std::string(s);
}

std::string RecurrenceIdOf(icalcomponent* c) {
  icalproperty* p = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
  return p == nullptr ? std::string() : IdText(icalproperty_get_recurrenceid(p));
}

// A property of the series' start's kind and zone at `id`, e.g. the
// RECURRENCE-ID or EXDATE of one occurrence.
icalproperty* AtStartOf(icalcomponent* master, std::string_view name, std::string_view id) {
  // Builds a content line and lets libical parse it, for example
  // "EXDATE;TZID=Europe/Berlin:20270104T093000" or "RECURRENCE-ID;VALUE=DATE:20270104". The
  // callers check for null and own the result until they add it to a component.
  std::string line(name);
  if (icalproperty* start = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY)) {
    if (icalparameter* tz = icalproperty_get_first_parameter(start, ICAL_TZID_PARAMETER))
      line += std::string(";TZID=") + icalparameter_get_tzid(tz);
    if (icalcomponent_get_dtstart(master).is_date) line += ";VALUE=DATE";
  }
  line += ":" + std::string(id);
  return icalproperty_new_from_string(line.c_str());
}

std::string WithoutSeriesMark(std::string text) {
  if (text.starts_with(kSeriesMark)) {
    // Only the one line break that joined the mark to the text goes with it; further blank lines
    // belong to the text.
    text.erase(0, kSeriesMark.size());
    if (text.starts_with("\n")) text.erase(0, 1);
  }
  return text;
}

// The occurrences of the series `master` (with its exceptions among
// `items`) from .. to, each read over what the last sync agreed it meant.
std::vector<Occurrence> Expand(const std::vector<icalcomponent*>& items, icalcomponent* master,
                               const AgreedOccurrence& agreed_of, int32_t from, int32_t to, std::string& error) {
  std::vector<Occurrence> out;
  std::set<std::string> excluded, overridden;
  for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY))
    excluded.insert(IdText(icalproperty_get_exdate(p)));
  // Dates with an exception are noted first, so that the rule below does not produce them a second
  // time.
  for (icalcomponent* c : items)
    if (c != master && HasRecurrenceId(c)) overridden.insert(RecurrenceIdOf(c));
  const icaltimetype start = icalcomponent_get_dtstart(master);
  // `c` is the series' event (at `at`) or the exception for it.
  const auto take = [&](icaltimetype at, icalcomponent* c) {
    const std::string id = IdText(at);
    // The test applies to the series' own event only; an exception has its id in `overridden` and
    // must still pass.
    if (c == master && (excluded.count(id) != 0 || overridden.count(id) != 0)) return;
    const CalendarEntry* agreed = agreed_of ? agreed_of(id) : nullptr;
    CalendarEntry base;
    if (agreed != nullptr) {
      base = *agreed;
      // The agreed text carries the mark but the item's description does not; left on, it would
      // make every description look changed.
      base.text = WithoutSeriesMark(base.text);
    }
    base.kind = ItemKind::kAppointment;
    std::string why;
    CalendarEntry e = ReadEntry(c, base, agreed != nullptr, why);
    if (!why.empty()) {
      error = why;
      return;
    }
    e.kind = ItemKind::kAppointment;
    if (c == master) {
      // ReadEntry gave the start of the whole series, so the occurrence's own time replaces it. It
      // takes the zone of the series' start to be turned into local time in the same way. An
      // exception keeps the start it states itself.
      at.zone = start.zone;
      DateTimeOf(at, e.date, e.time);
      if (start.is_date) e.time = 0;
    }
    // Tested on the final local date, so an exception moved out of the range is left out as well.
    if (e.date < from || e.date > to) return;
    e.text = TrimRight(std::string(kSeriesMark) + (e.text.empty() ? "" : "\n" + e.text));
    out.push_back({e, id});
  };
  if (icalproperty* rule = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY)) {
    icalrecur_iterator* it = icalrecur_iterator_new(icalproperty_get_rrule(rule), start);
    if (it != nullptr) {
      // A rule without an end stops at `to`; a runaway one at a bound.
      for (int n = 0; n < 100000; ++n) {
        icaltimetype at = icalrecur_iterator_next(it);
        if (icaltime_is_null_time(at)) break;
        // One day of slack, because `at` is still in the series' zone: 00:30 on 5 January there
        // can be 4 January here. The exact test is in take.
        if (dates::FromCivil(at.year, at.month, at.day) > to + 1) break;
        take(at, master);
      }
      icalrecur_iterator_free(it);
    }
  } else {
    // A series given only by RDATE has its start as the first occurrence; with a rule the iterator
    // supplies it.
    take(start, master);
  }
  for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
    const icaltimetype at = icalproperty_get_rdate(p).time;
    if (!icaltime_is_null_time(at)) take(at, master);
  }
  for (icalcomponent* c : items) {
    // A cancelled exception adds nothing, yet its id is in `overridden`, so the rule's occurrence
    // on that date stays away too.
    if (c == master || !HasRecurrenceId(c) || icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED) continue;
    take(icalproperty_get_recurrenceid(icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)), c);
  }
  std::sort(out.begin(), out.end(), [](const Occurrence& a, const Occurrence& b) {
    return a.entry.date != b.entry.date ? a.entry.date < b.entry.date : a.entry.time < b.entry.time;
  });
  return out;
}

// A memo's value from text: lines of its width, words kept whole where
// they fit; `cut` when some of it did not fit.
std::u32string MemoOf(const std::string& text, const record::MemoField& memo, bool& cut) {
  const size_t width = static_cast<size_t>(memo.line_width());
  std::vector<std::u32string> lines;
  const std::u32string all = FromUtf8(text);
  size_t at = 0;
  while (at <= all.size()) {
    size_t end = all.find(U'\n', at);
    if (end == std::u32string::npos) end = all.size();
    std::u32string para = all.substr(at, end - at);
    while (!para.empty() && para.back() == U' ') para.pop_back();
    // The body runs at least once, so an empty paragraph still gives a line and blank lines within
    // the text are kept.
    do {
      if (para.size() <= width) {
        lines.push_back(para);
        break;
      }
      // The search starts at index `width`, so a word that ends exactly at the margin still fits.
      // With width 10, "call back tomorrow" splits at the blank at 9 into "call back" and
      // "tomorrow". A word longer than the line is cut at the width.
      size_t split = para.rfind(U' ', width);
      if (split == std::u32string::npos || split == 0) split = width;
      lines.push_back(para.substr(0, split));
      para = para.substr(split == width ? split : split + 1);
    } while (!para.empty());
    at = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Blank lines at the end were dropped before, so they do not count as text that was cut.
  cut = lines.size() > static_cast<size_t>(memo.lines());
  std::u32string out;
  for (size_t i = 0; i < lines.size() && i < static_cast<size_t>(memo.lines()); ++i) {
    std::u32string l = lines[i];
    // The value has no line breaks: each line is filled up to the width, and the next one starts
    // where it ends. The two lines of the example make 20 characters.
    l.resize(width, U' ');
    out += l;
  }
  return out;
}

void PutText(record::StrField& f, const std::string& value, std::string_view label, std::vector<std::string>& cut) {
  const std::string clean = Clean(value, false);
  // Measured in characters and not in UTF-8 bytes, so an accented letter counts once.
  if (FromUtf8(clean).size() > static_cast<size_t>(f.width())) cut.emplace_back(label);
  f.set(clean);
}

void PutMemo(record::MemoField& f, const std::string& value, std::string_view label, std::vector<std::string>& cut) {
  bool over = false;
  const std::u32string v = MemoOf(Clean(value, true), f, over);
  if (over) cut.emplace_back(label);
  f.set(std::u32string_view(v));
}

// HasPhone also turns down "000-000-0000", so an unfilled phone never gets a line in a
// description.
std::string PhoneText(const record::StrField& f) { return files::HasPhone(f) ? f.str() : std::string(); }

// Escapes of the sync state's text: backslash, line break.
std::string Escape(const std::string& s) {
  // EntryText ends each value with a line break, so none may stand inside one. The backslash is
  // doubled so that a typed backslash followed by n does not come back as a line break.
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (s[i] == '\\' && i + 1 < s.size()) {
      ++i;
      out += s[i] == 'n' ? '\n' : s[i];
    } else {
      out += s[i];
    }
  }
  return out;
}

// Indexed by the value of ItemKind, so the order must follow that enum. The names are also what
// EntryFromText looks for: text saved under a renamed kind would be rejected.
constexpr std::string_view kKindNames[] = {"appointment", "follow-up", "reminder", "next-contact"};

}  // namespace

CalendarEntry EntryOfAppointment(const files::AppointFile& APP) {
  CalendarEntry e;
  e.kind = ItemKind::kAppointment;
  e.date = APP.DATE.get();
  e.time = APP.TIME.get();
  e.contact = APP.COMNUMBER.get();
  e.name = APP.NAME.str();
  e.company = APP.COMPANY.str();
  e.street = APP.STREET.str();
  e.city_state_zip = APP.CITYSTATEZIP.str();
  e.company_phone = PhoneText(APP.COMPHONE);
  e.contact_phone = PhoneText(APP.CONPHONE);
  e.ext = APP.EXT.str();
  e.text = MemoText(APP.COMMENT);
  return e;
}

CalendarEntry EntryOfFollowup(const files::FollowupFile& FOL) {
  CalendarEntry e;
  e.kind = ItemKind::kFollowup;
  e.date = FOL.DATE.get();
  e.contact = FOL.COMNUMBER.get();
  e.name = FOL.NAME.str();
  e.company = FOL.COMPANY.str();
  // The action travels as the entry's text, and PutFollowup puts it back.
  e.text = FOL.ACTION.str();
  return e;
}

CalendarEntry EntryOfReminder(const files::PersonalFile& PER) {
  CalendarEntry e;
  e.kind = ItemKind::kReminder;
  e.date = PER.DATE.get();
  e.text = MemoText(PER.NOTE);
  return e;
}

CalendarEntry EntryOfNextContact(const files::CompanyFile& COM) {
  CalendarEntry e;
  e.kind = ItemKind::kNextContact;
  e.date = COM.NEXTCONTACT.get();
  e.contact = COM.NUMBER.get();
  // The name is put together by Card, so a next contact is named the same way as on a contact's
  // card.
  Card who;
  who.number = COM.NUMBER.get();
  who.first = COM.FIRSTNAME.str();
  who.initial = COM.INITIAL.str();
  who.last = COM.LASTNAME.str();
  who.company = COM.COMPANY.str();
  e.name = who.FormattedName();
  e.company = who.company;
  e.contact_phone = PhoneText(COM.PHONE1);
  // An extension without a phone would have no line to stand on in the description.
  if (!e.contact_phone.empty()) e.ext = COM.EXT1.str();
  return e;
}

// Fills the record buffer only; adding or putting the record is left to the caller. The result
// lists the parts that did not fit their fields.
std::vector<std::string> PutAppointment(const CalendarEntry& e, files::AppointFile& APP) {
  std::vector<std::string> cut;
  APP.DATE.set(e.date);
  APP.TIME.set(e.time);
  APP.COMNUMBER.set(e.contact);
  PutText(APP.NAME, e.name, "name", cut);
  PutText(APP.COMPANY, e.company, "company", cut);
  PutText(APP.STREET, e.street, "street", cut);
  PutText(APP.CITYSTATEZIP, e.city_state_zip, "city", cut);
  // No phone is stored as blank; anything else goes through the ###-###-#### pattern, whatever
  // punctuation it came with.
  APP.COMPHONE = e.company_phone.empty() ? std::string() : dates::FormatPhone(e.company_phone);
  APP.CONPHONE = e.contact_phone.empty() ? std::string() : dates::FormatPhone(e.contact_phone);
  PutText(APP.EXT, e.ext, "extension", cut);
  PutMemo(APP.COMMENT, e.text, "comment", cut);
  return cut;
}

std::vector<std::string> PutFollowup(const CalendarEntry& e, files::FollowupFile& FOL) {
  std::vector<std::string> cut;
  FOL.DATE.set(e.date);
  FOL.COMNUMBER.set(e.contact);
  PutText(FOL.NAME, e.name, "name", cut);
  PutText(FOL.COMPANY, e.company, "company", cut);
  PutText(FOL.ACTION, e.text, "action", cut);
  return cut;
}

std::vector<std::string> PutReminder(const CalendarEntry& e, files::PersonalFile& PER) {
  std::vector<std::string> cut;
  PER.DATE.set(e.date);
  PutMemo(PER.NOTE, e.text, "note", cut);
  return cut;
}

// The date is the one part of a contact the calendar may change; 0 clears it.
void PutNextContact(const CalendarEntry& e, files::CompanyFile& COM) { COM.NEXTCONTACT.set(e.date); }

ServerItem ReadItem(std::string_view ical, const CalendarEntry* agreed, std::optional<ItemKind> kind,
                     int32_t from, int32_t to, const AgreedOccurrence& agreed_occurrence) {
  ServerItem out;
  Component cal = Parse(ical);
  const std::vector<icalcomponent*> items = Items(cal.get());
  icalcomponent* master = Master(items);
  if (master == nullptr) {
    out.error = "no event or to-do in it";
    return out;
  }
  if (const char* uid = icalcomponent_get_uid(master)) out.uid = uid;
  if (out.uid.empty()) {
    out.error = "an item without a UID";
    return out;
  }
  const bool event = icalcomponent_isa(master) == ICAL_VEVENT_COMPONENT;
  // Only events are expanded; a to-do with a rule is read below as a single item.
  if (event && Repeats(master)) {
    out.recurring = true;
    out.kind = ItemKind::kAppointment;
    out.occurrences = Expand(items, master, agreed_occurrence, from, to, out.error);
    return out;
  }
  // A kind given by the caller wins, and a next contact is recognised only that way, because any
  // other to-do is taken for a follow-up. A new event is a reminder when it has no time of day,
  // otherwise an appointment.
  if (kind) {
    out.kind = *kind;
  } else if (event) {
    out.kind = icalcomponent_get_dtstart(master).is_date ? ItemKind::kReminder : ItemKind::kAppointment;
  } else {
    out.kind = ItemKind::kFollowup;
  }
  // A kind that was given may no longer fit what the server holds; reading on would look for a
  // start where there is a due date, or the reverse.
  if (IsEvent(out.kind) != event) {
    out.error = event ? "an event where a to-do was" : "a to-do where an event was";
    return out;
  }
  CalendarEntry base;
  if (agreed != nullptr) base = *agreed;
  // Set after the copy, because ReadEntry chooses what to read by the kind of this entry.
  base.kind = out.kind;
  out.entry = ReadEntry(master, base, agreed != nullptr, out.error);
  return out;
}

std::string WriteItem(const CalendarEntry& e, std::string_view uid, std::string_view stored,
                      const CalendarEntry* agreed) {
  Component cal = Parse(stored);
  std::vector<icalcomponent*> items = Items(cal.get());
  icalcomponent* c = Master(items);
  bool fresh = false;
  const icalcomponent_kind kind = IsEvent(e.kind) ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT;
  // The stored text is reused only if it is a whole calendar holding an item of the right type, so
  // that properties we do not map survive. Otherwise the item is built anew.
  if (c == nullptr || icalcomponent_isa(c) != kind || icalcomponent_isa(cal.get()) != ICAL_VCALENDAR_COMPONENT) {
    // `c` and `items` point into the calendar being replaced here, so `c` is set anew below and
    // `items` must not be used after this.
    cal = NewCalendar();
    fresh = true;
    c = icalcomponent_new(kind);
    icalcomponent_add_property(c, icalproperty_new_uid(std::string(uid).c_str()));
    icalcomponent_add_component(cal.get(), c);
  }
  RemoveAll(c, ICAL_UID_PROPERTY);
  icalcomponent_add_property(c, icalproperty_new_uid(std::string(uid).c_str()));
  WriteEntry(c, e, agreed, fresh);
  Touch(c, fresh);
  return AsText(cal.get());
}

std::string WriteOccurrence(const CalendarEntry& e, std::string_view recurrence_id, std::string_view stored,
                            const CalendarEntry* agreed) {
  Component cal = Parse(stored);
  const std::vector<icalcomponent*> items = Items(cal.get());
  icalcomponent* master = Master(items);
  // An empty result tells the caller that there is no series in the stored text to change.
  if (master == nullptr || !Repeats(master) || icalcomponent_isa(cal.get()) != ICAL_VCALENDAR_COMPONENT) return {};
  CalendarEntry mine = e;
  mine.kind = ItemKind::kAppointment;
  // The mark is for our records only and must not reach the server's description.
  mine.text = WithoutSeriesMark(mine.text);
  icalcomponent* exception = nullptr;
  for (icalcomponent* c : items)
    if (c != master && RecurrenceIdOf(c) == recurrence_id) exception = c;
  if (exception == nullptr) {
    // A copy of the series' event, standing for this one occurrence.
    exception = icalcomponent_new_clone(master);
    // A copy that kept the rule would itself repeat. The times go as well, since they are those of
    // the first occurrence.
    for (icalproperty_kind k : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_EXRULE_PROPERTY,
                                ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY, ICAL_DURATION_PROPERTY})
      RemoveAll(exception, k);
    icalproperty* start = AtStartOf(master, "DTSTART", recurrence_id);
    icalproperty* id = AtStartOf(master, "RECURRENCE-ID", recurrence_id);
    // Either one may have been made while the other failed, and the copy is not yet part of the
    // calendar, so all three have to be freed here.
    if (start == nullptr || id == nullptr) {
      if (start != nullptr) icalproperty_free(start);
      if (id != nullptr) icalproperty_free(id);
      icalcomponent_free(exception);
      return {};
    }
    icalcomponent_add_property(exception, start);
    icalcomponent_add_property(exception, id);
    // The length comes from the series, because the copy has just lost its own. From the next call
    // on, the calendar owns the exception.
    const int seconds = DurationOf(master);
    if (seconds > 0) icalcomponent_add_property(exception, icalproperty_new_duration(icaldurationtype_from_int(seconds)));
    icalcomponent_add_component(cal.get(), exception);
  }
  std::optional<CalendarEntry> before;
  if (agreed != nullptr) {
    before = *agreed;
    before->kind = ItemKind::kAppointment;
    // The mark comes off the agreed text too; otherwise it would differ from `mine` by the mark
    // alone and count as our change.
    before->text = WithoutSeriesMark(before->text);
  }
  // Not fresh even when just copied: properties that agree with the series stay as the other side
  // wrote them.
  WriteEntry(exception, mine, before ? &*before : nullptr, false);
  Touch(exception, false);
  return AsText(cal.get());
}

std::string DropOccurrence(std::string_view recurrence_id, std::string_view stored) {
  Component cal = Parse(stored);
  const std::vector<icalcomponent*> items = Items(cal.get());
  icalcomponent* master = Master(items);
  if (master == nullptr || !Repeats(master) || icalcomponent_isa(cal.get()) != ICAL_VCALENDAR_COMPONENT) return {};
  for (icalcomponent* c : items)
    if (c != master && RecurrenceIdOf(c) == recurrence_id) {
      // `items` is a separate list, so taking a component out does not disturb this loop. Once
      // removed it belongs to us and has to be freed.
      icalcomponent_remove_component(cal.get(), c);
      icalcomponent_free(c);
    }
  // Removing the exception alone would let the rule produce that date again; the EXDATE keeps it
  // out.
  icalproperty* ex = AtStartOf(master, "EXDATE", recurrence_id);
  if (ex == nullptr) return {};
  icalcomponent_add_property(master, ex);
  // The series' own event is the one that changed, so it gets the new stamp and sequence.
  Touch(master, false);
  return AsText(cal.get());
}

void MarkConflictCopy(CalendarEntry& e, int32_t today, std::string_view why) {
  const std::string mark = "Conflict copy " + TrimRight(dates::FormatDate(today)) + ": " + std::string(why);
  switch (e.kind) {
    // A follow-up's action is a single line, so the mark is joined with a semicolon; in a memo it
    // gets a line of its own. A next contact has no text to hold it.
    case ItemKind::kFollowup: e.text = mark + (e.text.empty() ? "" : "; " + e.text); break;
    case ItemKind::kAppointment:
    case ItemKind::kReminder: e.text = mark + (e.text.empty() ? "" : "\n" + e.text); break;
    case ItemKind::kNextContact: break;
  }
}

std::string EntryText(const CalendarEntry& e) {
  // One "name:value" line a field. EntryFromText goes by the names and not by the order, and it
  // rejects a name it does not know, so a field added here must be added there too.
  std::string out = "kind:" + std::string(kKindNames[static_cast<int>(e.kind)]) + "\n";
  out += "date:" + std::to_string(e.date) + "\n";
  out += "time:" + std::to_string(e.time) + "\n";
  out += "contact:" + std::to_string(e.contact) + "\n";
  for (const auto& [name, value] : {std::pair<const char*, const std::string*>{"name", &e.name},
                                    {"company", &e.company},
                                    {"street", &e.street},
                                    {"city", &e.city_state_zip},
                                    {"company-phone", &e.company_phone},
                                    {"contact-phone", &e.contact_phone},
                                    {"ext", &e.ext},
                                    {"text", &e.text}})
    out += std::string(name) + ":" + Escape(*value) + "\n";
  return out;
}

std::optional<CalendarEntry> EntryFromText(std::string_view text) {
  CalendarEntry e;
  bool kind_seen = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // The first colon ends the name, so a value may hold colons itself.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, colon);
    const std::string value = Unescape(line.substr(colon + 1));
    const auto number = [&value](int32_t& to) {
      // std::stol throws on text without a number and on one out of its range; both make the whole
      // entry unreadable instead of leaving a wrong 0.
      try {
        to = static_cast<int32_t>(std::stol(value));
        return true;
      } catch (...) {
        return false;
      }
    };
    if (name == "kind") {
      bool found = false;
      for (int i = 0; i < 4; ++i)
        if (value == kKindNames[i]) {
          e.kind = static_cast<ItemKind>(i);
          found = true;
        }
      if (!found) return std::nullopt;
      kind_seen = true;
    } else if (name == "date") {
      if (!number(e.date)) return std::nullopt;
    } else if (name == "time") {
      if (!number(e.time)) return std::nullopt;
    } else if (name == "contact") {
      if (!number(e.contact)) return std::nullopt;
    } else if (name == "name") e.name = value;
    else if (name == "company") e.company = value;
    else if (name == "street") e.street = value;
    else if (name == "city") e.city_state_zip = value;
    else if (name == "company-phone") e.company_phone = value;
    else if (name == "contact-phone") e.contact_phone = value;
    else if (name == "ext") e.ext = value;
    else if (name == "text") e.text = value;
    else return std::nullopt;
  }
  // The kind is the one line that must be there; a field whose line is absent keeps its default.
  if (!kind_seen) return std::nullopt;
  return e;
}

}  // namespace brinmore::exchange
