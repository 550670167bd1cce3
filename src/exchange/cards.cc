#include "exchange/cards.h"

#include <algorithm>
#include <cstdio>

#include "data/dates.h"
#include "data/joined_write.h"

namespace brinmore::exchange {

namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

void AddPhone(std::vector<Phone>& phones, const record::StrField& number, const record::StrField& ext) {
  if (!data::HasPhone(number)) return;
  phones.push_back({number.str(), Trimmed(ext.str())});
}

// Reads on by `key` into the buffer; false at the end (the buffer then holds
// nothing new) or on a failure, which *error names.
bool Read(record::File& f, std::string& error) {
  f.Next();
  const int code = f.engine().ErrorCode();
  if (code == record::kOk) return true;
  if (code != record::kRecordNotAvailable) error = f.name() + ": " + f.engine().Error();
  return false;
}

}  // namespace

std::string Card::FormattedName() const {
  std::string name = Join({first, initial, last});
  if (name.empty()) name = company;
  if (name.empty()) name = position;
  if (name.empty()) name = "Contact " + std::to_string(number);
  return name;
}

std::string Uid(std::string_view data_set, UidKind kind, int64_t number) {
  std::string hex(data_set.substr(0, 20));
  hex.resize(20, '0');
  char tail[13];
  std::snprintf(tail, sizeof tail, "%02x%010llx", static_cast<int>(kind),
                static_cast<unsigned long long>(number) & 0xffffffffffull);
  hex += tail;
  return "urn:uuid:" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::string MemoText(const record::MemoField& memo) {
  const std::u32string_view all = memo.view();
  const size_t width = static_cast<size_t>(memo.line_width());
  std::vector<std::string> lines;
  for (size_t at = 0; at < all.size(); at += width) {
    std::u32string_view line = all.substr(at, width);
    while (!line.empty() && line.back() == U' ') line.remove_suffix(1);
    std::string utf8;
    for (char32_t c : line) {
      if (c < 0x80) {
        utf8 += static_cast<char>(c);
      } else if (c < 0x800) {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        utf8 += static_cast<char>(0xF0 | (c >> 18));
        utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    lines.push_back(std::move(utf8));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

std::string IsoDate(int32_t date) {
  if (date == 0 || dates::Year(date) == 0) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", dates::Year(date), dates::Month(date), dates::Day(date));
  return buf;
}

std::string OpenShared(data::DataFiles& files) {
  for (record::File* f : files.order) {
    f->Share();
    const int code = f->engine().ErrorCode();
    if (code == record::kKeysMustBeRebuilt)
      return f->name() + ": its keys must be rebuilt; start brinmore on these files first";
    if (code != record::kOk) return f->path().string() + ": " + f->engine().Error();
  }
  // An import a crash interrupted is undone before anything is read.
  if (!data::FinishJoinedWrites(files)) return "cannot undo an interrupted import: " + files.COM.engine().Error();
  return {};
}

// Contacts by number beside their other contacts and notes, each file read
// once in contact-number order: a million contacts take three passes, not a
// million look-ups.
std::string ForEachCard(data::DataFiles& files, std::string_view data_set,
                        const std::function<bool(const Card&)>& emit) {
  data::CompanyFile& COM = files.COM;
  data::ContactFile& CON = files.CON;
  data::NotesFile& NTS = files.NTS;
  std::string error;
  COM.Set(COM.NUMBERKEY);
  CON.Set(CON.COMKEY);
  NTS.Set(NTS.COMKEY);
  bool con_ready = Read(CON, error);
  bool nts_ready = error.empty() && Read(NTS, error);
  while (error.empty() && Read(COM, error)) {
    const int32_t number = COM.NUMBER;
    Card card;
    card.number = number;
    card.uid = Uid(data_set, UidKind::kContact, number);
    card.last = COM.LASTNAME.str();
    card.first = COM.FIRSTNAME.str();
    card.initial = COM.INITIAL.str();
    card.salutation = COM.SALUTATION.str();
    card.company = COM.COMPANY.str();
    card.position = COM.POSITION.str();
    card.suite = COM.SUITE.str();
    card.street = COM.STREET.str();
    card.city = COM.CITY.str();
    card.state = COM.STATE.str();
    card.zip = COM.ZIP.str();
    AddPhone(card.phones, COM.PHONE1, COM.EXT1);
    AddPhone(card.phones, COM.PHONE2, COM.EXT2);
    AddPhone(card.phones, COM.PHONE3, COM.EXT3);
    for (record::StrField* d : COM.descriptions())
      if (!d->blank()) card.categories.push_back(Trimmed(d->str()));
    card.letter_name = COM.LETTERNAME.str();
    card.send_letters = COM.SENDLETTERS.str();
    card.last_contact = COM.LASTCONTACT;
    card.next_contact = COM.NEXTCONTACT;

    // Notes of the contact and of its other contacts, by date.
    std::vector<std::pair<int32_t, Note>> notes;  // (other contact's number or 0, note)
    while (nts_ready && NTS.COMNUMBER < number) nts_ready = Read(NTS, error);
    while (nts_ready && NTS.COMNUMBER == number) {
      notes.push_back({NTS.CONNUMBER, Note{NTS.DATE, MemoText(NTS.NOTE)}});
      nts_ready = Read(NTS, error);
    }
    std::stable_sort(notes.begin(), notes.end(),
                     [](const auto& a, const auto& b) { return a.second.date > b.second.date; });
    for (const auto& [con, note] : notes)
      if (con == 0) card.notes.push_back(note);

    std::vector<Card> others;
    while (con_ready && CON.COMNUMBER < number) con_ready = Read(CON, error);
    while (con_ready && CON.COMNUMBER == number) {
      Card other;
      other.kind = Card::Kind::kOther;
      other.number = CON.NUMBER;
      other.company_number = number;
      other.uid = Uid(data_set, UidKind::kOther, other.number);
      other.related_uid = card.uid;
      other.last = CON.LASTNAME.str();
      other.first = CON.FIRSTNAME.str();
      other.initial = CON.INITIAL.str();
      other.salutation = CON.SALUTATION.str();
      other.position = CON.POSITION.str();
      other.company = card.company;
      other.comment = CON.COMMENT.str();
      AddPhone(other.phones, CON.PHONE, CON.EXT);
      for (const auto& [con, note] : notes)
        if (con == other.number) other.notes.push_back(note);
      others.push_back(std::move(other));
      con_ready = Read(CON, error);
    }
    if (!error.empty()) break;
    if (!emit(card)) return {};
    for (const Card& other : others)
      if (!emit(other)) return {};
  }
  return error;
}

}  // namespace brinmore::exchange
