// The calendar's records as calendar items, both ways: what a CalDAV sync
// sends and takes back, with the iCalendar export's mapping (ical.cc).
//
//   record            component  what it carries
//   APPOINT           VEVENT     SUMMARY "Appointment: NAME", DTSTART local
//                                (floating) with DURATION one hour, or a
//                                whole day without a time; LOCATION street
//                                and city; DESCRIPTION company, phones,
//                                comment
//   FOLLOWUP          VTODO      SUMMARY "Follow up NAME: ACTION", DUE the
//                                date, DESCRIPTION the company
//   PERSONAL          VEVENT     whole day; SUMMARY the note's first line,
//                                DESCRIPTION the note
//   COMPANY (next     VTODO      SUMMARY "Call NAME", DUE the next-contact
//   contact date)                date; taken back only as a new due date,
//                                or as done (which clears the date)
//
// An item is written over the one the server holds (the stored item): every
// property we do not map (alarms, attendees, recurrence, categories, ...)
// stays as the other side wrote it, and a mapped property stays verbatim
// while our fields still say what it says (so a description longer than our
// comment survives while the comment is not changed here).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"

namespace brinmore::exchange {

enum class ItemKind { kAppointment, kFollowup, kReminder, kNextContact };

// The values of one record as the calendar sees them, plain UTF-8.
struct CalendarEntry {
  ItemKind kind = ItemKind::kAppointment;
  int32_t date = 0;
  int32_t time = 0;     // an appointment's; 0 for a whole day
  int32_t contact = 0;  // APP:COMNUMBER, FOL:COMNUMBER, COM:NUMBER
  std::string name;     // APP:NAME, FOL:NAME; of a next-contact date the contact's name
  std::string company;  // APP:COMPANY, FOL:COMPANY; of a next-contact date the contact's
  std::string street, city_state_zip;             // an appointment's
  std::string company_phone, contact_phone, ext;  // an appointment's; a contact's first phone
  std::string text;     // APP:COMMENT, FOL:ACTION, PER:NOTE: lines joined by '\n'
  bool operator==(const CalendarEntry&) const = default;
};

// From the record in the buffer.
CalendarEntry EntryOfAppointment(const files::AppointFile& APP);
CalendarEntry EntryOfFollowup(const files::FollowupFile& FOL);
CalendarEntry EntryOfReminder(const files::PersonalFile& PER);
CalendarEntry EntryOfNextContact(const files::CompanyFile& COM);

// Into the record in the buffer: every field the entry holds, cut to its
// width (a memo to its lines, words kept whole where they fit). Returns what
// did not fit whole ("name", "comment", ...), empty when everything did; the
// whole text stays in the stored item. A next-contact date sets only
// COM:NEXTCONTACT.
std::vector<std::string> PutAppointment(const CalendarEntry& e, files::AppointFile& APP);
std::vector<std::string> PutFollowup(const CalendarEntry& e, files::FollowupFile& FOL);
std::vector<std::string> PutReminder(const CalendarEntry& e, files::PersonalFile& PER);
void PutNextContact(const CalendarEntry& e, files::CompanyFile& COM);

// One occurrence of a recurring event, as an appointment.
struct Occurrence {
  CalendarEntry entry;
  std::string recurrence_id;  // the original start, as iCalendar text (20270105T100000, 20270105)
};

// What the server's item says.
struct ServerItem {
  std::string uid;
  ItemKind kind = ItemKind::kAppointment;
  CalendarEntry entry;  // not for a recurring event
  bool recurring = false;
  std::vector<Occurrence> occurrences;  // of a recurring event, from .. to
  std::string error;                    // not an item we can read: why
};

// Reads the text of a calendar resource (a VCALENDAR with one VEVENT or
// VTODO, a recurring one with its exceptions). `agreed` is what the last
// sync agreed the item meant, or null for an item new to us: a property
// still as it would be written from `agreed` gives its fields back as they
// were, so a round trip is exact; a property the other side changed is read
// as its text says. `kind` of an item we hold says which record it is; a new
// one is an appointment when it is an event at a time, a reminder when it is
// an event of a whole day, a follow-up when it is a to-do. A recurring
// event's occurrences are those starting between the days `from` and `to`
// (each taken as an appointment, its text marked by kSeriesMark).
// `agreed_occurrence` gives what the last sync agreed an occurrence (by its
// recurrence id) meant, or null.
using AgreedOccurrence = std::function<const CalendarEntry*(const std::string& recurrence_id)>;
ServerItem ReadItem(std::string_view ical, const CalendarEntry* agreed, std::optional<ItemKind> kind,
                     int32_t from, int32_t to, const AgreedOccurrence& agreed_occurrence = {});

// The first line of the comment of an appointment that is one occurrence of
// a series the other side repeats.
inline constexpr std::string_view kSeriesMark = "(one of a repeating series)";

// The text of a calendar resource for `e` under `uid`, written over
// `stored` (the server's text, empty for a new item) as the header says: a
// mapped property is written where `e` differs both from what `stored` says
// and from `agreed` (what the last sync agreed; null to send all of `e`
// that differs from `stored`, as a record changed on both sides is).
std::string WriteItem(const CalendarEntry& e, std::string_view uid, std::string_view stored,
                      const CalendarEntry* agreed = nullptr);

// The series in `stored` with one occurrence (`recurrence_id`) changed to
// `e`: an exception of the series (a VEVENT with RECURRENCE-ID, made from
// the series' own event, or the exception already there), never a change of
// the series itself. Empty when `stored` holds no recurring event.
std::string WriteOccurrence(const CalendarEntry& e, std::string_view recurrence_id, std::string_view stored,
                            const CalendarEntry* agreed = nullptr);
// The series in `stored` without that one occurrence (EXDATE, and its
// exception removed). Empty when `stored` holds no recurring event.
std::string DropOccurrence(std::string_view recurrence_id, std::string_view stored);

// Marks `e` as the conflict copy of a record (dated `today`): in an
// appointment's comment, a follow-up's action, a reminder's note, first.
// `why` says what clashed ("changed on both sides", "10:00 AM was booked").
void MarkConflictCopy(CalendarEntry& e, int32_t today, std::string_view why);

// The entry in a line-per-field text for the sync state, and back; nullopt
// for a text this did not write.
std::string EntryText(const CalendarEntry& e);
std::optional<CalendarEntry> EntryFromText(std::string_view text);

}  // namespace brinmore::exchange
