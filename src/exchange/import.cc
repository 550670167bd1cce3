// brinmore --import: cards and rows into contacts and other contacts.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "text/dates.h"
#include "files/files.h"
#include "files/joined_write.h"
#include "text/text.h"
#include "text/counted.h"
#include "exchange/cards.h"
#include "exchange/exchange.h"
#include "exchange/read.h"

namespace brinmore::exchange {

namespace {

constexpr std::uintmax_t kMaxFile = std::uintmax_t{1} << 30;

// Our own UID: the data set's first 20 hex digits, the kind and the number.
struct OwnUid {
  std::string data_set;  // 20 hex digits
  int kind = 0;
  int64_t number = 0;
};

bool ParseOwnUid(std::string_view uid, OwnUid& out) {
  if (!uid.starts_with("urn:uuid:") || uid.size() != 45) return false;
  std::string hex;
  for (char c : uid.substr(9))
    if (c != '-') hex += c;
  if (hex.size() != 32 || hex.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
  out.data_set = hex.substr(0, 20);
  out.kind = std::stoi(hex.substr(20, 2), nullptr, 16);
  out.number = std::stoll(hex.substr(22), nullptr, 16);
  return out.kind >= 1 && out.kind <= 6 && out.number > 0 && out.number <= INT32_MAX;
}

size_t Chars(const std::string& s) { return brinmore::FromUtf8(s).size(); }

// A note's text as memo lines of `width`, words kept whole where they fit.
std::vector<std::u32string> MemoLines(const std::string& note, size_t width) {
  std::vector<std::u32string> lines;
  std::u32string all = brinmore::FromUtf8(note);
  size_t at = 0;
  while (at <= all.size()) {
    size_t end = all.find(U'\n', at);
    if (end == std::u32string::npos) end = all.size();
    std::u32string para = all.substr(at, end - at);
    do {
      if (para.size() <= width) {
        lines.push_back(para);
        break;
      }
      size_t cut = para.rfind(U' ', width);
      if (cut == std::u32string::npos || cut == 0) cut = width;
      lines.push_back(para.substr(0, cut));
      para = para.substr(cut == width ? cut : cut + 1);
    } while (!para.empty());
    at = end + 1;
  }
  while (!lines.empty() && lines.back().find_first_not_of(U' ') == std::u32string::npos) lines.pop_back();
  return lines;
}

std::u32string MemoValue(const std::vector<std::u32string>& lines, const record::MemoField& memo) {
  std::u32string out;
  for (size_t i = 0; i < lines.size() && i < static_cast<size_t>(memo.lines()); ++i) {
    std::u32string l = lines[i].substr(0, static_cast<size_t>(memo.line_width()));
    l.resize(static_cast<size_t>(memo.line_width()), U' ');
    out += l;
  }
  return out;
}

std::string Key3(const std::string& last, const std::string& first, const std::string& company) {
  return brinmore::Upper(last) + "\x1f" + brinmore::Upper(first) + "\x1f" + brinmore::Upper(company);
}

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class Importer {
 public:
  Importer(files::DataFiles& files, bool dry_run) : files_(files), dry_run_(dry_run) {}

  // Every value against its field; the list of what does not fit.
  std::vector<std::string> Misfits(const std::vector<ReadCard>& cards) {
    std::vector<std::string> out;
    for (const ReadCard& rc : cards) {
      const Card& c = rc.card;
      const std::string who = "line " + std::to_string(rc.line) + " (card " + std::to_string(rc.index) + ", " +
                              c.FormattedName() + "): ";
      const auto check = [&](std::string_view what, const std::string& v, const record::StrField& f) {
        const size_t n = Chars(v);
        if (n > static_cast<size_t>(f.width()))
          out.push_back(who + std::string(what) + " \"" + v + "\" has " + std::to_string(n) + " characters, the field holds " +
                        std::to_string(f.width()));
      };
      const bool other = c.kind == Card::Kind::kOther;
      files::CompanyFile& COM = files_.COM;
      files::ContactFile& CON = files_.CON;
      const record::MemoField& note = files_.NTS.NOTE;
      for (const CardField& f : kCardFields) {
        switch (f.kind) {
          case CardField::Kind::kText:
            if (const record::StrField* field = other ? (f.other ? &(CON.*f.other) : nullptr)
                                                      : (f.contact ? &(COM.*f.contact) : nullptr))
              check(f.label, c.*f.text, *field);
            break;
          case CardField::Kind::kPhones: {
            const size_t holds = other ? 1 : static_cast<size_t>(f.count);
            if (c.phones.size() > holds)
              out.push_back(who + std::to_string(c.phones.size()) + " phones, " +
                            (other ? "an other contact holds 1" : "a contact holds " + std::to_string(holds)));
            for (const Phone& p : c.phones) {
              check("extension", p.ext, other ? CON.EXT : COM.EXT1);
              if (!p.typed.empty())
                out.push_back(who + "phone \"" + p.typed +
                              "\" has more digits than a phone holds (10; --truncate keeps it whole in a note)");
            }
            break;
          }
          case CardField::Kind::kDescriptions:
            if (other) break;
            if (c.categories.size() > static_cast<size_t>(f.count))
              out.push_back(who + std::to_string(c.categories.size()) + " categories, a contact holds " +
                            std::to_string(f.count) + " descriptions");
            for (const std::string& cat : c.categories) check(f.label, cat, COM.DESC1);
            break;
          case CardField::Kind::kNotes:
            for (const Note& n : c.notes) {
              const size_t lines = MemoLines(n.text, static_cast<size_t>(note.line_width())).size();
              if (lines > static_cast<size_t>(note.lines()))
                out.push_back(who + "a note of " + std::to_string(lines) + " lines, a note holds " +
                              std::to_string(note.lines()) + " of " + std::to_string(note.line_width()) +
                              " characters");
            }
            break;
          case CardField::Kind::kDate:
          case CardField::Kind::kUid:
          case CardField::Kind::kNumber:
            break;  // a number or a date always fits
        }
      }
    }
    return out;
  }

  // Returns an empty string or the engine's failure.
  std::string Run(const std::vector<ReadCard>& cards, int32_t today) {
    files::CompanyFile& COM = files_.COM;
    // The contacts on file by name and company, for cards from elsewhere.
    COM.Set(COM.NUMBERKEY);
    for (COM.Next(); Ok(); COM.Next()) {
      names_.emplace(Key3(Trim(COM.LASTNAME.str()), Trim(COM.FIRSTNAME.str()), Trim(COM.COMPANY.str())), COM.NUMBER);
      highest_ = std::max<int64_t>(highest_, COM.NUMBER);
    }
    if (!End()) return Failed(COM);
    data_set_ = COM.DataSetId();
    if (data_set_.empty()) return Failed(COM);
    // With nothing filed under any number, no number has leftovers to remove
    // before a card takes it: what this import files goes under numbers it
    // has placed already.
    clean_ = true;
    for (record::File* f : {static_cast<record::File*>(&files_.CON), static_cast<record::File*>(&files_.NTS),
                            static_cast<record::File*>(&files_.HIS), static_cast<record::File*>(&files_.APP),
                            static_cast<record::File*>(&files_.FOL), static_cast<record::File*>(&files_.HOT)}) {
      if (f->Records() != 0) clean_ = false;
      if (!Ok()) return Failed(*f);
    }

    // One joined write: a crash (or a failure) anywhere in it leaves the
    // data set as it was, and the closing commit makes it whole at once.
    if (!dry_run_) {
      write_.emplace(files_, std::vector<record::File*>{&files_.COM, &files_.CON, &files_.NTS, &files_.DSC,
                                                        &files_.HIS, &files_.APP, &files_.FOL, &files_.HOT});
      if (!write_->Begin([] { std::fprintf(stderr, "brinmore: waiting for another import to end\n"); }))
        return Failed(COM);
    }
    // Contacts first, so that an other contact finds its company's card
    // wherever the file has it.
    auto last_progress = std::chrono::steady_clock::now();
    size_t done = 0;
    for (const bool others : {false, true})
      for (const ReadCard& rc : cards) {
        if ((rc.card.kind == Card::Kind::kOther) != others) continue;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_progress >= std::chrono::seconds(1)) {
          std::fprintf(stderr, "brinmore: %zu of %s\n", done, Counted(static_cast<long long>(cards.size()), "card", "cards").c_str());
          last_progress = now;
        }
        ++done;
        const std::string why = others ? Other(rc, today) : Contact(rc, today);
        if (!why.empty()) return why;
      }
    if (!dry_run_ && !write_->Commit()) return Failed(COM);
    return {};
  }

  int added = 0, updated = 0, skipped = 0;
  std::vector<std::string> reports;

 private:
  bool Ok() const { return files_.COM.engine().ErrorCode() == record::kOk; }
  bool End() const { return files_.COM.engine().ErrorCode() == record::kRecordNotAvailable; }
  std::string Failed(const record::File& f) const { return f.name() + ": " + f.engine().Error(); }

  // The number an own UID of this data set names, else 0.
  int64_t OwnNumber(const std::string& uid, UidKind kind) const {
    OwnUid own;
    if (!ParseOwnUid(uid, own) || own.kind != static_cast<int>(kind) || own.data_set != data_set_.substr(0, 20)) return 0;
    return own.number;
  }

  void Report(const ReadCard& rc, const std::string& what) {
    reports.push_back("line " + std::to_string(rc.line) + " (card " + std::to_string(rc.index) + ", " +
                      rc.card.FormattedName() + "): " + what);
  }

  // The numbers of a card that no phone field can hold (as many as the
  // record has phone fields), each as the dated note that keeps it whole:
  // "Phone (work): +49 89 5550 1234".
  static std::vector<std::string> PhoneNotes(const Card& c) {
    std::vector<std::string> notes;
    const size_t fields = c.kind == Card::Kind::kOther ? 1 : 3;
    for (size_t i = 0; i < c.phones.size() && i < fields; ++i) {
      const Phone& p = c.phones[i];
      if (!p.typed.empty()) notes.push_back("Phone" + (p.kind.empty() ? std::string() : " (" + p.kind + ")") + ": " + p.typed);
    }
    return notes;
  }
  void ReportPhoneNotes(const ReadCard& rc) {
    for (const std::string& n : PhoneNotes(rc.card))
      Report(rc, "a phone left out of its field, too long for it, and kept whole in a note: \"" + n + "\"");
  }

  std::string Contact(const ReadCard& rc, int32_t today) {
    const Card& c = rc.card;
    files::CompanyFile& COM = files_.COM;
    const int64_t own = OwnNumber(c.uid, UidKind::kContact);
    bool exists = false;
    if (own != 0) {
      COM.NUMBER = static_cast<int32_t>(own);
      COM.Get(COM.NUMBERKEY);
      exists = Ok();
      if (!exists && COM.engine().ErrorCode() != record::kRecordNotFound) return Failed(COM);
    }
    // Only a card from elsewhere is matched by name: two contacts of one
    // name and company in our own export are two records.
    if (const auto same = names_.find(Stored(c)); own == 0 && same != names_.end()) {
      ++skipped;
      Report(rc, "skipped: a contact of that name and company is on file");
      // Its other contacts go to the contact it matched.
      if (!c.uid.empty()) {
        numbers_[c.uid] = same->second;
        matched_.insert(c.uid);
      }
      return {};
    }
    int32_t number = 0;
    if (exists) {
      number = static_cast<int32_t>(own);
      if (!dry_run_) {
        write_->Changing(COM);
        Fill(c);
        COM.Put();
        if (!Ok()) return Failed(COM);
        write_->Changed(COM);
      }
      ++updated;
    } else {
      if (dry_run_) {
        number = static_cast<int32_t>(own != 0 ? own : ++highest_);
      } else {
        // A card of this data set keeps its number (and so its UID) when
        // nothing holds it; any other is numbered as the contact list does.
        bool placed = false;
        if (own != 0 && (clean_ || files::RemoveContactDependents(files_, static_cast<int32_t>(own)))) {
          COM.Clear();
          Fill(c);
          COM.NUMBER = static_cast<int32_t>(own);
          COM.Add();
          placed = Ok();
          if (!placed && COM.engine().ErrorCode() != record::kDuplicateKey) return Failed(COM);
        }
        if (!placed) {
          COM.Clear();
          Fill(c);
          if (!files::AddContact(files_)) return Failed(COM);
        }
        write_->Added(COM);
        number = COM.NUMBER;
      }
      names_.emplace(Stored(c), number);
      ++added;
    }
    if (!c.uid.empty()) numbers_[c.uid] = number;
    ReportPhoneNotes(rc);
    if (dry_run_) return {};
    for (const std::string& cat : c.categories)
      if (std::string why = Description(cat); !why.empty()) return why;
    return Notes(c, number, 0, exists, today);
  }

  std::string Other(const ReadCard& rc, int32_t today) {
    const Card& c = rc.card;
    files::ContactFile& CON = files_.CON;
    int32_t company = 0;
    if (const auto it = numbers_.find(rc.related); it != numbers_.end()) company = it->second;
    else if (const int64_t n = OwnNumber(rc.related, UidKind::kContact); n != 0) {
      files_.COM.NUMBER = static_cast<int32_t>(n);
      files_.COM.Get(files_.COM.NUMBERKEY);
      if (Ok()) company = static_cast<int32_t>(n);
    }
    if (company == 0) {
      ++skipped;
      Report(rc, "skipped: its company's card is neither in the file nor on file");
      return {};
    }
    const int64_t own = OwnNumber(c.uid, UidKind::kOther);
    bool exists = false;
    if (own != 0) {
      CON.NUMBER = static_cast<int32_t>(own);
      CON.Get(CON.NUMBERKEY);
      exists = Ok();
      if (!exists && CON.engine().ErrorCode() != record::kRecordNotFound) return Failed(CON);
    }
    if (!exists && own == 0) {
      // A card from elsewhere: skipped when its contact has an other
      // contact of that name already.
      bool same = false;
      if (std::string why = HasOther(company, c, same); !why.empty()) return why;
      if (same) {
        ++skipped;
        Report(rc, "skipped: an other contact of that name is on file for its company's contact");
        return {};
      }
    }
    if (matched_.count(rc.related)) Report(rc, "added to the contact on file that its company's card matched");
    ReportPhoneNotes(rc);
    if (dry_run_) {
      ++(exists ? updated : added);
      return {};
    }
    const auto fill = [&] {
      for (const CardField& f : kCardFields)
        if (f.text != nullptr && f.other != nullptr) CON.*f.other = c.*f.text;
      CON.COMNUMBER = company;
      CON.PHONE = "";
      CON.EXT = "";
      if (!c.phones.empty() && c.phones[0].typed.empty()) {
        CON.PHONE = c.phones[0].number;
        CON.EXT = c.phones[0].ext;
      }
    };
    int32_t number = 0;
    if (exists) {
      write_->Changing(CON);
      fill();
      CON.Put();
      if (!Ok()) return Failed(CON);
      write_->Changed(CON);
      number = static_cast<int32_t>(own);
      ++updated;
    } else {
      bool placed = false;
      if (own != 0 && (clean_ || files::RemoveOtherContactNotes(files_.NTS, static_cast<int32_t>(own)))) {
        CON.Clear();
        fill();
        CON.NUMBER = static_cast<int32_t>(own);
        CON.Add();
        placed = Ok();
        if (!placed && CON.engine().ErrorCode() != record::kDuplicateKey) return Failed(CON);
      }
      if (!placed) {
        CON.Clear();
        fill();
        if (!files::AddOtherContact(files_)) return Failed(CON);
      }
      write_->Added(CON);
      number = CON.NUMBER;
      ++added;
    }
    return Notes(c, company, number, exists, today);
  }

  // Whether contact `company` has an other contact of the card's name.
  std::string HasOther(int32_t company, const Card& c, bool& same) {
    files::ContactFile& CON = files_.CON;
    const std::string want = Key3(Cut(c.last, CON.LASTNAME), Cut(c.first, CON.FIRSTNAME), "");
    for (record::Walk others{record::KeyRange(CON.COMKEY, company, company)}; others.Next();)
      if (Key3(Trim(CON.LASTNAME.str()), Trim(CON.FIRSTNAME.str()), "") == want) {
        same = true;
        return {};
      }
    if (!Ok()) return Failed(CON);
    return {};
  }

  // A value as its field keeps it: a name cut by --truncate is matched as
  // it is on file, so the same file imported again finds its contacts.
  static std::string Cut(const std::string& v, const record::StrField& f) {
    return Trim(brinmore::Fit(v, static_cast<size_t>(f.width())));
  }
  std::string Stored(const Card& c) const {
    const files::CompanyFile& COM = files_.COM;
    return Key3(Cut(c.last, COM.LASTNAME), Cut(c.first, COM.FIRSTNAME), Cut(c.company, COM.COMPANY));
  }

  void Fill(const Card& c) {
    files::CompanyFile& COM = files_.COM;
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

  std::string Description(const std::string& cat) {
    files::DescripFile& DSC = files_.DSC;
    const std::string key = brinmore::Upper(brinmore::Fit(cat, 30));
    if (descriptions_.count(key)) return {};
    descriptions_.insert(key);
    DSC.Clear();
    DSC.DESCRIPTION = cat;
    DSC.Get(DSC.DESCKEY);
    if (Ok()) return {};
    if (DSC.engine().ErrorCode() != record::kRecordNotFound) return Failed(DSC);
    DSC.Clear();
    DSC.DESCRIPTION = cat;
    DSC.Add();
    if (!Ok()) return Failed(DSC);
    write_->Added(DSC);
    return {};
  }

  // Adds the card's notes; on an update only those not on file already.
  std::string Notes(const Card& c, int32_t company, int32_t other, bool update, int32_t today) {
    files::NotesFile& NTS = files_.NTS;
    std::set<std::pair<int32_t, std::u32string>> present;
    if (update) {
      for (record::Walk notes{record::KeyRange(NTS.COMKEY, company, company)}; notes.Next();)
        if (NTS.CONNUMBER == other) present.insert({NTS.DATE, std::u32string(NTS.NOTE.view())});
      if (!Ok()) return Failed(NTS);
    }
    for (const Note& n : c.notes) {
      const std::u32string memo = MemoValue(MemoLines(n.text, static_cast<size_t>(NTS.NOTE.line_width())), NTS.NOTE);
      NTS.Clear();
      NTS.NOTE.set(memo);
      const int32_t date = n.date != 0 ? n.date : today;
      if (present.count({date, std::u32string(NTS.NOTE.view())})) continue;
      NTS.DATE = date;
      NTS.COMNUMBER = company;
      NTS.CONNUMBER = other;
      NTS.Add();
      if (!Ok()) return Failed(NTS);
      write_->Added(NTS);
    }
    // The phones kept whole, each once whatever day the card is imported
    // again.
    for (const std::string& text : PhoneNotes(c)) {
      const std::u32string memo = MemoValue(MemoLines(text, static_cast<size_t>(NTS.NOTE.line_width())), NTS.NOTE);
      NTS.Clear();
      NTS.NOTE.set(memo);
      const std::u32string stored(NTS.NOTE.view());
      if (std::any_of(present.begin(), present.end(), [&](const auto& n) { return n.second == stored; })) continue;
      NTS.DATE = today;
      NTS.COMNUMBER = company;
      NTS.CONNUMBER = other;
      NTS.Add();
      if (!Ok()) return Failed(NTS);
      write_->Added(NTS);
      present.insert({today, stored});
    }
    return {};
  }

  files::DataFiles& files_;
  bool dry_run_;
  std::optional<files::JoinedWrite> write_;
  std::string data_set_;
  std::map<std::string, int32_t> names_;  // name and company -> contact number
  std::set<std::string> matched_;         // UIDs of cards skipped for a contact on file
  std::set<std::string> descriptions_;
  std::map<std::string, int32_t> numbers_;  // UID of a card of this file -> its contact number
  int64_t highest_ = 0;
  bool clean_ = false;
};

// A message quoting the file's text, for the terminal: a control character
// from a hostile file (an escape sequence, say) is shown as '?', as the
// screens show it, never sent to the terminal.
std::string Shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += '?';
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += '?';  // U+0080..U+009F, the terminal's other controls
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

int Bad(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "brinmore: %s: %s\n", file.c_str(), Shown(message).c_str());
  return 2;
}

// What the cards hold that no field takes: card by card, and when there are
// many, the first of them and a count per kind of value.
void TellDropped(const std::string& file, const std::vector<ReadCard>& cards) {
  constexpr size_t kCardsShown = 20;
  size_t cards_with = 0;
  std::vector<std::pair<std::string, size_t>> counts;  // in the order first met
  for (const ReadCard& rc : cards) {
    if (rc.dropped.empty()) continue;
    std::string list;
    for (const std::string& d : rc.dropped) {
      list += (list.empty() ? "" : ", ") + d;
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == d; });
      if (it == counts.end()) counts.push_back({d, 1});
      else ++it->second;
    }
    if (++cards_with <= kCardsShown)
      std::fprintf(stderr, "brinmore: %s: line %d (card %d, %s): left out, no field holds it: %s\n", file.c_str(),
                   rc.line, rc.index, Shown(rc.card.FormattedName()).c_str(), Shown(list).c_str());
  }
  if (cards_with <= kCardsShown) return;
  std::string list;
  for (const auto& [what, n] : counts) list += (list.empty() ? "" : ", ") + what + " (" + std::to_string(n) + ")";
  const size_t more = cards_with - kCardsShown;
  std::fprintf(stderr, "brinmore: %s: and %zu more %s; left out in all, cards each: %s\n", file.c_str(), more,
               more == 1 ? "card" : "cards", Shown(list).c_str());
}

// Control characters a file brought in (an escape sequence, a bell, a
// bidirectional override) replaced by '?' in every value of its cards (a
// note keeps its tabs and line breaks), and told card by card.
void ReplaceControlsOfCards(const std::string& file, std::vector<ReadCard>& cards) {
  constexpr size_t kCardsShown = 20;
  size_t cards_with = 0, total = 0;
  for (ReadCard& rc : cards) {
    Card& c = rc.card;
    size_t n = 0;
    for (const CardField& f : kCardFields)
      if (f.kind == CardField::Kind::kText && f.text != nullptr) n += ReplaceControls(c.*f.text);
    for (Phone& p : c.phones) n += ReplaceControls(p.ext) + ReplaceControls(p.typed);
    for (std::string& d : c.categories) n += ReplaceControls(d);
    for (Note& note : c.notes) n += ReplaceControls(note.text, true);
    if (n == 0) continue;
    total += n;
    if (++cards_with <= kCardsShown)
      std::fprintf(stderr, "brinmore: %s: line %d (card %d, %s): %zu control character%s replaced by '?'\n", file.c_str(),
                   rc.line, rc.index, Shown(c.FormattedName()).c_str(), n, n == 1 ? "" : "s");
  }
  if (cards_with > kCardsShown)
    std::fprintf(stderr, "brinmore: %s: and %zu more cards; %zu control characters replaced in all\n", file.c_str(),
                 cards_with - kCardsShown, total);
}

// How cards were read where the file did not say: cards without VERSION
// (once for the file), text in a character set no property named.
void TellReadAs(const std::string& file, const std::vector<ReadCard>& cards) {
  const ReadCard* first = nullptr;
  size_t without = 0;
  for (const ReadCard& rc : cards) {
    if (rc.version_assumed && without++ == 0) first = &rc;
    for (const std::string& r : rc.read_as)
      std::fprintf(stderr, "brinmore: %s: line %d (card %d, %s): text without a character set read as %s\n",
                   file.c_str(), rc.line, rc.index, Shown(rc.card.FormattedName()).c_str(), Shown(r).c_str());
  }
  if (first != nullptr)
    std::fprintf(stderr, "brinmore: %s: %zu %s without VERSION, read as vCard 3.0 (the first at line %d)\n",
                 file.c_str(), without, without == 1 ? "card" : "cards", first->line);
}

int32_t Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return dates::FromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace

int RunImport(const record::Store& store, const std::string& file, bool truncate, bool dry_run) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return Bad(file, ec.message());
  if (size > kMaxFile) return Bad(file, "larger than 1 GiB");
  std::ifstream in(file, std::ios::binary);
  std::string text(size, '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(size))) return Bad(file, "cannot be read");

  std::vector<ReadCard> cards;
  std::vector<std::string> unknown;
  std::string error;
  if (!ReadContacts(file, text, cards, unknown, error)) return Bad(file, error);
  text.clear();
  text.shrink_to_fit();
  if (!unknown.empty()) {
    std::string list;
    for (const std::string& u : unknown) list += (list.empty() ? "" : ", ") + u;
    std::fprintf(stderr, "brinmore: %s: columns skipped: %s\n", file.c_str(), Shown(list).c_str());
  }
  TellDropped(file, cards);
  ReplaceControlsOfCards(file, cards);
  TellReadAs(file, cards);

  record::Engine engine(store);
  files::DataFiles files(engine);
  if (std::string why = OpenShared(files); !why.empty()) {
    std::fprintf(stderr, "brinmore: %s\n", why.c_str());
    return 1;
  }
  // Into an empty data set that has no identifier yet, a file exported from
  // one data set restores it: the data set takes that identifier, so the
  // cards keep their UIDs.
  if (!dry_run && files.COM.Records() == 0 && files.CON.Records() == 0 && engine.ErrorCode() == 0) {
    std::set<std::string> sources;
    for (const ReadCard& rc : cards) {
      OwnUid own;
      if (ParseOwnUid(rc.card.uid, own)) sources.insert(own.data_set);
      else sources.insert("");
    }
    if (sources.size() == 1 && !sources.begin()->empty()) files.COM.DataSetId(*sources.begin() + "000000000000");
  }

  Importer importer(files, dry_run);
  const std::vector<std::string> misfits = importer.Misfits(cards);
  for (const std::string& m : misfits) std::fprintf(stderr, "brinmore: %s: %s\n", file.c_str(), Shown(m).c_str());
  if (!misfits.empty() && !truncate) {
    std::fprintf(stderr, "brinmore: %s: nothing imported: %s (--truncate cuts them)\n", file.c_str(),
                 misfits.size() == 1 ? "1 value does not fit" : (std::to_string(misfits.size()) + " values do not fit").c_str());
    return 2;
  }
  if (std::string why = importer.Run(cards, Today()); !why.empty()) {
    std::fprintf(stderr, "brinmore: %s\n", why.c_str());
    return 1;
  }
  for (const std::string& r : importer.reports)
    std::fprintf(stderr, "brinmore: %s: %s\n", file.c_str(), Shown(r).c_str());
  std::printf("%d added, %d updated, %d skipped%s\n", importer.added, importer.updated, importer.skipped,
              dry_run ? " (dry run: nothing written)" : "");
  return 0;
}

}  // namespace brinmore::exchange
