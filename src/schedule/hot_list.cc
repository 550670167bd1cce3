#include "schedule/hot_list.h"

#include <string>
#include <string_view>

#include "text/dates.h"
#include "files/files.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "text/text.h"
#include "machinery/action.h"
#include "machinery/browse/browse.h"
#include "machinery/expect.h"
#include "machinery/menu/menu.h"
#include "schedule/date_input.h"
#include "shell/program.h"
#include "shell/prompts.h"

namespace brinmore {

namespace {

constexpr std::size_t kNameWidth = 20;
// A personal reminder's note gives the item its name (characters 1-20) and
// its company column (the 52 characters from the 21st, as far as the
// item's company holds).
constexpr std::size_t kNoteCompanyWidth = 52;

// Adds one HOT item; a failing add goes to the error check.
void AddItem(Program& p, int32_t date, int32_t time, int32_t contact, std::u32string_view name,
             std::u32string_view company, std::string_view source) {
  files::HotFile& h = p.HOT;
  h.Clear();
  h.DATE = date;
  h.TIME = time;
  h.COMNUMBER = contact;
  h.NAME.set(name);
  h.COMPANY.set(company);
  h.SOURCE = source;
  h.Add();
  CHKERR(p, BRINMORE_HERE);
}

// Every record of `file` in `key` order, from the start, through `each`.
// The end of the file ends the walk; any other failure of a read goes to
// the error check, since a hot list cut short would look complete.
template <typename Each>
void CopyAll(Program& p, record::File& file, const record::Key& key, Each each) {
  file.Cache(key);
  CHKERR(p, BRINMORE_HERE);
  file.Set(key);
  CHKERR(p, BRINMORE_HERE);
  for (;;) {
    file.Next();
    if (machinery::Expect(p, {record::kRecordNotAvailable}) != 0) break;
    each();
  }
  file.FreeMemory();
  CHKERR(p, BRINMORE_HERE);
}

bool IsSource(const files::HotFile& h, std::string_view source) {
  return TrimRight(std::string_view(h.SOURCE.str())) == source;
}

// The personal reminder an item was copied from: among the reminders of the
// item's day, the first whose note begins with the item's name and company
// text (two reminders may share a day), else the first of the day.
bool FindPersonal(Program& p) {
  const files::HotFile& h = p.HOT;
  const std::u32string copied = Fit(h.NAME.view(), kNameWidth) + std::u32string(h.COMPANY.view());
  files::PersonalFile& per = p.PER;
  int64_t first = 0;
  for (record::Walk day{record::KeyRange(per.DATEKEY, h.DATE.get(), h.DATE.get())}; day.Next();) {
    if (first == 0) first = per.Pointer();
    if (per.NOTE.view().substr(0, copied.size()) == copied) return true;
  }
  CHKERR(p, BRINMORE_HERE);
  if (first == 0) return false;
  per.Get(first);
  CHKERR(p, BRINMORE_HERE);
  return true;
}

// Reads the source record of the item in the HOT buffer and names the form
// that edits it; an empty name when the record is gone.
ProcName FindSource(Program& p) {
  const files::HotFile& h = p.HOT;
  if (IsSource(h, "PERSONAL")) return FindPersonal(p) ? proc::PER_UPDATE : ProcName();
  if (IsSource(h, "APPOINT")) {
    // The item's date and time name the appointment, whether or not it
    // belongs to a contact; either way the appointment's own form opens.
    p.APP.Clear();
    p.APP.DATE = h.DATE.get();
    p.APP.TIME = h.TIME.get();
    p.APP.Get(p.APP.DATETIMEKEY);
    return machinery::Expect(p, {record::kRecordNotFound}) == 0 ? proc::APPT_FRM2 : ProcName();
  }
  // NXT_DATE and FOLW_UP: the contact.
  p.COM.Clear();
  p.COM.NUMBER = h.COMNUMBER.get();
  p.COM.Get(p.COM.NUMBERKEY);
  return machinery::Expect(p, {record::kRecordNotFound}) == 0 ? proc::UPDATECLIENT : ProcName();
}

// Enter on an item: its source record in its own form. ACTION 0 on return
// (the form saved) has the list redrawn around the item.
void OpenSource(Program& p) {
  const ProcName form = FindSource(p);
  if (form.empty()) {
    PAUSEMSG_(p, U"Record Was Deleted!", 1);
    return;
  }
  p.ACTION = action::kChange;
  p.Call(form);
}

// Del on an item: asked first; only the HOT item goes.
void DeleteItem(Program& p) {
  if (PAUSEMSG_(p, U"PRESS ANY KEY TO DELETE HOTLIST ITEM ---- ESC TO ABORT") == screen::kEsc) return;
  p.HOT.Delete();
  CHKERR(p, BRINMORE_HERE);
  p.ACTION = action::kDone;
}

std::u32string TimeColumn(Program& p) {
  if (p.HOT.TIME.get() == 0) return U"-------";
  return FromUtf8(dates::FormatTime(p.HOT.TIME.get()));
}

}  // namespace

namespace schedule {

void BuildHotList(Program& p) {
  for (record::File* f : {static_cast<record::File*>(&p.APP), static_cast<record::File*>(&p.COM),
                          static_cast<record::File*>(&p.PER), static_cast<record::File*>(&p.FOL)})
    f->Clear();
  // One transaction: a crash or a failure part way leaves the old hot list.
  p.HOT.Stream();
  CHKERR(p, BRINMORE_HERE);
  p.HOT.Empty();
  CHKERR(p, BRINMORE_HERE);
  CopyAll(p, p.COM, p.COM.NEXTKEY, [&] {
    const files::CompanyFile& c = p.COM;
    AddItem(p, c.NEXTCONTACT.get(), 0, c.NUMBER.get(), TrimRight(c.LASTNAME.view()) + U", " + std::u32string(c.FIRSTNAME.view()),
            c.COMPANY.view(), "NXT_DATE");
  });
  CopyAll(p, p.APP, p.APP.DATETIMEKEY, [&] {
    const files::AppointFile& a = p.APP;
    AddItem(p, a.DATE.get(), a.TIME.get(), a.COMNUMBER.get(), a.NAME.view(), a.COMPANY.view(), "APPOINT");
  });
  CopyAll(p, p.PER, p.PER.DATEKEY, [&] {
    const std::u32string_view note = p.PER.NOTE.view();
    AddItem(p, p.PER.DATE.get(), 0, 0, note.substr(0, kNameWidth), note.substr(kNameWidth, kNoteCompanyWidth),
            "PERSONAL");
  });
  CopyAll(p, p.FOL, p.FOL.COMKEY, [&] {
    const files::FollowupFile& f = p.FOL;
    AddItem(p, f.DATE.get(), 0, f.COMNUMBER.get(), f.NAME.view(), f.COMPANY.view(), "FOLW_UP");
  });
  p.HOT.Flush();
  CHKERR(p, BRINMORE_HERE);
}

}  // namespace schedule

void HOT_MENU(Program& p) {
  menu::RunMenu(p, {
      .window = {.row = 4, .col = 53, .rows = 8, .cols = 28, .border = screen::Border::kDouble,
                 .title = U"Hot List", .help = "HOT_MENU"},
      .at = {4, 4},
      .items = {{.text = U"View Current Hot List", .procedure = proc::HOT_TBL},
                {.text = U"Build New Hot List", .procedure = proc::HOTBUILD}},
  });
}

void HOTBUILD(Program& p) {
  {
    screen::Window w(p.screen, {.row = 11, .col = 15, .rows = 5, .cols = 51,
                                .attr = screen::Attr(screen::kYellow, screen::kRed),
                                .border = screen::Border::kDouble});
    w.Center(3, U"BUILDING HOT LIST -  PLEASE WAIT..........");
    p.screen.Refresh();
    schedule::BuildHotList(p);
  }
  HOT_TBL(p);
}

void HOT_TBL(Program& p) {
  // The range is asked for first; leaving the question with Esc still shows
  // the list, over the range as it stands.
  DATEINPUT(p);
  browse::RunBrowse(p, {
      .file = &p.HOT,
      .key = &p.HOT.DATEKEY,
      .window = {.row = 4, .rows = 22, .cols = 80, .border = screen::Border::kDouble, .help = "HOT_TBL"},
      .title = U"Hot List",
      .message_row = 3,
      .message_col = 26,
      .list = {.row = 5, .col = 3, .rows = 17, .width = 76},
      .columns = {{.col = 3, .width = 8, .text = [](Program& p) { return FromUtf8(dates::FormatDate(p.HOT.DATE.get())); }},
                  {.col = 12, .width = 7, .text = TimeColumn},
                  browse::ColumnOf(p.HOT.SOURCE, 20, 8),
                  browse::ColumnOf(p.HOT.NAME, 29, 20),
                  browse::ColumnOf(p.HOT.COMPANY, 50, 29)},
      .range = browse::DateRange(p.HOT.DATE),
      .can_add = false,
      .form = OpenSource,
      .delete_form = DeleteItem,
  });
}

}  // namespace brinmore
