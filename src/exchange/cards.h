// Contacts and other contacts as the exchange formats see them: plain UTF-8
// values taken from the records, and the stable identifiers they carry.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"
#include "files/joined_write.h"

namespace brinmore::exchange {

struct Phone {
  std::string number;  // as stored: ###-###-####
  std::string ext;
  std::string typed;  // as read on import, when its digits do not fit the picture; else empty
  std::string kind;   // "work", "home", "cell", "fax" or "pager" when the card says; else empty
};

struct Note {
  int32_t date = 0;
  std::string text;  // lines joined by '\n', trailing blanks and empty lines gone
};

struct Card {
  enum class Kind { kContact, kOther };
  Kind kind = Kind::kContact;
  int32_t number = 0;          // COM:NUMBER, or CON:NUMBER of an other contact
  int64_t record = 0;          // its record number in COMPANY or CONTACT (ForEachCard)
  int32_t company_number = 0;  // the contact an other contact belongs to
  std::string uid;
  std::string related_uid;  // an other contact's company card
  std::string last, first, initial, salutation, company, position;
  std::string suite, street, city, state, zip;
  std::vector<Phone> phones;  // in their order on the record, blank ones left out
  std::vector<std::string> categories;
  std::vector<Note> notes;  // newest first
  std::string letter_name, send_letters, comment;
  std::string email;  // the preferred address; a card's others are told as left out
  int32_t last_contact = 0, next_contact = 0;

  // The formatted name: first, initial and last, else the company, else the
  // position; never empty.
  std::string FormattedName() const;
};

// Where a field goes in a vCard: a component of a structured value (N, ORG,
// ADR) or a property's whole value (component -1), with the parameters the
// property is written with in 4.0 and in 3.0.
struct VcardPlace {
  std::string_view property;
  int component = -1;
  std::string_view params4 = {}, params3 = {};
};

// One field of a contact or an other contact as every exchange format maps
// it: the table below describes each once, and the record <-> card mappings,
// the width checks of the import, the vCard and CSV writers and readers all
// loop over it. Text and date fields are mapped by the table alone; the
// lists (phones with their extensions, descriptions, notes) and the
// identities (UID, number) name their CSV columns here and keep code of
// their own in each format, since they are not one value each.
struct CardField {
  enum class Kind { kText, kDate, kUid, kNumber, kPhones, kDescriptions, kNotes };
  Kind kind = Kind::kText;
  std::string_view label;  // in messages: "last name"
  std::string Card::*text = nullptr;  // kText
  int32_t Card::*date = nullptr;      // kDate
  // The field on file: the contact's (COMPANY) and the other contact's
  // (CONTACT); null where that record has none.
  record::StrField files::CompanyFile::*contact = nullptr;
  record::StrField files::ContactFile::*other = nullptr;
  record::LongField files::CompanyFile::*contact_date = nullptr;
  VcardPlace vcard = {};
  VcardPlace vcard_also = {};  // read as well while the field is still blank
  std::string_view csv = {};   // our own column; "Phone" for "Phone 1" .. of a list
  std::array<std::string_view, 7> csv_also = {};  // the common exporters' names for it
  std::string_view csv_beside = {};  // of a list: the column beside each ("Ext 1" by "Phone 1")
  int count = 1;               // of a list: how many the record holds
  bool one_line = false;       // line breaks read as blanks
};

namespace card_fields {
using K = CardField::Kind;
using files::CompanyFile;
using files::ContactFile;

// In the order of the CSV columns.
inline constexpr CardField kCardFields[] = {
    {.kind = K::kUid, .label = "UID", .csv = "UID"},
    {.kind = K::kNumber, .label = "number", .csv = "Number"},
    {.label = "last name", .text = &Card::last, .contact = &CompanyFile::LASTNAME, .other = &ContactFile::LASTNAME,
     .vcard = {"N", 0}, .csv = "Last Name", .csv_also = {"Family Name"}},
    {.label = "first name", .text = &Card::first, .contact = &CompanyFile::FIRSTNAME, .other = &ContactFile::FIRSTNAME,
     .vcard = {"N", 1}, .csv = "First Name", .csv_also = {"Given Name"}},
    {.label = "initial", .text = &Card::initial, .contact = &CompanyFile::INITIAL, .other = &ContactFile::INITIAL,
     .vcard = {"N", 2}, .csv = "Initial", .csv_also = {"Middle Name", "Additional Name"}},
    {.label = "salutation", .text = &Card::salutation, .contact = &CompanyFile::SALUTATION,
     .other = &ContactFile::SALUTATION, .vcard = {"X-BRINMORE-SALUTATION"}, .vcard_also = {"N", 3},
     .csv = "Salutation", .csv_also = {"Name Prefix", "Title"}},
    {.label = "company", .text = &Card::company, .contact = &CompanyFile::COMPANY, .vcard = {"ORG", 0},
     .csv = "Company", .csv_also = {"Organization 1 - Name", "Organization"}},
    {.label = "position", .text = &Card::position, .contact = &CompanyFile::POSITION, .other = &ContactFile::POSITION,
     .vcard = {"TITLE"}, .csv = "Position", .csv_also = {"Job Title", "Organization 1 - Title"}},
    {.label = "suite", .text = &Card::suite, .contact = &CompanyFile::SUITE, .vcard = {"ADR", 1, ";TYPE=work", ";TYPE=WORK"},
     .csv = "Suite", .csv_also = {"Address 1 - Extended Address", "Business Street 2"}},
    {.label = "street", .text = &Card::street, .contact = &CompanyFile::STREET,
     .vcard = {"ADR", 2, ";TYPE=work", ";TYPE=WORK"}, .csv = "Street",
     .csv_also = {"Address 1 - Street", "Business Street"}, .one_line = true},
    {.label = "city", .text = &Card::city, .contact = &CompanyFile::CITY, .vcard = {"ADR", 3, ";TYPE=work", ";TYPE=WORK"},
     .csv = "City", .csv_also = {"Address 1 - City", "Business City"}},
    {.label = "state", .text = &Card::state, .contact = &CompanyFile::STATE,
     .vcard = {"ADR", 4, ";TYPE=work", ";TYPE=WORK"}, .csv = "State",
     .csv_also = {"Address 1 - Region", "Business State"}},
    {.label = "ZIP", .text = &Card::zip, .contact = &CompanyFile::ZIP, .vcard = {"ADR", 5, ";TYPE=work", ";TYPE=WORK"},
     .csv = "ZIP", .csv_also = {"Address 1 - Postal Code", "Business Postal Code"}},
    {.kind = K::kPhones, .label = "phone", .csv = "Phone",
     .csv_also = {"Business Phone", "Business Phone 2", "Mobile Phone", "Primary Phone", "Home Phone",
                  "Company Main Phone", "Other Phone"},
     .csv_beside = "Ext", .count = 3},
    {.kind = K::kDescriptions, .label = "category", .csv = "Description", .count = 6},
    {.kind = K::kDate, .label = "last contact", .date = &Card::last_contact, .contact_date = &CompanyFile::LASTCONTACT,
     .vcard = {"X-BRINMORE-LASTCONTACT"}, .csv = "Last Contact"},
    {.kind = K::kDate, .label = "next contact", .date = &Card::next_contact, .contact_date = &CompanyFile::NEXTCONTACT,
     .vcard = {"X-BRINMORE-NEXTCONTACT"}, .csv = "Next Contact"},
    {.label = "letter name", .text = &Card::letter_name, .contact = &CompanyFile::LETTERNAME,
     .vcard = {"X-BRINMORE-LETTERNAME"}, .csv = "Letter Name"},
    {.label = "send letters", .text = &Card::send_letters, .contact = &CompanyFile::SENDLETTERS,
     .vcard = {"X-BRINMORE-SENDLETTERS"}, .csv = "Send Letters"},
    {.label = "comment", .text = &Card::comment, .other = &ContactFile::COMMENT, .vcard = {"X-BRINMORE-COMMENT"}},
    {.kind = K::kNotes, .label = "note", .csv = "Notes"},
    // Appended, so that CSV files of earlier releases keep their columns.
    {.label = "e-mail", .text = &Card::email, .contact = &CompanyFile::EMAIL, .other = &ContactFile::EMAIL,
     .vcard = {"EMAIL", -1, "", ";TYPE=INTERNET"}, .csv = "E-mail",
     .csv_also = {"E-mail 1 - Value", "E-mail Address", "Email", "E-mail 1", "Email Address"}, .one_line = true},
};
}  // namespace card_fields
using card_fields::kCardFields;

// What a stable identifier names.
enum class UidKind : int { kContact = 1, kOther = 2, kAppointment = 3, kFollowup = 4, kPersonal = 5, kNextContact = 6 };

// A UUID URN made of the data set's identifier (32 hex digits), the kind and
// the number: the same on every export of the same record.
std::string Uid(std::string_view data_set, UidKind kind, int64_t number);

// The memo as lines: cut at the line width, trailing blanks removed, empty
// lines at the end dropped, joined by '\n'.
std::string MemoText(const record::MemoField& memo);

// ISO date yyyy-mm-dd; empty for 0.
std::string IsoDate(int32_t date);

// The card's fields into the record buffer as --import fills them: each text
// to its field (cut to its width), the phones that fit their fields (one
// that does not leaves its field empty: PhoneNotes keeps it), the
// descriptions (COMPANY only); an other contact's company number is left as
// it is.
void FillContact(files::CompanyFile& COM, const Card& card);
void FillOther(files::ContactFile& CON, const Card& card);
// The numbers of a card that no phone field can hold, each as the dated
// note that keeps it whole: "Phone (work): +49 89 5550 1234".
std::vector<std::string> PhoneNotes(const Card& card);
// A note's text as the memo holds it: lines wrapped at its width, as many
// as it has (what is beyond is cut, as --import does).
std::u32string NoteMemo(const std::string& text, const record::MemoField& memo);

// Opens the ten files beside running stations, for a writer: an import a
// crash interrupted is undone first. Returns an empty string or the reason
// it could not.
std::string OpenShared(files::DataFiles& files);
// The same for a reader, which writes nothing: what an interrupted import
// left is read as undone through `unfinished`.
std::string OpenToRead(files::DataFiles& files, files::UnfinishedWrites& unfinished);

// Every contact by number, each followed by its other contacts (unless
// `with_others` is false: the contacts alone), with their notes; `emit`
// returns false to stop. Returns an empty string or the engine's error.
// Records `unfinished` tells to leave out are left out.
std::string ForEachCard(files::DataFiles& files, std::string_view data_set,
                        const std::function<bool(const Card&)>& emit, bool with_others = true,
                        const files::UnfinishedWrites* unfinished = nullptr);

}  // namespace brinmore::exchange
