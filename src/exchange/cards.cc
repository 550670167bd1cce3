#include "exchange/cards.h"

#include <algorithm>
#include <cstdio>

#include "text/dates.h"
#include "text/text.h"
#include "files/copy.h"
#include "files/joined_write.h"

namespace brinmore::exchange {

namespace {

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

void AppendUtf8(std::string& out, std::u32string_view text) {
  // Most text on file is ASCII: written a character a byte, in one go.
  size_t ascii = 0;
  while (ascii < text.size() && text[ascii] < 0x80) ++ascii;
  const size_t old = out.size();
  out.resize(old + ascii);
  for (size_t i = 0; i < ascii; ++i) out[old + i] = static_cast<char>(text[i]);
  for (char32_t c : text.substr(ascii)) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      const char b[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
      out.append(b, 2);
    } else if (c < 0x10000) {
      const char b[3] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (c & 0x3F))};
      out.append(b, 3);
    } else {
      const char b[4] = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                         static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
      out.append(b, 4);
    }
  }
}

std::u32string_view TrimmedRight(std::u32string_view v) {
  while (!v.empty() && v.back() == U' ') v.remove_suffix(1);
  return v;
}

std::u32string_view TrimmedBoth(std::u32string_view v) {
  v = TrimmedRight(v);
  while (!v.empty() && v.front() == U' ') v.remove_prefix(1);
  return v;
}

// The field's text without trailing blanks into `to`, whose room is kept
// from card to card.
// Values as the exchange formats carry them: without a control character
// a field cannot hold, whoever put it on file.
void Take(std::string& to, const record::StrField& f) {
  to.clear();
  AppendUtf8(to, TrimmedRight(f.view()));
  ReplaceControls(to);
}

std::string Taken(std::u32string_view v) {
  std::string s;
  AppendUtf8(s, v);
  ReplaceControls(s);
  return s;
}

void AddPhone(std::vector<Phone>& phones, const record::StrField& number, const record::StrField& ext) {
  if (!files::HasPhone(number)) return;
  phones.push_back({Taken(TrimmedRight(number.view())), Taken(TrimmedBoth(ext.view())), {}});
}

// UIDs of one data set: the fixed head made once, the kind and number
// written for each record.
class UidMaker {
 public:
  explicit UidMaker(std::string_view data_set) {
    const std::string sample = Uid(data_set, UidKind::kContact, 0);
    head_ = sample.substr(0, sample.size() - 12);
  }
  void Make(std::string& to, UidKind kind, int64_t number) const {
    static constexpr char kHex[] = "0123456789abcdef";
    to.assign(head_);
    char tail[12];
    const auto k = static_cast<unsigned>(kind) & 0xff;
    tail[0] = kHex[k >> 4];
    tail[1] = kHex[k & 15];
    auto n = static_cast<unsigned long long>(number) & 0xffffffffffull;
    for (int i = 11; i >= 2; --i, n >>= 4) tail[i] = kHex[n & 15];
    to.append(tail, sizeof tail);
  }

 private:
  std::string head_;
};

// Reads on by `key` into the buffer; false at the end (the buffer then holds
// nothing new) or on a failure, which *error names.
// Records `unfinished` leaves out are skipped.
bool Read(record::File& f, std::string& error, const files::UnfinishedWrites* unfinished) {
  for (;;) {
    f.Next();
    const int code = f.engine().ErrorCode();
    if (code == record::kOk) {
      if (unfinished != nullptr && !unfinished->Shown(f)) continue;
      return true;
    }
    if (code != record::kRecordNotAvailable) error = f.name() + ": " + f.engine().Error();
    return false;
  }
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
  std::string out;
  size_t keep = 0;  // up to the end of the last line that is not empty
  for (size_t at = 0; at < all.size(); at += width) {
    const std::u32string_view line = TrimmedRight(all.substr(at, width));
    if (at != 0) out += '\n';
    AppendUtf8(out, line);
    if (!line.empty()) keep = out.size();
  }
  out.resize(keep);
  ReplaceControls(out, true);
  return out;
}

std::string IsoDate(int32_t date) {
  if (date == 0 || dates::Year(date) == 0) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", dates::Year(date), dates::Month(date), dates::Day(date));
  return buf;
}

namespace {

std::string ShareAll(files::DataFiles& files) {
  for (record::File* f : files.order) {
    f->Share();
    const int code = f->engine().ErrorCode();
    if (code == record::kKeysMustBeRebuilt)
      return f->name() + ": its keys must be rebuilt; start brinmore on these files first";
    if (code != record::kOk) {
      // A table of a database has no path; its schema and name say which.
      const record::Store& store = f->engine().store();
      const std::string where = store.is_database() ? store.schema_name() + "." + f->name() : f->path().string();
      return where + ": " + f->engine().Error();
    }
  }
  if (const std::string grown = files::GrownFilesText(files.COM.engine()); !grown.empty())
    std::fprintf(stderr, "brinmore: %s\n", grown.c_str());
  return {};
}

}  // namespace

void FillContact(files::CompanyFile& COM, const Card& c) {
  for (const CardField& f : kCardFields) {
    if (f.text != nullptr && f.contact != nullptr) COM.*f.contact = c.*f.text;
    if (f.date != nullptr && f.contact_date != nullptr) COM.*f.contact_date = c.*f.date;
  }
  record::StrField* phones[] = {&COM.PHONE1, &COM.PHONE2, &COM.PHONE3};
  record::StrField* exts[] = {&COM.EXT1, &COM.EXT2, &COM.EXT3};
  // A number that does not fit is never cut into another: its field stays
  // empty and the number goes whole into a note (PhoneNotes).
  for (size_t i = 0; i < 3; ++i) {
    const bool fits = i < c.phones.size() && c.phones[i].typed.empty();
    *phones[i] = fits ? c.phones[i].number : "";
    *exts[i] = fits ? c.phones[i].ext : "";
  }
  const auto descs = COM.descriptions();
  for (size_t i = 0; i < descs.size(); ++i) *descs[i] = i < c.categories.size() ? c.categories[i] : "";
}

void FillOther(files::ContactFile& CON, const Card& c) {
  for (const CardField& f : kCardFields)
    if (f.text != nullptr && f.other != nullptr) CON.*f.other = c.*f.text;
  CON.PHONE = "";
  CON.EXT = "";
  if (!c.phones.empty() && c.phones[0].typed.empty()) {
    CON.PHONE = c.phones[0].number;
    CON.EXT = c.phones[0].ext;
  }
}

std::vector<std::string> PhoneNotes(const Card& c) {
  std::vector<std::string> notes;
  const size_t fields = c.kind == Card::Kind::kOther ? 1 : 3;
  for (size_t i = 0; i < c.phones.size() && i < fields; ++i) {
    const Phone& p = c.phones[i];
    if (!p.typed.empty()) notes.push_back("Phone" + (p.kind.empty() ? std::string() : " (" + p.kind + ")") + ": " + p.typed);
  }
  return notes;
}

std::string OpenShared(files::DataFiles& files) {
  if (std::string why = ShareAll(files); !why.empty()) return why;
  // An import a crash interrupted is undone before anything is written.
  if (!files::FinishJoinedWrites(files)) return "cannot undo an interrupted import: " + files.COM.engine().Error();
  return {};
}

std::string OpenToRead(files::DataFiles& files, files::UnfinishedWrites& unfinished) {
  if (std::string why = ShareAll(files); !why.empty()) return why;
  if (files::CopyCutShort(files)) return files::kCopyCutShortMessage;
  if (!unfinished.Load(files)) return "cannot read what an interrupted import left: " + files.COM.engine().Error();
  return {};
}

// Contacts by number beside their other contacts and notes, each file read
// once in contact-number order: a million contacts take three passes, not a
// million look-ups.
std::string ForEachCard(files::DataFiles& files, std::string_view data_set,
                        const std::function<bool(const Card&)>& emit, bool with_others,
                        const files::UnfinishedWrites* unfinished) {
  files::CompanyFile& COM = files.COM;
  files::ContactFile& CON = files.CON;
  files::NotesFile& NTS = files.NTS;
  std::string error;
  // Long read-aheads: each file is read once from start to end, as it stood
  // when the export began, while the stations beside it go on writing.
  COM.Cache(COM.NUMBERKEY);
  if (with_others) CON.Cache(CON.COMKEY);
  NTS.Cache(NTS.COMKEY);
  struct SteadyRead {
    explicit SteadyRead(record::File& f) : file(f) { file.BeginSteadyRead(); }
    ~SteadyRead() { file.EndSteadyRead(); }
    record::File& file;
  } steady_com(COM), steady_con(CON), steady_nts(NTS);
  COM.Set(COM.NUMBERKEY);
  CON.Set(CON.COMKEY);
  NTS.Set(NTS.COMKEY);
  bool con_ready = with_others && Read(CON, error, unfinished);
  bool nts_ready = error.empty() && Read(NTS, error, unfinished);
  const UidMaker uids(data_set);
  // Kept from contact to contact, so that their strings keep their room.
  Card card;
  std::vector<Card> others;
  std::vector<std::pair<int32_t, Note>> notes;  // (other contact's number or 0, note)
  while (error.empty() && Read(COM, error, unfinished)) {
    const int32_t number = COM.NUMBER;
    card.number = number;
    card.record = COM.Pointer();
    uids.Make(card.uid, UidKind::kContact, number);
    for (const CardField& f : kCardFields) {
      if (f.text != nullptr && f.contact != nullptr) Take(card.*f.text, COM.*f.contact);
      if (f.date != nullptr && f.contact_date != nullptr) card.*f.date = COM.*f.contact_date;
    }
    card.phones.clear();
    AddPhone(card.phones, COM.PHONE1, COM.EXT1);
    AddPhone(card.phones, COM.PHONE2, COM.EXT2);
    AddPhone(card.phones, COM.PHONE3, COM.EXT3);
    card.categories.clear();
    for (record::StrField* d : COM.descriptions())
      if (!d->blank()) card.categories.push_back(Taken(TrimmedBoth(d->view())));

    // Notes of the contact and of its other contacts, by date.
    notes.clear();
    while (nts_ready && NTS.COMNUMBER < number) nts_ready = Read(NTS, error, unfinished);
    while (nts_ready && NTS.COMNUMBER == number) {
      notes.push_back({NTS.CONNUMBER, Note{NTS.DATE, MemoText(NTS.NOTE)}});
      nts_ready = Read(NTS, error, unfinished);
    }
    std::stable_sort(notes.begin(), notes.end(),
                     [](const auto& a, const auto& b) { return a.second.date > b.second.date; });
    card.notes.clear();
    for (const auto& [con, note] : notes)
      if (con == 0) card.notes.push_back(note);

    size_t other_count = 0;
    while (con_ready && CON.COMNUMBER < number) con_ready = Read(CON, error, unfinished);
    while (con_ready && CON.COMNUMBER == number) {
      if (others.size() == other_count) others.emplace_back();
      Card& other = others[other_count++];
      other.kind = Card::Kind::kOther;
      other.number = CON.NUMBER;
      other.record = CON.Pointer();
      other.company_number = number;
      uids.Make(other.uid, UidKind::kOther, other.number);
      other.related_uid = card.uid;
      for (const CardField& f : kCardFields)
        if (f.text != nullptr && f.other != nullptr) Take(other.*f.text, CON.*f.other);
      // Its company is its contact's.
      other.company = card.company;
      other.phones.clear();
      AddPhone(other.phones, CON.PHONE, CON.EXT);
      other.notes.clear();
      for (const auto& [con, note] : notes)
        if (con == other.number) other.notes.push_back(note);
      con_ready = Read(CON, error, unfinished);
    }
    if (!error.empty()) break;
    if (!emit(card)) return {};
    for (size_t i = 0; i < other_count; ++i)
      if (!emit(others[i])) return {};
  }
  return error;
}

}  // namespace brinmore::exchange
