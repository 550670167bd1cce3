// Contacts and other contacts as the exchange formats see them: plain UTF-8
// values taken from the records, and the stable identifiers they carry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"

namespace brinmore::exchange {

struct Phone {
  std::string number;  // as stored: ###-###-####
  std::string ext;
  std::string typed;  // as read on import, when its digits do not fit the picture; else empty
};

struct Note {
  int32_t date = 0;
  std::string text;  // lines joined by '\n', trailing blanks and empty lines gone
};

struct Card {
  enum class Kind { kContact, kOther };
  Kind kind = Kind::kContact;
  int32_t number = 0;          // COM:NUMBER, or CON:NUMBER of an other contact
  int32_t company_number = 0;  // the contact an other contact belongs to
  std::string uid;
  std::string related_uid;  // an other contact's company card
  std::string last, first, initial, salutation, company, position;
  std::string suite, street, city, state, zip;
  std::vector<Phone> phones;  // in their order on the record, blank ones left out
  std::vector<std::string> categories;
  std::vector<Note> notes;  // newest first
  std::string letter_name, send_letters, comment;
  int32_t last_contact = 0, next_contact = 0;

  // The formatted name: first, initial and last, else the company, else the
  // position; never empty.
  std::string FormattedName() const;
};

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

// Opens the ten files for reading beside running stations. Returns an empty
// string or the reason it could not.
std::string OpenShared(files::DataFiles& files);

// Every contact by number, each followed by its other contacts (unless
// `with_others` is false: the contacts alone), with their notes; `emit`
// returns false to stop. Returns an empty string or the engine's error.
std::string ForEachCard(files::DataFiles& files, std::string_view data_set,
                        const std::function<bool(const Card&)>& emit, bool with_others = true);

}  // namespace brinmore::exchange
