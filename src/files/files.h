// The ten data files: every field, group, memo and key of each record, the
// order the files are opened in, and the record algorithms several
// procedures share (numbering a new contact, removing a contact's
// dependents).
//
// A file object is named by its prefix (COM, CON, ...) and its members by the
// field's own name: COM:CITY is COM.CITY, COM:LASTKEY is COM.LASTKEY, the
// group COM:LASTNAME is COM.LASTNAME. Fields are declared in record order;
// a group follows the fields it spans, since it is declared over them.
//
// Sizes count a LONG as 4 and a STRING(n) as n, groups and memos left out:
//
//   file      prefix  record  fields  keys  memo
//   COMPANY   COM     674     35      5
//   CONTACT   CON     368     13      3
//   NOTES     NTS      12      3      2     NTS:NOTE     10 x 50
//   DESCRIP   DSC      30      1      1
//   PERSONAL  PER       4      1      1     PER:NOTE     12 x 50
//   LETTERS   LET      25      1      1     LET:LETTER   84 x 65
//   APPOINT   APP     175     10      3     APP:COMMENT   5 x 40
//   HISTORY   HIS     215      6      2
//   HOT       HOT      71      6      2
//   FOLLOWUP  FOL     109      5      1
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "record/record.h"

namespace brinmore::files {

using record::Key;
using record::LongField;
using record::MemoField;
using record::StrField;

// COMPANY: one primary contact, a person with company, address, telephones,
// contact dates and six description strings. COM:NUMBER is the identity every
// dependent record carries.
// What a searched file's record gives the search index (search_text.h).
record::SearchEntry SearchEntryOf(const record::File& f);

class CompanyFile : public record::File {
 public:
  explicit CompanyFile(record::Engine& engine) : File(engine, "COMPANY", "COM") { DeclareSearch(SearchEntryOf); }

  StrField COMPANY7{*this, "COM:COMPANY7", 7};
  StrField COMPANY_TAIL{*this, "COM:COMPANY_TAIL", 28};
  StrField COMPANY{*this, "COM:COMPANY", COMPANY7, COMPANY_TAIL};
  StrField SUITE{*this, "COM:SUITE", 20};
  StrField STREET{*this, "COM:STREET", 35};
  StrField CITY{*this, "COM:CITY", 18};
  StrField STATE{*this, "COM:STATE", 2};
  StrField ZIP{*this, "COM:ZIP", 7};
  StrField PHONE1{*this, "COM:PHONE1", 12};
  StrField PHONE2{*this, "COM:PHONE2", 12};
  StrField PHONE3{*this, "COM:PHONE3", 12};
  StrField EXT1{*this, "COM:EXT1", 4};
  StrField EXT2{*this, "COM:EXT2", 4};
  StrField EXT3{*this, "COM:EXT3", 4};
  LongField LASTCONTACT{*this, "COM:LASTCONTACT"};
  LongField NEXTCONTACT{*this, "COM:NEXTCONTACT"};
  StrField DESC1{*this, "COM:DESC1", 30};
  StrField DESC2{*this, "COM:DESC2", 30};
  StrField DESC3{*this, "COM:DESC3", 30};
  StrField DESC4{*this, "COM:DESC4", 30};
  StrField DESC5{*this, "COM:DESC5", 30};
  StrField DESC6{*this, "COM:DESC6", 30};
  StrField DESCRIPTIONS{*this, "COM:DESCRIPTIONS", DESC1, DESC6};
  StrField SELECTED{*this, "COM:SELECTED", 1};
  LongField NUMBER{*this, "COM:NUMBER"};
  StrField LAST7{*this, "COM:LAST7", 7};
  StrField LAST_TAIL{*this, "COM:LAST_TAIL", 8};
  StrField LASTNAME{*this, "COM:LASTNAME", LAST7, LAST_TAIL};
  StrField FIRSTNAME{*this, "COM:FIRSTNAME", 15};
  StrField INITIAL{*this, "COM:INITIAL", 1};
  StrField SALUTATION{*this, "COM:SALUTATION", 4};
  StrField LETTERNAME{*this, "COM:LETTERNAME", 1};
  StrField SENDLETTERS{*this, "COM:SENDLETTERS", 1};
  StrField POSITION{*this, "COM:POSITION", 25};
  // Appended: data sets of earlier releases get it, blank, at their first open.
  StrField EMAIL{*this, "COM:EMAIL", 254};

  Key COMPANYKEY{*this, "COM:COMPANYKEY", {&COMPANY7}};
  Key NUMBERKEY{*this, "COM:NUMBERKEY", {&NUMBER}, true};
  Key NEXTKEY{*this, "COM:NEXTKEY", {&NEXTCONTACT, &LAST7}};
  Key LASTKEY{*this, "COM:LASTKEY", {&LAST7}};
  Key SELECTKEY{*this, "COM:SELECTKEY", {&SELECTED, &LAST7, &COMPANY7}};

  // The six descriptions in order, for loops over COM:DESC1 .. COM:DESC6.
  std::array<StrField*, 6> descriptions() { return {&DESC1, &DESC2, &DESC3, &DESC4, &DESC5, &DESC6}; }
};

// CONTACT: the other people at a primary contact's company.
class ContactFile : public record::File {
 public:
  explicit ContactFile(record::Engine& engine) : File(engine, "CONTACT", "CON") { DeclareSearch(SearchEntryOf); }

  StrField LAST7{*this, "CON:LAST7", 7};
  StrField LAST_TAIL{*this, "CON:LAST_TAIL", 8};
  StrField LASTNAME{*this, "CON:LASTNAME", LAST7, LAST_TAIL};
  StrField FIRSTNAME{*this, "CON:FIRSTNAME", 15};
  StrField INITIAL{*this, "CON:INITIAL", 1};
  StrField SALUTATION{*this, "CON:SALUTATION", 4};
  StrField POSITION{*this, "CON:POSITION", 25};
  StrField PHONE{*this, "CON:PHONE", 12};
  StrField EXT{*this, "CON:EXT", 4};
  LongField COMNUMBER{*this, "CON:COMNUMBER"};
  LongField NUMBER{*this, "CON:NUMBER"};
  StrField COMMENT{*this, "CON:COMMENT", 30};
  // Appended, as COM:EMAIL.
  StrField EMAIL{*this, "CON:EMAIL", 254};

  Key LASTKEY{*this, "CON:LASTKEY", {&LAST7}};
  Key COMKEY{*this, "CON:COMKEY", {&COMNUMBER, &LAST7}};
  Key NUMBERKEY{*this, "CON:NUMBERKEY", {&NUMBER}, true};
};

// NOTES: dated notes about a primary contact, or about one of its other
// contacts (NTS:CONNUMBER then names it; 0 otherwise).
class NotesFile : public record::File {
 public:
  explicit NotesFile(record::Engine& engine) : File(engine, "NOTES", "NTS") { DeclareSearch(SearchEntryOf); }

  LongField DATE{*this, "NTS:DATE"};
  LongField COMNUMBER{*this, "NTS:COMNUMBER"};
  LongField CONNUMBER{*this, "NTS:CONNUMBER"};
  MemoField NOTE{*this, "NTS:NOTE", 10, 50};

  Key COMKEY{*this, "NTS:COMKEY", {&COMNUMBER, &DATE}};
  Key CONKEY{*this, "NTS:CONKEY", {&CONNUMBER, &DATE}};
};

// DESCRIP: the description strings a contact's COM:DESC1 .. COM:DESC6 may hold.
class DescripFile : public record::File {
 public:
  explicit DescripFile(record::Engine& engine) : File(engine, "DESCRIP", "DSC") {}

  StrField DESCRIPTION{*this, "DSC:DESCRIPTION", 30};

  Key DESCKEY{*this, "DSC:DESCKEY", {&DESCRIPTION}};
};

// PERSONAL: the user's own dated reminders.
class PersonalFile : public record::File {
 public:
  explicit PersonalFile(record::Engine& engine) : File(engine, "PERSONAL", "PER") { DeclareSearch(SearchEntryOf); }

  LongField DATE{*this, "PER:DATE"};
  MemoField NOTE{*this, "PER:NOTE", 12, 50};

  Key DATEKEY{*this, "PER:DATEKEY", {&DATE}};
};

// LETTERS: form-letter texts for the letter merge.
class LettersFile : public record::File {
 public:
  explicit LettersFile(record::Engine& engine) : File(engine, "LETTERS", "LET") {}

  StrField DESCRIPTION{*this, "LET:DESCRIPTION", 25};
  MemoField LETTER{*this, "LET:LETTER", 84, 65};

  Key DESCKEY{*this, "LET:DESCKEY", {&DESCRIPTION}};
};

// APPOINT: appointments. Name, company, address and phones are copies taken
// from the contact when the appointment is made, so an appointment reads on
// its own; APP:COMNUMBER is 0 for an appointment without a contact.
class AppointFile : public record::File {
 public:
  explicit AppointFile(record::Engine& engine) : File(engine, "APPOINT", "APP") { DeclareSearch(SearchEntryOf); }

  StrField NAME{*this, "APP:NAME", 35};
  StrField COMPANY{*this, "APP:COMPANY", 35};
  StrField STREET{*this, "APP:STREET", 30};
  StrField CITYSTATEZIP{*this, "APP:CITYSTATEZIP", 35};
  StrField COMPHONE{*this, "APP:COMPHONE", 12};
  StrField CONPHONE{*this, "APP:CONPHONE", 12};
  StrField EXT{*this, "APP:EXT", 4};
  LongField DATE{*this, "APP:DATE"};
  LongField TIME{*this, "APP:TIME"};
  LongField COMNUMBER{*this, "APP:COMNUMBER"};
  MemoField COMMENT{*this, "APP:COMMENT", 5, 40};

  // Unique: two appointments never share a date and a time.
  Key DATETIMEKEY{*this, "APP:DATETIMEKEY", {&DATE, &TIME}, true};
  Key DATEKEY{*this, "APP:DATEKEY", {&DATE}};
  Key COMKEY{*this, "APP:COMKEY", {&COMNUMBER}};
};

// HISTORY: one record per telephone call, appointment or letter.
class HistoryFile : public record::File {
 public:
  explicit HistoryFile(record::Engine& engine) : File(engine, "HISTORY", "HIS") { DeclareSearch(SearchEntryOf); }

  LongField COMNUMBER{*this, "HIS:COMNUMBER"};
  LongField DATE{*this, "HIS:DATE"};
  StrField ACTION{*this, "HIS:ACTION", 45};
  StrField ACTIVITY{*this, "HIS:ACTIVITY", 7};
  StrField NAME{*this, "HIS:NAME", 35};
  // Appended: the Message-ID of a letter sent by e-mail, blank for the rest.
  StrField MESSAGEID{*this, "HIS:MESSAGEID", 120};

  Key COMKEY{*this, "HIS:COMKEY", {&COMNUMBER, &DATE}};
  Key ACTIVITYKEY{*this, "HIS:ACTIVITYKEY", {&ACTIVITY, &DATE}};
};

// HOT: the hot list, a snapshot rebuilt from the next-contact dates,
// appointments, personal reminders and follow-ups.
class HotFile : public record::File {
 public:
  explicit HotFile(record::Engine& engine) : File(engine, "HOT", "HOT") {}

  LongField DATE{*this, "HOT:DATE"};
  LongField TIME{*this, "HOT:TIME"};
  LongField COMNUMBER{*this, "HOT:COMNUMBER"};
  StrField NAME{*this, "HOT:NAME", 20};
  StrField COMPANY{*this, "HOT:COMPANY", 31};
  StrField SOURCE{*this, "HOT:SOURCE", 8};

  Key DATEKEY{*this, "HOT:DATEKEY", {&DATE, &TIME}};
  Key COMKEY{*this, "HOT:COMKEY", {&COMNUMBER}};
};

// FOLLOWUP: regular scheduled follow-ups of a contact.
class FollowupFile : public record::File {
 public:
  explicit FollowupFile(record::Engine& engine) : File(engine, "FOLLOWUP", "FOL") { DeclareSearch(SearchEntryOf); }

  LongField DATE{*this, "FOL:DATE"};
  LongField COMNUMBER{*this, "FOL:COMNUMBER"};
  StrField NAME{*this, "FOL:NAME", 20};
  StrField COMPANY{*this, "FOL:COMPANY", 31};
  StrField ACTION{*this, "FOL:ACTION", 50};

  Key COMKEY{*this, "FOL:COMKEY", {&COMNUMBER, &DATE}};
};

inline constexpr int kFileCount = 10;

// The ten files of one station, each with its one record buffer, and the
// order they are opened, closed and reopened in.
struct DataFiles {
  explicit DataFiles(record::Engine& engine)
      : COM(engine), CON(engine), NTS(engine), DSC(engine), PER(engine),
        LET(engine), APP(engine), HIS(engine), HOT(engine), FOL(engine) {}
  DataFiles(const DataFiles&) = delete;
  DataFiles& operator=(const DataFiles&) = delete;

  CompanyFile COM;
  ContactFile CON;
  NotesFile NTS;
  DescripFile DSC;
  PersonalFile PER;
  LettersFile LET;
  AppointFile APP;
  HistoryFile HIS;
  HotFile HOT;
  FollowupFile FOL;

  // COMPANY, CONTACT, NOTES, DESCRIP, PERSONAL, LETTERS, APPOINT, HISTORY,
  // HOT, FOLLOWUP.
  const std::array<record::File*, kFileCount> order{&COM, &CON, &NTS, &DSC, &PER,
                                                    &LET, &APP, &HIS, &HOT, &FOL};

  // The files whose records hang off a contact's number, each with its key
  // that starts with that number, in the order a contact's removal takes
  // them: CONTACT, NOTES, HISTORY, APPOINT, FOLLOWUP, HOT.
  struct Dependent {
    record::File* file;
    const record::Key* key;
  };
  const std::array<Dependent, 6> contact_dependents{{{&CON, &CON.COMKEY},
                                                     {&NTS, &NTS.COMKEY},
                                                     {&HIS, &HIS.COMKEY},
                                                     {&APP, &APP.COMKEY},
                                                     {&FOL, &FOL.COMKEY},
                                                     {&HOT, &HOT.COMKEY}}};
};

// The highest number a numbered file (COMPANY, CONTACT) ever gave out, kept
// in the file as a mark: a number, and the UID exports make of it, is never
// given to another record, not even after the highest record is deleted.
// KeepNumberGiven raises it to `number` (the numbering does, and so does a
// delete of a numbered record, for numbers given out before it was kept).
inline constexpr std::string_view kNumbersGivenMark = "numbers-given";
int64_t NumbersGivenOut(record::File& file);
[[nodiscard]] bool KeepNumberGiven(record::File& file, int32_t number);
// A pre-added record abandoned before anyone completed it gives its number
// back when it is still the highest given out.
[[nodiscard]] bool ReturnNumberGiven(record::File& file, int32_t number);
// The same for the highest number on file by `key` (whose only component is
// `number`): after records were added under numbers of their own.
[[nodiscard]] bool KeepNumbersOnFile(record::File& file, const Key& key, LongField& number);

// Adds the record in the COMPANY buffer as a new contact: COM:NUMBER becomes
// the highest number on file or ever given out + 1 (1 in a new file), read afresh and tried
// again while another station takes the number first. The rest of the buffer
// is added as the caller filled it. Before the number is given out, whatever
// the dependent files still hold under it is removed: under a number no
// contact has there can only be leftovers (a delete interrupted between the
// contact and its dependents, a call logged for a contact deleted
// meanwhile), which the new contact must not inherit. pre_added: the record
// is added as pre-added (record::File::AddPreAdded), for a form to complete.
// Returns true with the record added and current (COM:NUMBER names it);
// false with the engine's error code set on any other failure.
[[nodiscard]] bool AddContact(DataFiles& files, bool pre_added = false);

// The same numbering for a new other contact (CON:NUMBER by CON:NUMBERKEY);
// the leftovers removed are notes filed under its number (NTS:CONKEY).
[[nodiscard]] bool AddOtherContact(DataFiles& files, bool pre_added = false);

// Removes the pre-added COMPANY and CONTACT records that no open station
// owns (left by a station that ended while their form was open) with their
// dependents, as abandoning the form would have. A record someone completed
// is never touched: completing clears the mark. Also finishes the deletes a
// crash interrupted between a record and its dependents. Returns false with
// the engine's code on a failure.
[[nodiscard]] bool RemoveAbandonedPreAdded(DataFiles& files);

// Removes every record that depends on the contact numbered `number`, from
// the files of DataFiles::contact_dependents in their order, walking each by
// its contact-number key. Run after the COMPANY record itself is
// deleted. Each walk ends quietly at the end of the file or at the first
// record of another contact. Number 0 means no contact (appointments without
// a contact, the hot list's personal reminders): nothing is removed.
// Returns false at the first other failure, leaving its code in the engine
// for the caller's fatal-error check and the failing file in *failed; what
// was removed before it stays removed.
[[nodiscard]] bool RemoveContactDependents(DataFiles& files, int32_t number,
                             const record::File** failed = nullptr);

// Removes the notes of the other contact numbered `con_number` (NTS:CONKEY),
// the same way. Number 0 names the notes of no other contact: nothing is
// removed.
[[nodiscard]] bool RemoveOtherContactNotes(NotesFile& NTS, int32_t con_number);

// A telephone as it is stored: the ###-###-#### picture of the digits typed,
// blank when there are none.
void SetPhone(StrField& phone, std::string_view typed);
// Blank and "000-000-0000" both mean no telephone.
bool HasPhone(const StrField& phone);

// The files the engine's opens grew to this program's declaration since it
// was last asked (record::Engine::TakeGrownFiles), as one line to tell the
// user: "data files upgraded for this version: COMPANY (COM:EMAIL)"; empty
// when none grew.
std::string GrownFilesText(record::Engine& engine);

}  // namespace brinmore::files
