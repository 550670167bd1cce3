#include "contacts/other_contacts.h"

#include <string>

#include "files/files.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "text/text.h"
#include "machinery/browse/browse.h"
#include "common/contact.h"
#include "contacts/email.h"
#include "machinery/form/form.h"
#include "shell/program.h"
#include "shell/prompts.h"

namespace brinmore {

using form::Bind;
using form::Form;
using form::FormField;
using screen::Picture;

namespace {

constexpr uint8_t kYellowOnCyan = screen::Attr(screen::kYellow, screen::kCyan);

// Makes the COMPANY buffer hold the company of the other contact in the
// CONTACT buffer, reading it only when another one is there. A company that
// is not on file leaves the buffer at lowest values and answers false.
bool LoadCompanyOfOtherContact(Program& p) {
  if (p.COM.NUMBER.get() == p.CON.COMNUMBER.get()) return true;
  p.COM.NUMBER = p.CON.COMNUMBER.get();
  p.COM.Get(p.COM.NUMBERKEY);
  const int code = p.engine.ErrorCode();
  if (code == 0) return true;
  if (code != record::kRecordNotFound) CHKERR(p, BRINMORE_HERE);
  p.engine.ClearError();
  p.COM.Clear(-1);
  return false;
}

std::u32string CompanyOfRow(Program& p) {
  if (!LoadCompanyOfOtherContact(p)) return {};
  return std::u32string(p.COM.COMPANY.view());
}

std::u32string PrimaryPhone(Program& p) {
  if (!LoadCompanyOfOtherContact(p)) return {};
  return std::u32string(p.COM.PHONE1.view());
}

// A name as typed may start with blanks; the list shows it from its first
// letter.
std::u32string Clipped(std::u32string_view text) {
  const std::size_t first = text.find_first_not_of(U' ');
  return first == std::u32string_view::npos ? std::u32string() : TrimRight(text.substr(first));
}

std::u32string NameOfRow(Program& p) {
  return Clipped(p.CON.LASTNAME.view()) + U", " + Clipped(p.CON.FIRSTNAME.view());
}

// What both lists of other contacts share: the forms, the delete with the
// removal of the other contact's notes, and the numbering of new ones.
browse::BrowseMember OtherContactList(Program& p) {
  return {
      .file = &p.CON,
      .form = UPDATCONTACT,
      .delete_form = [](Program& p) { p.Call(proc::DEL_FORMC); },
      .numbering = machinery::OtherContactNumbering(),
      .after_delete = common::RemoveNotesOfOtherContact,
  };
}

// Box rows and columns of the other-contact form.
constexpr int kPrimaryPhoneRow = 10;
constexpr int kPhoneCol = 17;

void ShowPrimaryPhone(Form& f) {
  f.window().Write(kPrimaryPhoneRow, kPhoneCol, Fit(PrimaryPhone(f.p()), 12));
}

FormField Entry(int row, int col, int width, record::StrField& var, std::string help, std::u32string label = {}) {
  return {.row = row, .col = col, .picture = Picture::String(width), .var = Bind(var), .help = std::move(help),
          .label = std::move(label)};
}

}  // namespace

void CONTACT_TABL(Program& p) {
  browse::BrowseMember m = OtherContactList(p);
  m.key = &p.CON.LASTKEY;
  m.window = {.row = 4, .rows = 22, .cols = 80, .attr = kYellowOnCyan, .border = screen::Border::kDouble,
              .help = "T2"};
  m.texts = {{.row = 2, .col = 2, .text = U"Locate:"}, {.row = 2, .col = 33, .text = U"Other Contacts"}};
  m.separators = {3};
  m.hidden_row = 2;
  m.hidden_col = 10;
  m.list = {.row = 4, .col = 3, .rows = 18, .width = 76};
  m.columns = {{.col = 4, .width = 25, .text = NameOfRow},
               {.col = 30, .width = 35, .text = CompanyOfRow},
               browse::ColumnOf(p.CON.PHONE, 66, 12)};
  m.locator = {.width = 15, .row = 2, .col = 10, .field = &p.CON.LASTNAME, .attr = kYellowOnCyan};
  // Every other contact belongs to a contact: a new one is added from that
  // contact's Activity menu, where it gets the contact's number.
  m.can_add = false;
  browse::AddFindKey(m);
  browse::RunBrowse(p, m);
}

void CONTACTTABLE(Program& p) {
  browse::BrowseMember m = OtherContactList(p);
  m.key = &p.CON.COMKEY;
  m.window = browse::ActivityPane("T16");
  m.list = {.row = 2, .col = 8, .rows = 5, .width = 66};
  m.columns = {{.col = 9, .width = 35, .text = NameOfRow},
               browse::ColumnOf(p.CON.PHONE, 47, 12),
               browse::ColumnOf(p.CON.EXT, 61, 4)};
  m.range = browse::RangeEquals(p.CON.COMNUMBER, p.COM.NUMBER);
  browse::RunBrowse(p, m);
}

void UPDATCONTACT(Program& p) {
  files::ContactFile& c = p.CON;
  FormField phone = {.row = 11, .col = kPhoneCol, .picture = Picture::Phone(), .var = Bind(c.PHONE), .help = "CON6",
                     .label = U"Contact Ph. :"};
  // An other contact without a number of its own is reached on the
  // company's line.
  phone.rule = [](Form& f) {
    Program& p = f.p();
    if (files::HasPhone(p.CON.PHONE) || !LoadCompanyOfOtherContact(p)) return;
    p.CON.PHONE.set(p.COM.PHONE1.view());
    if (files::HasPhone(p.CON.PHONE)) f.MarkChanged();
    f.Redisplay(f.field(), f.field());
  };
  form::RunForm(p, {
      .file = &p.CON,
      .window = {.row = 4, .rows = 15, .cols = 80, .attr = screen::kYellowOnBlue,
                 .border = screen::Border::kDouble, .title = U"Others", .help = "UPDATCONTACT"},
      .message = {3, 0},
      // The company's phone is shown, not edited (ShowPrimaryPhone).
      .labels = {{kPrimaryPhoneRow, 3, U"Primary Ph. :"}},
      .fields = {Entry(5, 16, 15, c.LASTNAME, "CON1", U"Last Name  :"),
                 Entry(6, 16, 15, c.FIRSTNAME, "CON2", U"First Name :"),
                 Entry(6, 44, 1, c.INITIAL, "CON3", U"Initial :"),
                 Entry(6, 55, 4, c.SALUTATION, "CON4", U"Mr/Ms:"),
                 Entry(8, 14, 25, c.POSITION, "CON5", U"Position :"),
                 phone,
                 {.row = 11, .col = 31, .picture = Picture::String(4), .var = Bind(c.EXT), .help = "CON11",
                  .before = U"[", .after = U"]"},
                 // In the row below the phone, 60 cells over its 254 characters.
                 contacts::EmailField(12, 17, 60, c.EMAIL, "CONEMAIL", U"E-mail      :"),
                 Entry(13, 16, 30, c.COMMENT, "CON12", U"Comment    :")},
      .pause = {13, 78},
      // The notes open as a list of their own, whatever request the form
      // itself was entered with (a viewed other contact would otherwise open
      // them as a pick list).
      .keys = {contacts::MailProgramKey(p.CON.EMAIL),
               {.key = screen::kF10,
                .run =
                    [](Form& f) {
                      f.p().ACTION = 0;
                      f.p().Call(proc::CON_NOTE_TBL);
                    }}},
      .numbering = machinery::OtherContactNumbering(),
      .on_start =
          [](Form& f) {
            Program& p = f.p();
            if (f.entry_action() == 1) p.CON.COMNUMBER = p.COM.NUMBER.get();
          },
      // The company may be another one after a list or the notes behind F10
      // read other records into the buffer.
      .before_key = ShowPrimaryPhone,
      .paint =
          [](Form& f) {
            ShowPrimaryPhone(f);
            f.window().Write(15, 48, U"F4 - E-mail");
            f.window().Write(15, 62, U"F10 - Other Notes");
          },
  });
}

}  // namespace brinmore
