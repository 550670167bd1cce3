// The text of each searched file's records as the search reads it: a
// contact's names, company, position, addresses, phones, descriptions and
// e-mail address; an other contact's name, position, phone, comment and
// e-mail address; a note's, an
// appointment's and a reminder's memo, its lines read as lines; the words of
// history and follow-ups. Names and companies are parts of their own, which
// rank first. The index the stores keep is made from the same parts.
#pragma once

#include <string>
#include <vector>

#include "files/files.h"
#include "record/record.h"

namespace brinmore::files {

struct TextPart {
  std::u32string text;
  bool name = false;  // a person's name or a company
};

// "Last, First" as the search shows and reads a person's name.
std::u32string PersonName(const record::StrField& last, const record::StrField& first);
// The parts of the record in f's buffer; none for a file that is not searched.
std::vector<TextPart> TextParts(const record::File& f);
// The record's date for the search (newest first): a contact's last contact,
// a note's, a call's, a follow-up's, an appointment's and a reminder's date.
int32_t SearchDate(const record::File& f);
// What the record gives the index: its parts' words, folded
// (SearchEntryOf, declared in files.h, where each searched file's class
// declares it as it is made).

}  // namespace brinmore::files
