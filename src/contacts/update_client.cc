#include "contacts/update_client.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "machinery/action.h"
#include "common/contact.h"
#include "contacts/email.h"
#include "machinery/expect.h"
#include "common/weekday.h"
#include "machinery/form/form.h"
#include "machinery/menu/menu.h"
#include "text/dates.h"
#include "files/files.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "text/text.h"
#include "shell/program.h"
#include "shell/prompts.h"

namespace brinmore {

using form::Bind;
using form::FieldKind;
using form::Form;
using form::FormField;
using screen::Border;
using screen::Picture;

namespace {

// Window rows and columns of the contact form (the whole screen).
constexpr int kDayNameRow = 17;
constexpr int kLastDayCol = 19;
constexpr int kNextDayCol = 56;

std::u32string DayName(int32_t date) { return common::WeekdayName(date, common::WeekdayStyle::kUpper3); }

void ShowDayNames(Form& f) {
  screen::Window& w = f.window();
  w.Write(kDayNameRow, kLastDayCol, DayName(f.p().COM.LASTCONTACT.get()));
  w.Write(kDayNameRow, kNextDayCol, DayName(f.p().COM.NEXTCONTACT.get()));
}

void PaintContactForm(Form& f) {
  screen::Window& w = f.window();
  w.Center(2, U"Primary Contact");
  w.Box(19, 3, 23, 78, Border::kSingle, U"Descriptions");
  w.Write(25, 3, U"F2 - Phone Call");
  w.Write(25, 35, U"F4 - E-mail");
  w.Write(25, 64, U"F10 - Activity");
  ShowDayNames(f);
}

// A description may only hold a text of the DESCRIP file. One that is not
// there opens the description list at the nearest following entry; the text
// chosen there replaces what was typed, and a cancelled list leaves the
// typed text and the cursor where they were.
form::Rule DescriptionRule(record::StrField* description) {
  return [description](Form& f) {
    Program& p = f.p();
    if (description->blank()) return;
    p.DSC.DESCRIPTION.set(description->view());
    p.DSC.Get(p.DSC.DESCKEY);
    if (machinery::Expect(p, {record::kRecordNotFound}) == 0) {
      const std::u32string entry = common::DescriptionSpelling(p, std::u32string(description->view()));
      if (entry != description->view()) {
        description->set(entry);
        f.MarkChanged();
        f.Redisplay(f.field(), f.field());
      }
      return;
    }
    // The failed read leaves no record current, so the list opens by the
    // typed text rather than at a description read earlier.
    p.DSC.DESCRIPTION.set(description->view());
    const machinery::KeepAction keep(p, action::kLookup);
    p.Call(proc::DESLOOKUP);
    if (p.ACTION == action::kDone) {
      if (description->view() != p.DSC.DESCRIPTION.view()) f.MarkChanged();
      description->set(p.DSC.DESCRIPTION.view());
      f.Redisplay(f.field(), f.field());
    } else {
      f.Stay();
    }
  };
}

FormField Entry(int row, int col, Picture picture, record::StrField& var, std::string help,
                std::u32string label = {}) {
  return {.row = row, .col = col, .picture = picture, .var = Bind(var), .help = std::move(help),
          .label = std::move(label)};
}

// A phone extension, in brackets right after its phone.
FormField Extension(int col, record::StrField& var) {
  return {.row = 13, .col = col, .picture = Picture::String(4), .var = Bind(var), .help = "COM21B",
          .before = U"[", .after = U"]"};
}

std::vector<FormField> ContactFields(Program& p) {
  files::CompanyFile& c = p.COM;
  FormField company = Entry(8, 19, Picture::String(35), c.COMPANY, "COM1", U"Company Name  :");
  // A contact needs a last name or a company name.
  company.rule = [](Form& f) {
    Program& p = f.p();
    if (p.COM.LASTNAME.blank() && p.COM.COMPANY.blank()) {
      f.Select(f.first_data_field());
      PAUSEMSG_(p, U"Last Name & Company Name Cannot be Blank - Any key to Continue", 1);
    }
  };
  FormField phone2 = Entry(13, 39, Picture::Phone(), c.PHONE2, "COM8");
  // Without a second phone there is no third one either.
  phone2.rule = [](Form& f) {
    if (!files::HasPhone(f.p().COM.PHONE2)) f.Select(f.number_of(f.p().COM.EMAIL));
  };
  std::vector<FormField> fields = {
      Entry(5, 19, Picture::String(15), c.LASTNAME, "COM16", U"Last Name     :"),
      Entry(6, 19, Picture::String(15), c.FIRSTNAME, "COM17", U"First Name    :"),
      Entry(6, 45, Picture::String(1), c.INITIAL, "COM18", U"Initial:"),
      Entry(6, 57, Picture::String(4), c.SALUTATION, "COM19", U"Mr./Ms.:"),
      Entry(7, 19, Picture::String(25), c.POSITION, "COM22", U"Position      :"),
      std::move(company),
      Entry(9, 19, Picture::String(20), c.SUITE, "COM2", U"Suite/Bld/PO  :"),
      Entry(10, 19, Picture::String(35), c.STREET, "COM3", U"Street Address:"),
      Entry(11, 19, Picture::String(18), c.CITY, "COM4", U"City          :"),
      Entry(11, 47, Picture::String(2), c.STATE, "COM5", U"State :"),
      Entry(11, 62, Picture::String(7), c.ZIP, "COM6", U"Zip Code :"),
      Entry(13, 19, Picture::Phone(), c.PHONE1, "COM7", U"Phone 1/2/3   :"),
      Extension(33, c.EXT1),
      std::move(phone2),
      Extension(53, c.EXT2),
      Entry(13, 59, Picture::Phone(), c.PHONE3, "COM21"),
      Extension(73, c.EXT3),
      // In the row below the phones, 58 cells over its 254 characters.
      contacts::EmailField(14, 19, 58, c.EMAIL, "COMEMAIL", U"E-mail        :"),
      {.kind = FieldKind::kMenu, .row = 15, .col = 19, .var = Bind(c.SENDLETTERS),
       .items = {U"Y", U"N"}, .menu = {.horizontal = true}, .label = U"Send Letters? :"},
      {.kind = FieldKind::kMenu, .row = 15, .col = 60, .var = Bind(c.LETTERNAME),
       .items = {U"L", U"F"}, .menu = {.horizontal = true}, .label = U"First/Last Name for Letters :"},
      // The weekday is shown between the label and the date (ShowDayNames).
      {.row = 17, .col = 23, .picture = Picture::Date(), .var = Bind(c.LASTCONTACT), .help = "COM9",
       .label = U"Last Contact  :", .label_col = 3},
      {.row = 17, .col = 60, .picture = Picture::Date(), .var = Bind(c.NEXTCONTACT), .help = "COM10",
       .label = U"Next Contact  :", .label_col = 40},
  };
  // The six descriptions, two per row in reading order: 1 4 / 2 5 / 3 6.
  const std::array<record::StrField*, 6> in_order = {&c.DESC1, &c.DESC4, &c.DESC2,
                                                     &c.DESC5, &c.DESC3, &c.DESC6};
  for (std::size_t i = 0; i < in_order.size(); ++i) {
    FormField d = Entry(20 + static_cast<int>(i / 2), i % 2 == 0 ? 6 : 42, Picture::String(30),
                        *in_order[i], "COM11");
    d.rule = DescriptionRule(in_order[i]);
    fields.push_back(std::move(d));
  }
  return fields;
}

}  // namespace

void UPDATECLIENT(Program& p) {
  form::RunForm(p, {
      .file = &p.COM,
      .window = {.row = 1, .col = 1, .rows = 25, .cols = 80, .attr = screen::kYellowOnBlue,
                 .border = Border::kDouble, .help = "UPDATECLIENT"},
      .message = {3, 26},
      .fields = ContactFields(p),
      .pause = {22, 75},
      // A change starts at the contact dates, what a call changes most.
      .change_field = p.COM.LASTCONTACT,
      .keys = {{.key = screen::kF2, .run = [](Form& f) { UPD_HIS(f.p()); }},
               contacts::MailProgramKey(p.COM.EMAIL),
               {.key = screen::kF10, .run = [](Form& f) { MORE(f.p()); }}},
      .numbering = machinery::ContactNumbering(),
      .before_key = ShowDayNames,
      .paint = PaintContactForm,
  });
}

// ---- The Activity menu -------------------------------------------------------

void MORE(Program& p) {
  menu::RunMenu(p, {
      .window = {.row = 1, .col = 64, .rows = 10, .cols = 17, .attr = screen::kYellowOnBlue,
                 .border = Border::kDouble, .title = U"Activity", .shadow = false, .help = "MORE_MEN"},
      .at = {3, 4},
      .menu = {.width = 11},
      .items = {{.text = U"Notes", .procedure = proc::NOTETABLE},
                {.text = U"Others", .procedure = proc::CONTACTTABLE},
                {.text = U"Follow-Up", .procedure = proc::FU_TBL},
                {.text = U"Calendar", .procedure = proc::APT_CALNDR},
                {.text = U"History", .procedure = proc::HIST_TBL},
                {.text = U"Letter", .procedure = proc::LTR_INPTC}},
      // F2 shows the calendar here as on every menu.
      .keys = {{screen::kF2, menu::KeyUse::kCalendar},
               {screen::kCtrlEsc, menu::KeyUse::kLeave},
               {screen::kCtrlEnter, menu::KeyUse::kChoose},
               {screen::kTab, menu::KeyUse::kChoose}},
      // Each list behind the menu opens in its normal mode, whatever request
      // the form itself was entered with (a viewed contact would otherwise
      // open its notes as a pick list).
      .zero_action = true,
  });
}

// ---- The phone call ----------------------------------------------------------

namespace {


}  // namespace

void UPD_HIS(Program& p) {
  p.HIS.Clear();
  p.ACTION = action::kAdd;
  form::RunForm(p, {
      .file = &p.HIS,
      .window = {.row = 19, .col = 14, .rows = 5, .cols = 54, .attr = screen::kYellowOnBlue,
                 .border = Border::kDouble, .title = U"Phone Call", .help = "HIS_DESC"},
      .message = {0, 0},
      .labels = {{4, 2, U"Action:"}},
      .fields = {{.row = 4,
                  .col = 9,
                  .picture = Picture::String(45),
                  .var = Bind(p.HIS.ACTION),
                  .help = "HIS_DESC",
                  .rule =
                      [](Form& f) {
                        Program& p = f.p();
                        p.HIS.NAME.set(common::ContactName(p.COM, common::NameBlank::kOrCompany));
                        p.HIS.COMNUMBER = p.COM.NUMBER.get();
                        p.HIS.DATE = p.Today();
                        p.HIS.ACTIVITY = "Phone";
                      }}},
      .pause = {4, 54},
  });
}

}  // namespace brinmore
