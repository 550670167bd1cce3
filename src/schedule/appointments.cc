#include "schedule/appointments.h"

#include <string>
#include <string_view>
#include <vector>

#include "text/dates.h"
#include "files/files.h"
#include "record/record.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "text/text.h"
#include "machinery/action.h"
#include "machinery/browse/browse.h"
#include "machinery/expect.h"
#include "machinery/form/form.h"
#include "schedule/appointment_report.h"
#include "schedule/appointment_time.h"
#include "shell/program.h"
#include "shell/prompts.h"

namespace brinmore {

using form::Bind;
using form::FieldKind;
using form::Form;
using form::FormField;
using screen::Picture;

namespace schedule {

std::u32string AppointmentHistoryText(int32_t date, int32_t time, std::u32string_view comment) {
  const std::u32string text =
      FromUtf8(dates::FormatDate(date) + " " + dates::FormatTime(time) + " ") + std::u32string(comment);
  return text.substr(0, 45);
}

}  // namespace schedule

namespace {

// ---- The forms ---------------------------------------------------------------
//
// Window rows and columns (17 x 56 at screen row 4, column 16):
//   5       "Date:" 3, weekday 8, date 12, "Time:" 22, time 27, the half of
//           the day shown at 33 with "M" after it, its choices "A" 36, "P" 38
//   6 - 9   name, company, street, city/state/zip at 18
//   10      the two phones at 18 and 34, the extension at 48 in [ ]
//   12, 13  "Comment:", the comment's box of 4 rows by 40 from row 13, column 9

constexpr int kDateRow = 5;
constexpr int kWeekdayCol = 8;
constexpr int kHalfShownCol = 33;

void ShowWeekdayAndHalf(Form& f) {
  Program& p = f.p();
  const int32_t date = p.APP.DATE.get();
  const std::u32string weekday = date == 0 ? U"   " : FromUtf8(dates::DayName3(dates::Weekday(date)));
  f.window().Write(kDateRow, kWeekdayCol, weekday);
  f.window().Write(kDateRow, kHalfShownCol, Fit(p.TIME_AMPM, 1));
}

// Whether another appointment than the form's own record stands at the date
// and time in the buffer. The buffer is left as it was.
bool Booked(Program& p, int64_t own_record) {
  const record::Image edited = p.APP.Snapshot();
  p.APP.Get(p.APP.DATETIMEKEY);
  const bool booked = machinery::Expect(p, {record::kRecordNotFound}) == 0 && p.APP.Pointer() != own_record;
  p.APP.Restore(edited);
  return booked;
}

// The field the user changes to resolve a clash: the time (the date is one
// Shift-Tab back from it).
int TimeField(Form& f) { return f.number_of(form::FieldRef(screen::Binding(f.p().TIME_12H))); }

// Checks the date with the time and half-day on screen, all three known
// once any of them is left; a clash is said and beeped. During a
// Ctrl-Enter pass only the half-day (the last of the three) says it, once.
bool Clash(Form& f) {
  Program& p = f.p();
  p.APP.TIME = schedule::StoreTime(p.TIME_12H, p.TIME_AMPM);
  ShowWeekdayAndHalf(f);
  if (p.APP.DATE.get() == 0 || !Booked(p, f.record_number())) return false;
  f.SetMessage(U"Creates Duplicate Entry!");
  return true;
}

// A clash found on leaving the date or the time lets the cursor go on: the
// time and its half of the day are where it is resolved.
void DateRule(Form& f) {
  Program& p = f.p();
  if (p.APP.DATE.get() == 0) {
    p.screen.Beep();
    f.Stay();
    return;
  }
  if (Clash(f) && !f.passing_through()) p.screen.Beep();
}

void TimeRule(Form& f) {
  if (Clash(f) && !f.passing_through()) f.p().screen.Beep();
}

// Leaving the half of the day, the last of the three, with a clash sends the
// cursor back to the time.
void HalfDayRule(Form& f) {
  if (!Clash(f)) return;
  f.p().screen.Beep();
  f.Select(TimeField(f));
}

void StartTimeFields(Program& p) {
  const schedule::TwelveHourTime shown = schedule::ShowTime(p.APP.TIME.get());
  p.TIME_12H = shown.time;
  p.TIME_AMPM = shown.half;
}

// What the fields do not say themselves: the "M" after the half of the
// day and the comment's heading above its box.
std::vector<form::Label> AppointmentLabels() {
  return {{5, 34, U"M"}, {12, 3, U"Comment:"}};
}

std::vector<FormField> DateAndTime(Program& p) {
  return {
      {.row = 5, .col = 12, .picture = Picture::Date(), .var = Bind(p.APP.DATE), .help = "APP7",
       .label = U"Date:", .label_col = 3, .rule = DateRule},
      {.row = 5, .col = 27, .picture = Picture::Time(), .var = screen::Binding(p.TIME_12H), .help = "M16",
       .label = U"Time:", .label_col = 22, .rule = TimeRule},
      {.kind = FieldKind::kMenu, .row = 5, .col = 36, .var = screen::Binding(p.TIME_AMPM, 1),
       .help = "APPAMPM", .items = {U"A", U"P"}, .menu = {.horizontal = true, .columns = {36, 38}},
       .rule = HalfDayRule},
  };
}

FormField Comment(Program& p) {
  return {.kind = FieldKind::kText, .row = 13, .col = 9, .var = Bind(p.APP.COMMENT), .help = "APPCOMMENT",
          .text = {.lines = 5, .width = 40, .box_rows = 4}};
}

form::FormMember AppointmentForm(Program& p, const char* help) {
  return {
      .file = &p.APP,
      .window = {.row = 4, .col = 16, .rows = 17, .cols = 56, .attr = screen::kYellowOnBlue,
                 .border = screen::Border::kDouble, .title = U"Appointments", .help = help},
      .message = {3, 14},
      .labels = AppointmentLabels(),
      .pause = {12, 54},
      // A clash on saving is resolved in the time (or the date before it).
      .duplicate_field = form::FieldRef(screen::Binding(p.TIME_12H)),
      // Up moves within the comment's lines; from its first line it goes
      // back a field.
      .left_to_text = {screen::kUp},
      .before_key = ShowWeekdayAndHalf,
      .paint = ShowWeekdayAndHalf,
  };
}

// The contact's details as the contact's appointment carries them.
void CopyContact(Program& p) {
  const files::CompanyFile& c = p.COM;
  // A contact known only by its company has no name to join: a lone ","
  // would stand in the lists and keep the history from naming the company.
  if (c.LASTNAME.blank() && c.FIRSTNAME.blank()) p.APP.NAME = "";
  else p.APP.NAME.set(FromUtf8(c.LASTNAME.str()) + U", " + std::u32string(c.FIRSTNAME.view()));
  p.APP.COMPANY.set(c.COMPANY.view());
  p.APP.STREET.set(c.STREET.view());
  p.APP.CITYSTATEZIP.set(FromUtf8(c.CITY.str()) + U"," + std::u32string(c.STATE.view()) + U" " +
                         FromUtf8(c.ZIP.str()));
  p.APP.COMPHONE.set(c.PHONE1.view());
  p.APP.CONPHONE.set(c.PHONE2.view());
  p.APP.EXT.set(c.EXT2.view());
}

// One "Appoint" record for the contact, written at once: it stays whether
// or not the appointment is saved.
void AddHistory(Program& p) {
  const std::u32string name(p.APP.NAME.blank() ? p.APP.COMPANY.view() : p.APP.NAME.view());
  const std::u32string action =
      schedule::AppointmentHistoryText(p.APP.DATE.get(), p.APP.TIME.get(), p.APP.COMMENT.view());
  const int32_t number = p.APP.COMNUMBER.get();
  p.HIS.Clear();
  p.HIS.NAME.set(name);
  p.HIS.COMNUMBER = number;
  p.HIS.DATE = p.Today();
  p.HIS.ACTIVITY = "Appoint";
  p.HIS.ACTION.set(action);
  p.HIS.Add();
  CHKERR(p, BRINMORE_HERE);
}

// The detail rows 6 to 10: labels at column 3, the fields at 18, the two
// phones on one row and the extension in brackets.
struct Detail {
  int row;
  int col;
  Picture picture;
  record::StrField* var;
  const char* help;
  std::u32string label;
  bool bracketed = false;
};

std::vector<Detail> Details(Program& p) {
  files::AppointFile& a = p.APP;
  return {
      {6, 18, Picture::String(35), &a.NAME, "APP1", U"Name          :"},
      {7, 18, Picture::String(35), &a.COMPANY, "APP2", U"Company       :"},
      {8, 18, Picture::String(30), &a.STREET, "APP3", U"Street        :"},
      {9, 18, Picture::String(35), &a.CITYSTATEZIP, "APP4", U"City/State/Zip:"},
      {10, 18, Picture::Phone(), &a.COMPHONE, "APP5", U"Com/Con Phone :"},
      {10, 34, Picture::Phone(), &a.CONPHONE, "APP6", U""},
      {10, 48, Picture::String(4), &a.EXT, "APP10", U"", true},
  };
}

FormField DetailField(const Detail& d, FieldKind kind) {
  return {.kind = kind, .row = d.row, .col = d.col, .picture = d.picture, .var = Bind(*d.var),
          .help = kind == FieldKind::kEntry ? d.help : "", .label = d.label, .label_col = d.label.empty() ? 0 : 3,
          .before = d.bracketed ? U"[" : U"", .after = d.bracketed ? U"]" : U""};
}

// ---- The day lists -----------------------------------------------------------

constexpr screen::KeyCode kCopyKey = screen::CtrlKey('C');
constexpr screen::KeyCode kOneAfterAnotherKey = screen::CtrlKey('M');

browse::BrowseMember DayList(Program& p, int32_t day, const char* help) {
  const std::u32string weekday = day == 0 ? U"" : FromUtf8(dates::DayNameLong(dates::Weekday(day)));
  return {
      .file = &p.APP,
      .key = &p.APP.DATETIMEKEY,
      .window = {.row = 9, .col = 8, .rows = 11, .cols = 67, .attr = screen::kYellowOnBlue,
                 .border = screen::Border::kDouble, .help = help},
      .texts = {{.row = 2, .col = 26, .text = Fit(weekday, 9)},
                {.row = 2, .col = 36, .text = FromUtf8(dates::FormatDate(day))}},
      .list = {.row = 4, .col = 2, .rows = 7, .width = 65},
      .columns = {{.col = 3, .width = 7, .text = [](Program& p) { return FromUtf8(dates::FormatTime(p.APP.TIME)); }},
                  browse::ColumnOf(p.APP.NAME, 11, 27),
                  browse::ColumnOf(p.APP.COMPANY, 39, 27)},
      .range = browse::RangeEquals(p.APP.DATE, day),
      .f2 = false,  // opened from a calendar already
      .form = APPT_FRM2,
      .delete_form = APPT_FRM2,
  };
}

// Ctrl-M: new appointments of the day one after another, each from a blank
// record, until a form is left without saving.
screen::KeyCode OneAfterAnother(Program& p, browse::Browse& list, int32_t day) {
  record::Image last_saved;
  bool saved = false;
  for (;;) {
    p.APP.Clear();
    p.APP.DATE = day;
    p.ACTION = action::kAdd;
    APPOINT_FRM(p);
    if (p.ACTION != action::kDone) break;
    last_saved = p.APP.Snapshot();
    saved = true;
  }
  if (saved) {
    p.APP.Restore(last_saved);
    p.APP.Get(p.APP.DATETIMEKEY);
    // Another station may have removed it meanwhile.
    if (machinery::Expect(p, {record::kRecordNotFound}) == 0) {
      list.PageAround(p.APP.Pointer());
      return screen::kNoKey;
    }
  }
  list.SamePage();
  return screen::kNoKey;
}

}  // namespace

// ---- The procedures ----------------------------------------------------------

void APPOINT_FRM(Program& p) {
  form::FormMember m = AppointmentForm(p, "APPOINT_FRM");
  m.fields = DateAndTime(p);
  m.fields.push_back(Comment(p));
  m.fields.back().rule = [](Form& f) { AddHistory(f.p()); };
  for (const Detail& d : Details(p)) m.fields.push_back(DetailField(d, FieldKind::kDisplay));
  m.on_start = [](Form& f) {
    Program& p = f.p();
    p.APP.COMNUMBER = p.COM.NUMBER.get();
    CopyContact(p);
    StartTimeFields(p);
  };
  // The details follow the contact on every redisplay.
  m.before_key = [](Form& f) {
    CopyContact(f.p());
    ShowWeekdayAndHalf(f);
    for (const Detail& d : Details(f.p())) f.window().Display(f.number_of(*d.var));
  };
  form::RunForm(p, m);
}

void APPT_FRM2(Program& p) {
  form::FormMember m = AppointmentForm(p, "APPT_FRM2");
  m.fields = DateAndTime(p);
  for (const Detail& d : Details(p)) m.fields.push_back(DetailField(d, FieldKind::kEntry));
  m.fields.push_back(Comment(p));
  m.on_start = [](Form& f) { StartTimeFields(f.p()); };
  form::RunForm(p, m);
}

void APPOINT_TBL(Program& p) {
  const int32_t day = p.APP.DATE.get();
  browse::BrowseMember m = DayList(p, day, "T18");
  m.insert_form = APPOINT_FRM;
  m.copy_key1 = kCopyKey;
  m.own_keys = {kOneAfterAnotherKey};
  m.on_key = [day](Program& p, browse::Browse& list, screen::KeyCode k) {
    if (k != kOneAfterAnotherKey) return k;
    return OneAfterAnother(p, list, day);
  };
  browse::RunBrowse(p, m);
}

void APPT_TBL2(Program& p) {
  const int32_t day = p.APP.DATE.get();
  browse::BrowseMember m = DayList(p, day, "T11");
  browse::RunBrowse(p, m);
}

void RegisterAppointments(Program& p) {
  p.Register(proc::APPOINT_TBL, APPOINT_TBL);
  p.Register(proc::APPT_TBL2, APPT_TBL2);
  p.Register(proc::APPOINT_FRM, APPOINT_FRM);
  p.Register(proc::APPT_FRM2, APPT_FRM2);
  p.Register(proc::APPT_PRT, APPT_PRT);
}

}  // namespace brinmore
