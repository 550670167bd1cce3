/*
 * Streams a calendar to an open file, one record at a time. Walk steps through four data files in
 * turn, each in the order of a date or contact key, and a callback turns the record now in the
 * file's buffer into one libical component, which Writer prints and frees before the next is read.
 * The VCALENDAR wrapper is plain text around them, so no whole calendar is held in memory. The
 * first failure ends the run without the closing line, so the output is complete only if the
 * returned string is empty.
 */
#include "exchange/ical.h"

#include <libical/ical.h>

#include <ctime>
#include <memory>

#include "text/dates.h"
#include "text/text.h"
#include "exchange/cards.h"
#include "exchange/ical_values.h"

namespace brinmore::exchange {

namespace {

// Strips trailing blanks and newlines only, so a first line of nothing but blanks becomes empty
// and the caller can fall back to a fixed title.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  return s;
}

class Writer {
 public:
  Writer(std::string_view data_set, std::FILE* out) : data_set_(data_set), out_(out) {
    const std::time_t now = std::time(nullptr);
    // Taken once, so that all components of one export carry the same DTSTAMP, which iCalendar
    // wants in UTC.
    stamp_ = icaltime_from_timet_with_zone(now, 0, icaltimezone_get_utc_timezone());
  }

  // The kind goes into the UID beside the number because records of different files can share a
  // number. Each added property then belongs to the component and is freed with it.
  Component Make(icalcomponent_kind kind, UidKind uid_kind, int64_t number, const std::string& summary) {
    Component c(icalcomponent_new(kind));
    icalcomponent_add_property(c.get(), icalproperty_new_uid(Uid(data_set_, uid_kind, number).c_str()));
    icalcomponent_add_property(c.get(), icalproperty_new_dtstamp(stamp_));
    icalcomponent_add_property(c.get(), icalproperty_new_summary(Clean(summary, false).c_str()));
    return c;
  }

  bool Put(const Component& c) {
    // The _r call hands over a string that must be freed here. It ends in its own line break, so
    // none is added.
    char* text = icalcomponent_as_ical_string_r(c.get());
    if (text == nullptr) return false;
    // True means only that the stream took the text; buffered output can still fail when it is
    // flushed or closed.
    const bool ok = std::fputs(text, out_) >= 0;
    free(text);
    return ok;
  }

 private:
  std::string data_set_;
  std::FILE* out_;
  icaltimetype stamp_;
};

// Walks `f` by `key`; `each` returns false on a write failure.
// Records `unfinished` leaves out are skipped.
template <typename Each>
std::string Walk(record::File& f, const record::Key& key, const files::UnfinishedWrites* unfinished, Each each) {
  f.Set(key);
  while (true) {
    // Next runs at the top of the loop, so a record skipped below still moves the walk on.
    f.Next();
    const int code = f.engine().ErrorCode();
    // Running out of records is the normal end, also for an empty file.
    if (code == record::kRecordNotAvailable) return {};
    if (code != record::kOk) return f.name() + ": " + f.engine().Error();
    if (unfinished != nullptr && !unfinished->Shown(f)) continue;
    if (!each()) return "cannot write the calendar";
  }
}

}  // namespace

std::string WriteCalendar(files::DataFiles& files, std::string_view data_set, std::FILE* out,
                          const files::UnfinishedWrites* unfinished) {
  Writer w(data_set, out);
  if (std::fputs("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Brinmore//Brinmore R1.8//EN\r\n", out) < 0)
    return "cannot write the calendar";

  files::AppointFile& APP = files.APP;
  std::string error = Walk(APP, APP.DATETIMEKEY, unfinished, [&] {
    // Without a date there is no start to write. Returning true skips the record; false would stop
    // the export as a write failure.
    if (APP.DATE == 0) return true;
    const std::string name = APP.NAME.str();
    Component c = w.Make(ICAL_VEVENT_COMPONENT, UidKind::kAppointment, APP.Pointer(),
                         name.empty() ? "Appointment" : "Appointment: " + name);
    if (APP.TIME != 0) {
      icalcomponent_add_property(c.get(), icalproperty_new_dtstart(At(APP.DATE, APP.TIME)));
      icalcomponent_add_property(c.get(), icalproperty_new_duration(icaldurationtype_from_int(3600)));
    } else {
      // A start that is a date without a duration lasts that one day.
      icalcomponent_add_property(c.get(), icalproperty_new_dtstart(Day(APP.DATE)));
    }
    std::string location = APP.STREET.str();
    // The comma goes in only between two parts: "A" and "B" give "A, B", and "B" alone stays "B".
    if (!APP.CITYSTATEZIP.blank()) location += (location.empty() ? "" : ", ") + APP.CITYSTATEZIP.str();
    if (!location.empty()) icalcomponent_add_property(c.get(), icalproperty_new_location(Clean(location, false).c_str()));
    std::string description;
    const auto add = [&description](const std::string& s) {
      if (!s.empty()) description += (description.empty() ? "" : "\n") + s;
    };
    add(APP.COMPANY.str());
    if (files::HasPhone(APP.COMPHONE)) add("Phone " + APP.COMPHONE.str());
    // An extension is written only behind its phone, never alone.
    if (files::HasPhone(APP.CONPHONE))
      add("Phone " + APP.CONPHONE.str() + (APP.EXT.blank() ? "" : " x" + APP.EXT.str()));
    add(MemoText(APP.COMMENT));
    if (!description.empty())
      icalcomponent_add_property(c.get(), icalproperty_new_description(Clean(description, true).c_str()));
    return w.Put(c);
  });
  if (!error.empty()) return error;

  files::FollowupFile& FOL = files.FOL;
  error = Walk(FOL, FOL.COMKEY, unfinished, [&] {
    if (FOL.DATE == 0) return true;
    std::string summary = "Follow up " + FOL.NAME.str();
    if (!FOL.ACTION.blank()) summary += ": " + FOL.ACTION.str();
    Component c = w.Make(ICAL_VTODO_COMPONENT, UidKind::kFollowup, FOL.Pointer(), summary);
    icalcomponent_add_property(c.get(), icalproperty_new_due(Day(FOL.DATE)));
    if (!FOL.COMPANY.blank()) icalcomponent_add_property(c.get(), icalproperty_new_description(Clean(FOL.COMPANY.str(), false).c_str()));
    return w.Put(c);
  });
  if (!error.empty()) return error;

  files::PersonalFile& PER = files.PER;
  error = Walk(PER, PER.DATEKEY, unfinished, [&] {
    if (PER.DATE == 0) return true;
    const std::string text = MemoText(PER.NOTE);
    // Without a line break, find gives npos and substr takes the whole text. "Buy cake \nfor two"
    // gives "Buy cake".
    const std::string first = Trimmed(text.substr(0, text.find('\n')));
    Component c = w.Make(ICAL_VEVENT_COMPONENT, UidKind::kPersonal, PER.Pointer(),
                         first.empty() ? "Reminder" : first);
    icalcomponent_add_property(c.get(), icalproperty_new_dtstart(Day(PER.DATE)));
    // The whole note again, since the title holds just its first line.
    if (!text.empty()) icalcomponent_add_property(c.get(), icalproperty_new_description(Clean(text, true).c_str()));
    return w.Put(c);
  });
  if (!error.empty()) return error;

  files::CompanyFile& COM = files.COM;
  error = Walk(COM, COM.NEXTKEY, unfinished, [&] {
    if (COM.NEXTCONTACT == 0) return true;
    // Only a carrier for FormattedName, so just the name parts, number and company are filled.
    Card who;
    who.number = COM.NUMBER;
    who.first = COM.FIRSTNAME.str();
    who.initial = COM.INITIAL.str();
    who.last = COM.LASTNAME.str();
    who.company = COM.COMPANY.str();
    // The UID kind of its own keeps this to-do apart from the contact's card, which has the same
    // number.
    Component c = w.Make(ICAL_VTODO_COMPONENT, UidKind::kNextContact, COM.NUMBER, "Call " + who.FormattedName());
    icalcomponent_add_property(c.get(), icalproperty_new_due(Day(COM.NEXTCONTACT)));
    std::string description = who.company;
    // Company "A", phone "555" and extension "12" give "A", a line break, then "Phone 555 x12".
    if (files::HasPhone(COM.PHONE1))
      description += (description.empty() ? "" : "\n") + ("Phone " + COM.PHONE1.str()) +
                     (COM.EXT1.blank() ? "" : " x" + COM.EXT1.str());
    if (!description.empty()) icalcomponent_add_property(c.get(), icalproperty_new_description(Clean(description, true).c_str()));
    return w.Put(c);
  });
  if (!error.empty()) return error;
  if (std::fputs("END:VCALENDAR\r\n", out) < 0) return "cannot write the calendar";
  return {};
}

}  // namespace brinmore::exchange
