// brinmore --import: cards and rows into contacts and other contacts.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <unordered_map>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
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

// The most memory each data file's pass may take for its pages during an
// import: eight files are written at once, and the import stays within
// 200 MB whatever the size of its file.
constexpr int kImportPassCacheKiB = 8 * 1024;

// Our own UID: the data set's first 20 hex digits, the kind and the number.
struct OwnUid {
  std::string data_set;  // 20 hex digits
  int kind = 0;
  int64_t number = 0;
};

// The length is 9 characters of prefix and 36 of UUID. Without dashes, digits 0-19 are the data
// set, 20-21 the kind and 22-31 the number: an ending of 010000000007 is kind 1, number 7.
// Upper-case digits are not accepted. A false return may leave `out` partly filled.
bool ParseOwnUid(std::string_view uid, OwnUid& out) {
  if (!uid.starts_with("urn:uuid:") || uid.size() != 45) return false;
  std::string hex;
  for (char c : uid.substr(9))
    if (c != '-') hex += c;
  if (hex.size() != 32 || hex.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
  out.data_set = hex.substr(0, 20);
  // The digits were checked above, so the conversions cannot throw; ten hex digits fit easily in
  // 64 bits, and the range test comes before anyone narrows the number to 32.
  out.kind = std::stoi(hex.substr(20, 2), nullptr, 16);
  out.number = std::stoll(hex.substr(22), nullptr, 16);
  return out.kind >= 1 && out.kind <= 6 && out.number > 0 && out.number <= INT32_MAX;
}

// Widths are counted in code points, not bytes: "é" is two bytes in UTF-8 but counts as one.
size_t Chars(const std::string& s) { return brinmore::FromUtf8(s).size(); }

// A note's text as memo lines of `width`, words kept whole where they fit.
std::vector<std::u32string> MemoLines(const std::string& note, size_t width) {
  std::vector<std::u32string> lines;
  std::u32string all = brinmore::FromUtf8(note);
  size_t at = 0;
  // The comparison includes the end, so an empty note or a closing line break yields one last
  // empty line, which is dropped again after the loop. Empty lines between paragraphs stay.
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
      // A word longer than the line is cut at the width, and a lone space at the start is no place
      // to break, as it would give an empty line. With width 10, "call back tomorrow" breaks at
      // the space at index 9 into "call back" and "tomorrow".
      if (cut == std::u32string::npos || cut == 0) cut = width;
      lines.push_back(para.substr(0, cut));
      para = para.substr(cut == width ? cut : cut + 1);
    } while (!para.empty());
    at = end + 1;
  }
  while (!lines.empty() && lines.back().find_first_not_of(U' ') == std::u32string::npos) lines.pop_back();
  return lines;
}

// Lays the lines out in fixed slots: each is cut or padded to the line width, so line i starts at
// i times that width. Lines beyond what the memo holds are dropped; Misfits has reported them
// before.
std::u32string MemoValue(const std::vector<std::u32string>& lines, const record::MemoField& memo) {
  std::u32string out;
  for (size_t i = 0; i < lines.size() && i < static_cast<size_t>(memo.lines()); ++i) {
    std::u32string l = lines[i].substr(0, static_cast<size_t>(memo.line_width()));
    l.resize(static_cast<size_t>(memo.line_width()), U' ');
    out += l;
  }
  return out;
}

// The separator keeps the parts from running together: without it "Ann" + "Alee" and "AnnA" +
// "lee" would give the same key. Upper case makes the match ignore case.
std::string Key3(const std::string& last, const std::string& first, const std::string& company) {
  return brinmore::Upper(last) + "\x1f" + brinmore::Upper(first) + "\x1f" + brinmore::Upper(company);
}

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A message quoting the file's text, for the terminal: a control character
// from a hostile file (an escape sequence, say) is shown as '?', as the
// screens show it, never sent to the terminal.
std::string Shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Line breaks and tabs are covered too, so a message stays on one line. Other bytes pass
    // unchanged: "é" is C3 A9 and fits neither test.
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

// Lines told at the end, as many as there are: the first megabyte kept in
// memory, the rest in a temporary file.
class Spool {
 public:
  Spool() = default;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool() {
    if (file_ != nullptr) std::fclose(file_);
  }
  void Add(std::string line) {
    ++count_;
    if (file_ == nullptr && kept_ + line.size() <= (size_t{1} << 20)) {
      kept_ += line.size();
      lines_.push_back(std::move(line));
      return;
    }
    if (file_ == nullptr) file_ = std::tmpfile();
    if (file_ == nullptr) {
      lines_.push_back(std::move(line));  // no temporary file: kept all the same
      return;
    }
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
  }
  size_t size() const { return count_; }
  // Every line, in the order added, to `out`.
  void Tell(std::FILE* out) const {
    for (const std::string& l : lines_) std::fprintf(out, "%s\n", l.c_str());
    if (file_ == nullptr) return;
    std::fflush(file_);
    std::rewind(file_);
    char block[1 << 16];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file_)) > 0;) std::fwrite(block, 1, n, out);
  }

 private:
  std::vector<std::string> lines_;
  size_t kept_ = 0, count_ = 0;
  std::FILE* file_ = nullptr;
};

// The contacts by name and company, for cards from elsewhere: a hash of the
// three beside the contact's number, 8 bytes a contact; a hit is checked
// against the record itself, so two names of one hash are never mistaken
// for each other.
class NameIndex {
 public:
  static uint32_t Hash(const std::string& key) {
    const uint64_t h = std::hash<std::string>{}(key);
    return static_cast<uint32_t>(h ^ (h >> 32));
  }
  void Add(uint32_t hash, int32_t number) {
    recent_.emplace(hash, number);
    if (recent_.size() >= std::max<size_t>(65536, sorted_.size() / 8)) Merge();
  }
  // The numbers filed under `hash`, lowest first.
  std::vector<int32_t> Numbers(uint32_t hash) const {
    std::vector<int32_t> out;
    const uint64_t low = uint64_t{hash} << 32;
    for (auto it = std::lower_bound(sorted_.begin(), sorted_.end(), low);
         it != sorted_.end() && (*it >> 32) == hash; ++it)
      out.push_back(static_cast<int32_t>(static_cast<uint32_t>(*it)));
    for (auto [it, end] = recent_.equal_range(hash); it != end; ++it) out.push_back(it->second);
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  void Merge() {
    const size_t had = sorted_.size();
    for (const auto& [hash, number] : recent_) sorted_.push_back(uint64_t{hash} << 32 | static_cast<uint32_t>(number));
    recent_.clear();
    std::sort(sorted_.begin() + static_cast<long>(had), sorted_.end());
    std::inplace_merge(sorted_.begin(), sorted_.begin() + static_cast<long>(had), sorted_.end());
  }
  std::vector<uint64_t> sorted_;  // hash << 32 | number
  std::unordered_multimap<uint32_t, int32_t> recent_;
};

// A card's UID by two 64-bit hashes, for the contact numbers the cards of
// the file took: 128 bits, so that no two UIDs of any file meet.
struct UidHash {
  uint64_t a = 0, b = 0;
  explicit UidHash(std::string_view uid) {
    a = std::hash<std::string_view>{}(uid);
    b = 14695981039346656037ULL;
    for (char c : uid) {
      b ^= static_cast<unsigned char>(c);
      b *= 1099511628211ULL;
    }
  }
  bool operator==(const UidHash&) const = default;
};
struct UidHasher {
  size_t operator()(const UidHash& h) const { return static_cast<size_t>(h.a); }
};

class Importer {
 public:
  Importer(files::DataFiles& files, bool dry_run, std::string file)
      : files_(files), dry_run_(dry_run), file_(std::move(file)) {}

  // Every value of a card against its field; what does not fit is added to
  // `out`.
  void Misfits(const ReadCard& rc, std::vector<std::string>& out) {
    {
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
  }

  // Every card of the file, read afresh from its start for each call; each
  // returns an empty string or why the import stops, and so does the whole.
  using EachCard = std::function<std::string(const std::function<std::string(const ReadCard&)>&)>;

  // Returns an empty string or the engine's failure. `total`: the cards of
  // the file, for the progress.
  std::string Run(const EachCard& each_card, size_t total, int32_t today) {
    files::CompanyFile& COM = files_.COM;
    // The contacts on file by name and company, for cards from elsewhere.
    COM.Set(COM.NUMBERKEY);
    for (COM.Next(); Ok(); COM.Next()) {
      names_.Add(NameIndex::Hash(Key3(Trim(COM.LASTNAME.str()), Trim(COM.FIRSTNAME.str()), Trim(COM.COMPANY.str()))),
                 COM.NUMBER);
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
    // wherever the file has it. An other contact whose company's card came
    // before it (as in our own exports) is taken right away; from the first
    // one whose company's card has not come yet, the other contacts are
    // taken in a second reading of the file, in the file's order.
    auto last_progress = std::chrono::steady_clock::now();
    size_t done = 0;
    int deferred = 0;  // the index of the first other contact left for the second reading
    const auto progress = [&] {
      const auto now = std::chrono::steady_clock::now();
      if (now - last_progress >= std::chrono::seconds(1)) {
        std::fprintf(stderr, "brinmore: %zu of %s\n", done, Counted(static_cast<long long>(total), "card", "cards").c_str());
        last_progress = now;
      }
      ++done;
    };
    std::string why = each_card([&](const ReadCard& rc) -> std::string {
      if (rc.card.kind != Card::Kind::kOther) {
        progress();
        return Contact(rc, today);
      }
      if (deferred == 0 && CompanyRead(rc)) {
        progress();
        return Other(rc, today);
      }
      if (deferred == 0) deferred = rc.index;
      return {};
    });
    if (why.empty() && deferred != 0)
      why = each_card([&](const ReadCard& rc) -> std::string {
        if (rc.card.kind != Card::Kind::kOther || rc.index < deferred) return {};
        progress();
        return Other(rc, today);
      });
    if (!why.empty()) return why;
    if (!dry_run_ && !write_->Commit()) return Failed(COM);
    return {};
  }

  int added = 0, updated = 0, skipped = 0;
  Spool reports;

 private:
  // The files share one engine, so this is the outcome of the latest operation on whichever file
  // it was. Ask before starting another one.
  bool Ok() const { return files_.COM.engine().ErrorCode() == record::kOk; }
  bool End() const { return files_.COM.engine().ErrorCode() == record::kRecordNotAvailable; }
  std::string Failed(const record::File& f) const { return f.name() + ": " + f.engine().Error(); }

  // The number an own UID of this data set names, else 0.
  int64_t OwnNumber(const std::string& uid, UidKind kind) const {
    // Only 20 digits of the identifier fit in a UID, so only those are compared. A UID of another
    // kind gives 0 too: an appointment's number must not be taken for a contact's.
    OwnUid own;
    if (!ParseOwnUid(uid, own) || own.kind != static_cast<int>(kind) || own.data_set != data_set_.substr(0, 20)) return 0;
    return own.number;
  }

  void Report(const ReadCard& rc, const std::string& what) {
    reports.Add("brinmore: " + file_ + ": " +
                Shown("line " + std::to_string(rc.line) + " (card " + std::to_string(rc.index) + ", " +
                      rc.card.FormattedName() + "): " + what));
  }

  // The contact a card from elsewhere matches by name and company, else 0.
  int32_t SameName(const Card& c) {
    const std::string want = Stored(c);
    if (dry_run_)
      if (const auto it = dry_names_.find(want); it != dry_names_.end()) return it->second;
    files::CompanyFile& COM = files_.COM;
    for (const int32_t n : names_.Numbers(NameIndex::Hash(want))) {
      COM.NUMBER = n;
      COM.Get(COM.NUMBERKEY);
      if (!Ok()) continue;  // removed since, or not yet written in a dry run
      if (Key3(Trim(COM.LASTNAME.str()), Trim(COM.FIRSTNAME.str()), Trim(COM.COMPANY.str())) == want) return n;
    }
    files_.COM.engine().ClearError();
    return 0;
  }
  void AddName(const Card& c, int32_t number) {
    if (dry_run_) dry_names_.emplace(Stored(c), number);
    else names_.Add(NameIndex::Hash(Stored(c)), number);
  }

  // The contact number a card's UID took. A card of this data set that kept
  // its number needs no entry: its UID names it.
  void Remember(const std::string& uid, int32_t number, bool matched) {
    if (!dry_run_ && !matched && OwnNumber(uid, UidKind::kContact) == number) {
      if (static_cast<size_t>(number) >= own_read_.size()) own_read_.resize(static_cast<size_t>(number) * 2 + 1024);
      own_read_[static_cast<size_t>(number)] = true;
      return;
    }
    numbers_[UidHash(uid)] = {number, matched};
  }
  // Whether this file's card of contact `number` (by its own UID) was read.
  bool OwnRead(int64_t number) const {
    return number > 0 && static_cast<size_t>(number) < own_read_.size() && own_read_[static_cast<size_t>(number)];
  }
  // Whether the card of the company an other contact names came before it.
  bool CompanyRead(const ReadCard& rc) const {
    return numbers_.count(UidHash(rc.related)) != 0 || OwnRead(OwnNumber(rc.related, UidKind::kContact));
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
    if (const int32_t same = own == 0 ? SameName(c) : 0; same != 0) {
      ++skipped;
      Report(rc, "skipped: a contact of that name and company is on file");
      // Its other contacts go to the contact it matched.
      if (!c.uid.empty()) Remember(c.uid, same, true);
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
          if (placed && !files::KeepNumberGiven(COM, static_cast<int32_t>(own))) return Failed(COM);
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
      AddName(c, number);
      ++added;
    }
    if (!c.uid.empty()) Remember(c.uid, number, false);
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
    bool matched = false;
    if (const auto it = numbers_.find(UidHash(rc.related)); it != numbers_.end()) {
      company = it->second.number;
      matched = it->second.matched;
    } else if (const int64_t n = OwnNumber(rc.related, UidKind::kContact); OwnRead(n)) {
      company = static_cast<int32_t>(n);  // filed by this import under its number
    } else if (n != 0) {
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
    if (matched) Report(rc, "added to the contact on file that its company's card matched");
    ReportPhoneNotes(rc);
    if (dry_run_) {
      ++(exists ? updated : added);
      return {};
    }
    const auto fill = [&] {
      FillOther(CON, c);
      CON.COMNUMBER = company;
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
        if (placed && !files::KeepNumberGiven(CON, static_cast<int32_t>(own))) return Failed(CON);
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

  void Fill(const Card& c) { FillContact(files_.COM, c); }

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
  std::string file_;
  std::optional<files::JoinedWrite> write_;
  std::string data_set_;
  NameIndex names_;  // name and company -> contact number, on file and added
  std::unordered_map<std::string, int32_t> dry_names_;  // added by a dry run, which files none of them
  std::set<std::string> descriptions_;
  struct Taken {
    int32_t number = 0;
    bool matched = false;  // skipped for a contact on file of its name
  };
  std::unordered_map<UidHash, Taken, UidHasher> numbers_;  // UID of a card of this file -> its contact number
  std::vector<bool> own_read_;  // by contact number: its card of this data set read, filed under it
  int64_t highest_ = 0;
  bool clean_ = false;
};

// For faults in the input file, which exit with 2; failures of the data set exit with 1.
int Bad(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "brinmore: %s: %s\n", file.c_str(), Shown(message).c_str());
  return 2;
}

constexpr size_t kCardsShown = 20;

// What the first pass over the file tells before anything is written: what
// the cards hold that no field takes, the control characters replaced, how
// cards were read where the file did not say, the values that do not fit,
// and the data set the cards come from. Each told card by card for the first
// cards and then counted, or, where every card is told, spooled.
struct Survey {
  size_t cards = 0;
  std::vector<std::string> unknown;

  size_t dropped_cards = 0;
  std::vector<std::string> dropped_shown;
  std::vector<std::pair<std::string, size_t>> dropped_counts;  // in the order first met
  std::unordered_map<std::string, size_t> dropped_at;          // into dropped_counts

  size_t control_cards = 0, control_total = 0;
  std::vector<std::string> control_shown;

  Spool read_as;
  size_t without_version = 0;
  int first_without = 0;

  Spool misfits;

  std::string source;  // the data set of every card's own UID, if one
  bool one_source = true;

  void Card(const std::string& file, ReadCard& rc, size_t controls, const std::vector<std::string>& misfit) {
    ++cards;
    if (!rc.dropped.empty()) {
      std::string list;
      for (const std::string& d : rc.dropped) {
        list += (list.empty() ? "" : ", ") + d;
        // The kinds are few; values told as left out (an address as one
        // text) are counted apart once there are many.
        const auto [it, fresh] = dropped_at.try_emplace(dropped_at.size() < 1000 ? d : "other values", dropped_counts.size());
        if (fresh) dropped_counts.push_back({it->first, 0});
        ++dropped_counts[it->second].second;
      }
      if (++dropped_cards <= kCardsShown)
        dropped_shown.push_back("brinmore: " + file + ": line " + std::to_string(rc.line) + " (card " +
                                std::to_string(rc.index) + ", " + Shown(rc.card.FormattedName()) +
                                "): left out, no field holds it: " + Shown(list));
    }
    if (controls > 0) {
      control_total += controls;
      if (++control_cards <= kCardsShown)
        control_shown.push_back("brinmore: " + file + ": line " + std::to_string(rc.line) + " (card " +
                                std::to_string(rc.index) + ", " + Shown(rc.card.FormattedName()) + "): " +
                                std::to_string(controls) + " control character" + (controls == 1 ? "" : "s") +
                                " replaced by '?'");
    }
    if (rc.version_assumed && without_version++ == 0) first_without = rc.line;
    for (const std::string& r : rc.read_as)
      read_as.Add("brinmore: " + file + ": line " + std::to_string(rc.line) + " (card " + std::to_string(rc.index) +
                  ", " + Shown(rc.card.FormattedName()) + "): text without a character set read as " + Shown(r));
    for (const std::string& m : misfit) misfits.Add("brinmore: " + file + ": " + Shown(m));
    OwnUid own;
    const std::string from = ParseOwnUid(rc.card.uid, own) ? own.data_set : "";
    if (cards == 1) source = from;
    else if (from != source) one_source = false;
  }

  // What comes before the data set is opened, in the order a reader wants it.
  void Tell(const std::string& file) const {
    if (!unknown.empty()) {
      std::string list;
      for (const std::string& u : unknown) list += (list.empty() ? "" : ", ") + u;
      std::fprintf(stderr, "brinmore: %s: columns skipped: %s\n", file.c_str(), Shown(list).c_str());
    }
    for (const std::string& l : dropped_shown) std::fprintf(stderr, "%s\n", l.c_str());
    if (dropped_cards > kCardsShown) {
      std::string list;
      for (const auto& [what, n] : dropped_counts) list += (list.empty() ? "" : ", ") + what + " (" + std::to_string(n) + ")";
      const size_t more = dropped_cards - kCardsShown;
      std::fprintf(stderr, "brinmore: %s: and %zu more %s; left out in all, cards each: %s\n", file.c_str(), more,
                   more == 1 ? "card" : "cards", Shown(list).c_str());
    }
    for (const std::string& l : control_shown) std::fprintf(stderr, "%s\n", l.c_str());
    if (control_cards > kCardsShown)
      std::fprintf(stderr, "brinmore: %s: and %zu more cards; %zu control characters replaced in all\n", file.c_str(),
                   control_cards - kCardsShown, control_total);
    read_as.Tell(stderr);
    if (without_version > 0)
      std::fprintf(stderr, "brinmore: %s: %zu %s without VERSION, read as vCard 3.0 (the first at line %d)\n",
                   file.c_str(), without_version, without_version == 1 ? "card" : "cards", first_without);
  }
};

// Control characters a file brought in (an escape sequence, a bell, a
// bidirectional override) replaced by '?' in every value of a card (a note
// keeps its tabs and line breaks); returns how many.
size_t ReplaceControlsOfCard(ReadCard& rc) {
  Card& c = rc.card;
  size_t n = 0;
  for (const CardField& f : kCardFields)
    if (f.kind == CardField::Kind::kText && f.text != nullptr) n += ReplaceControls(c.*f.text);
  for (Phone& p : c.phones) n += ReplaceControls(p.ext) + ReplaceControls(p.typed);
  for (std::string& d : c.categories) n += ReplaceControls(d);
  for (Note& note : c.notes) n += ReplaceControls(note.text, true);
  return n;
}

// The file to import, read from its start by each pass: the same file each
// time, unchanged since the first.
class ImportFile {
 public:
  explicit ImportFile(std::string name) : name_(std::move(name)) {}

  // Calls each(card) for every card in the file's order, its control
  // characters replaced (their count in `controls`). Returns an empty string,
  // what each returned, or why the file could not be read as the first pass
  // read it; `bad` is set when that is the file's content.
  std::string Each(const std::function<std::string(ReadCard&, size_t controls)>& each, bool& bad) {
    bad = true;
    std::FILE* f = std::fopen(name_.c_str(), "rb");
    if (f == nullptr) return std::strerror(errno);
    struct Closer {
      std::FILE* f;
      ~Closer() { std::fclose(f); }
    } closer{f};
    struct stat st{};
    if (fstat(fileno(f), &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    const auto same = [&](const struct stat& a) {
      return a.st_dev == st.st_dev && a.st_ino == st.st_ino && a.st_size == st.st_size &&
             a.st_mtim.tv_sec == st.st_mtim.tv_sec && a.st_mtim.tv_nsec == st.st_mtim.tv_nsec;
    };
    if (passes_++ == 0) first_ = st;
    else if (!same(first_)) return "the file changed while it was imported";
    std::setvbuf(f, nullptr, _IONBF, 0);  // TextSource reads whole blocks
    TextSource source(f);
    ContactReader reader(name_, source);
    ReadCard rc;
    std::string error;
    while (reader.Next(rc, error)) {
      if (passes_ == 1) unknown_ = reader.unknown();
      const size_t controls = ReplaceControlsOfCard(rc);
      if (std::string why = each(rc, controls); !why.empty()) {
        bad = false;
        return why;
      }
    }
    if (!error.empty()) return error;
    struct stat after{};
    if (fstat(fileno(f), &after) != 0 || !same(after)) return "the file changed while it was imported";
    if (passes_ == 1) unknown_ = reader.unknown();
    bad = false;
    return {};
  }
  const std::vector<std::string>& unknown() const { return unknown_; }

 private:
  std::string name_;
  int passes_ = 0;
  struct stat first_{};
  std::vector<std::string> unknown_;
};

// The local date, not UTC: near midnight the two differ. tm counts years from 1900 and months from
// 0, hence the additions.
int32_t Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return dates::FromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace

int RunImport(const record::Store& store, const std::string& file, bool truncate, bool dry_run) {
  std::error_code ec;
  static_cast<void>(std::filesystem::file_size(file, ec));
  if (ec) return Bad(file, ec.message());

  record::Engine engine(store);
  engine.SetPassCacheKiB(kImportPassCacheKiB);
  files::DataFiles files(engine);
  Importer importer(files, dry_run, file);

  // The first pass reads the whole file, checks it and tells what it will
  // leave out, before anything is opened or written.
  ImportFile input(file);
  Survey survey;
  bool bad = false;
  std::vector<std::string> misfit;
  std::string why = input.Each(
      [&](ReadCard& rc, size_t controls) {
        misfit.clear();
        importer.Misfits(rc, misfit);
        survey.Card(file, rc, controls, misfit);
        return std::string();
      },
      bad);
  if (!why.empty()) return Bad(file, why);
  survey.unknown = input.unknown();
  survey.Tell(file);

  if (std::string why = OpenShared(files); !why.empty()) {
    std::fprintf(stderr, "brinmore: %s\n", why.c_str());
    return 1;
  }
  // Into an empty data set that has no identifier yet, a file exported from
  // one data set restores it: the data set takes that identifier, so the
  // cards keep their UIDs.
  if (!dry_run && files.COM.Records() == 0 && files.CON.Records() == 0 && engine.ErrorCode() == 0 &&
      survey.cards > 0 && survey.one_source && !survey.source.empty())
    files.COM.DataSetId(survey.source + "000000000000");

  survey.misfits.Tell(stderr);
  if (survey.misfits.size() > 0 && !truncate) {
    const size_t n = survey.misfits.size();
    std::fprintf(stderr, "brinmore: %s: nothing imported: %s (--truncate cuts them)\n", file.c_str(),
                 n == 1 ? "1 value does not fit" : (std::to_string(n) + " values do not fit").c_str());
    return 2;
  }
  const Importer::EachCard each_card = [&](const std::function<std::string(const ReadCard&)>& each) {
    bool bad = false;
    std::string why = input.Each([&](ReadCard& rc, size_t) { return each(rc); }, bad);
    if (!why.empty() && bad) why = file + ": " + why;
    return why;
  };
  if (std::string why = importer.Run(each_card, survey.cards, Today()); !why.empty()) {
    std::fprintf(stderr, "brinmore: %s\n", why.c_str());
    return 1;
  }
  importer.reports.Tell(stderr);
  std::printf("%d added, %d updated, %d skipped%s\n", importer.added, importer.updated, importer.skipped,
              dry_run ? " (dry run: nothing written)" : "");
  return 0;
}

std::u32string NoteMemo(const std::string& text, const record::MemoField& memo) {
  return MemoValue(MemoLines(text, static_cast<size_t>(memo.line_width())), memo);
}

}  // namespace brinmore::exchange
