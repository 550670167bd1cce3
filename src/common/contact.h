// What several subsystems share about contacts: the contact list every list
// over COMPANY starts from, the dependents cascades, the buffers cleared
// before a contact's form, and how a contact is named.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"
#include "machinery/browse/browse.h"
#include "shell/program.h"

namespace brinmore::common {

// The contact list by last name ("Contact by Last Name": the name and the
// company, a 15-character locator on the last name) with what every list
// over COMPANY shares: the contact form (UPDATECLIENT), the delete warning
// (DEL_FORM) with the dependents cascade, numbering and pre-adding, the
// buffers cleared before each form, and the Ctrl-C copy that leaves the
// selection mark behind. Other lists over COMPANY (by company, the
// next-contact list, the selection list) start from it and set their key,
// help, title, columns and locator.
browse::BrowseMember ContactList(Program& p);

// The dependents cascades for after_delete: every record filed under the
// contact whose number is in COM:NUMBER / the notes of the other contact in
// CON:NUMBER. A failure goes to the fatal-error check.
void RemoveDependentsOfContact(Program& p);
void RemoveNotesOfOtherContact(Program& p);

// Buffers cleared before a contact's form opens, so that its menus start on
// no record of another contact: those of the files that hang off a contact
// (files::DataFiles::contact_dependents).
std::vector<record::File*> ContactDependentFiles(Program& p);

// How the contact in the buffer is named: "Last, First" with the trailing
// blanks of the last name dropped (a list's name column). With or_company, a
// contact without a last name is named by its company instead (the delete
// warning, the name a history entry keeps).
enum class NameBlank { kAsIs, kOrCompany };
std::u32string ContactName(const files::CompanyFile& c, NameBlank blank = NameBlank::kAsIs);

// The entry of the description list that a description found by its key
// (which folds letter case) stands for, the DESCRIP record just read in the
// buffer: the one spelt as typed when the list holds it, else the first the
// key finds. The selections compare descriptions exactly, so a contact and
// the criteria must carry the list's own spelling.
std::u32string DescriptionSpelling(Program& p, std::u32string_view typed);

}  // namespace brinmore::common
