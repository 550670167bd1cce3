/*
 * Sets up the contact list as data plus callbacks, and supplies the cascades and naming helpers
 * that go with it. The callbacks, cascades and helpers take no record argument apart from
 * ContactName: they work on whatever record the program's file buffers hold when they run. A
 * caller must therefore have the right contact or description in its buffer first.
 */
#include "common/contact.h"

#include "text/text.h"
#include "shell/prompts.h"

namespace brinmore::common {

// The result points into p (file, key, locator field), so p must outlive it.
browse::BrowseMember ContactList(Program& p) {
  return {
      .file = &p.COM,
      .key = &p.COM.LASTKEY,
      .window = {.row = 4, .rows = 22, .cols = 80, .attr = screen::kYellowOnBlue,
                 .border = screen::Border::kDouble, .help = "T1"},
      .title = U"Contact by Last Name",
      .texts = {{.row = 3, .col = 5, .text = U"Locate:"}},
      .separators = {4},
      .list = {.row = 5, .col = 5, .rows = 17, .width = 71},
      .columns = {{.col = 6, .width = 32, .text = [](Program& p) { return ContactName(p.COM); }},
                  browse::ColumnOf(p.COM.COMPANY, 40, 35)},
      .locator = {.width = 15, .row = 3, .col = 12, .field = &p.COM.LASTNAME},
      .copy_key1 = screen::CtrlKey('C'),
      .form = [](Program& p) { p.Call(proc::UPDATECLIENT); },
      .delete_form = [](Program& p) { p.Call(proc::DEL_FORM); },
      .numbering = machinery::ContactNumbering(),
      .after_delete = RemoveDependentsOfContact,
      .clear_before_form = ContactDependentFiles(p),
      // Only the selection runs mark a contact; a copy starts unmarked.
      .on_copy = [](Program& p) { p.COM.SELECTED = ""; },
  };
}

void RemoveDependentsOfContact(Program& p) {
  if (!files::RemoveContactDependents(p.files, p.COM.NUMBER.get())) CHKERR(p, BRINMORE_HERE);
}

void RemoveNotesOfOtherContact(Program& p) {
  if (!files::RemoveOtherContactNotes(p.NTS, p.CON.NUMBER.get())) CHKERR(p, BRINMORE_HERE);
}

std::vector<record::File*> ContactDependentFiles(Program& p) {
  std::vector<record::File*> out;
  for (const files::DataFiles::Dependent& d : p.files.contact_dependents) out.push_back(d.file);
  return out;
}

// "Mercer   " and "Ann  " give "Mercer, Ann". The company is returned without trimming.
std::u32string ContactName(const files::CompanyFile& c, NameBlank blank) {
  if (blank == NameBlank::kOrCompany && c.LASTNAME.blank()) return std::u32string(c.COMPANY.view());
  return TrimRight(c.LASTNAME.view()) + U", " + TrimRight(c.FIRSTNAME.view());
}

std::u32string DescriptionSpelling(Program& p, std::u32string_view typed) {
  // Copied because the walk below reads other records into the same buffer.
  const std::u32string found(p.DSC.DESCRIPTION.view());
  if (found == typed) return found;
  // With "Client" found and "CLIENT" typed, the walk tries each entry under the same key for an
  // exact match.
  for (record::Walk same{record::KeyRange(p.DSC.DESCKEY, found)}; same.Next();)
    if (p.DSC.DESCRIPTION.view() == typed) return std::u32string(typed);
  // The loop also ends here if a read failed, so the error is checked before settling for the
  // first spelling.
  CHKERR(p, BRINMORE_HERE);
  return found;
}

}  // namespace brinmore::common
