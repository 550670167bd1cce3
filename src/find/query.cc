#include "find/query.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "exchange/cards.h"
#include "files/files.h"
#include "find/find.h"
#include "text/words.h"
#include "text/text.h"

namespace brinmore::find {
namespace {

// A field's text for one column: blanks around it gone, tabs and line
// breaks (which would end the column or the line) made blanks.
std::string Column(std::u32string_view text) {
  std::u32string out(text);
  for (char32_t& c : out)
    if (c < 0x20 || c == 0x7f) c = U' ';
  return Trim(ToUtf8(out));
}

std::u32string Joined(std::u32string_view first, std::u32string_view last) {
  std::u32string a = TrimRight(first), b = TrimRight(last);
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + U" " + b;
}

// The words of text as WordsOf gives them. Text of ASCII alone is split
// and folded here (runs of letters and digits, lower case: what the full
// folding gives for ASCII), the common case, without its cost.
void WordsInto(std::u32string_view text, std::vector<Word>& words) {
  bool ascii = true;
  for (char32_t c : text)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (!ascii) {
    words = WordsOf(text);
    return;
  }
  words.clear();
  auto alnum = [](char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); };
  for (std::size_t i = 0; i < text.size();) {
    if (!alnum(text[i])) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    Word w;
    w.begin = begin;
    while (i < text.size() && alnum(text[i])) {
      const char32_t c = text[i++];
      w.folded.push_back(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c);
    }
    w.end = i;
    words.push_back(std::move(w));
  }
}

bool Read(record::File& f, std::string& error) {
  f.Next();
  const int code = f.engine().ErrorCode();
  if (code == record::kRecordNotAvailable) return false;
  if (code != record::kOk) {
    error = f.name() + ": " + f.engine().Error();
    return false;
  }
  return true;
}


// The answer's lines, read through the search index: the candidates of
// each term, then the records, each judged as the scan judges it. False
// where a file keeps no index (the caller reads every record instead).
//
// A contact's line needs every term in its name, company or address, all
// in its own index entry. An other contact's may find a term in its
// company's name instead: those of a company some term gives are read with
// the company, unless no other contact at all holds the terms it lacks, and
// those whose own entry holds every term are read too.
class ByIndex {
 public:
  ByIndex(files::DataFiles& files, const Query& query, std::string& error)
      : COM(files.COM), CON(files.CON), query_(query), error_(error) {}

  bool Run() {
    for (const auto& term : query_.terms) {
      com_.push_back({});
      con_.push_back({});
      if (!Candidates(COM, term, com_.back()) || !Candidates(CON, term, con_.back())) return false;
    }
    std::set<int64_t> companies;  // of any term's candidates
    for (const auto& c : com_) companies.insert(c.begin(), c.end());
    for (int64_t company : companies) {
      bool in_all = true;
      std::vector<size_t> missing;
      for (size_t t = 0; t < com_.size(); ++t)
        if (!com_[t].count(company)) in_all = false, missing.push_back(t);
      // Its other contacts could hold what it lacks, each of them.
      bool others = true;
      if (!missing.empty()) {
        others = false;
        for (int64_t c : con_[missing[0]]) {
          bool all = true;
          for (size_t t : missing) all = all && con_[t].count(c);
          if (all) {
            others = true;
            break;
          }
        }
      }
      if (!in_all && !others) continue;
      if (!Read(COM, company)) {
        if (!error_.empty()) return true;
        continue;
      }
      const int32_t number = COM.NUMBER;
      if (in_all && !COM.EMAIL.blank())
        Consider(number, 0, COM.EMAIL.view(), Joined(COM.FIRSTNAME.view(), COM.LASTNAME.view()), COM.COMPANY.view());
      if (others) OthersOf(number, COM.COMPANY.view());
      if (!error_.empty()) return true;
      done_.insert(number);
    }
    // Every term in an other contact's own entry, its company given by none.
    std::set<int64_t> own = con_.empty() ? std::set<int64_t>{} : con_[0];
    for (size_t t = 1; t < con_.size(); ++t)
      std::erase_if(own, [&](int64_t c) { return !con_[t].count(c); });
    std::set<int32_t> companies_of_own;
    for (int64_t c : own) {
      if (!Read(CON, c)) {
        if (!error_.empty()) return true;
        continue;
      }
      if (!done_.count(CON.COMNUMBER)) companies_of_own.insert(CON.COMNUMBER);
    }
    for (int32_t number : companies_of_own) {
      COM.Clear();
      COM.NUMBER = number;
      COM.Get(COM.NUMBERKEY);
      if (COM.engine().ErrorCode() != record::kOk) {  // none: the scan shows its others nowhere either
        Missing();
        if (!error_.empty()) return true;
        continue;
      }
      OthersOf(number, COM.COMPANY.view());
      if (!error_.empty()) return true;
    }
    return true;
  }

  // The lines in the scan's order: by contact number, the contact first,
  // then its other contacts in the order of their key.
  std::map<std::tuple<int32_t, int, int64_t>, std::string> lines;

 private:
  static bool Candidates(record::File& f, const std::vector<std::u32string>& term, std::set<int64_t>& out) {
    std::vector<int64_t> found;
    if (!f.SearchIndex({term}, kEvery, found)) return false;
    out.insert(found.begin(), found.end());
    return true;
  }

  // Record `n` into the buffer; false when it is gone (deleted since) or
  // the read failed (error_ set).
  bool Read(record::File& f, int64_t n) {
    f.Get(n);
    return f.engine().ErrorCode() == record::kOk || Missing();
  }
  bool Missing() {
    record::Engine& engine = COM.engine();
    if (engine.ErrorCode() == record::kRecordNotFound) {
      engine.ClearError();
      return false;
    }
    error_ = "search index: " + engine.Error();
    return false;
  }

  void OthersOf(int32_t number, std::u32string_view company) {
    const std::u32string kept(company);
    CON.Clear();
    CON.COMNUMBER = number;
    for (record::Walk w{record::KeyRange(CON.COMKEY)}; w.Next();)
      if (!CON.EMAIL.blank())
        Consider(number, 1, CON.EMAIL.view(), Joined(CON.FIRSTNAME.view(), CON.LASTNAME.view()), kept, ++seq_);
    if (COM.engine().ErrorCode() != record::kOk) error_ = "CONTACT: " + COM.engine().Error();
  }

  void Consider(int32_t number, int kind, std::u32string_view address, const std::u32string& name,
                std::u32string_view company, int64_t seq = 0) {
    words_of_ = name;
    words_of_ += U'\n';
    words_of_ += company;
    words_of_ += U'\n';
    words_of_ += address;
    WordsInto(words_of_, words_);
    if (!MatchAll(query_, words_)) return;
    lines[{number, kind, seq}] = Column(address) + "\t" + Column(name) + "\t" + Column(company) + "\n";
  }

  static constexpr size_t kEvery = size_t{1} << 40;
  files::CompanyFile& COM;
  files::ContactFile& CON;
  const Query& query_;
  std::string& error_;
  std::vector<std::set<int64_t>> com_, con_;  // each term's candidates
  std::set<int32_t> done_;                    // contacts whose others were read
  int64_t seq_ = 0;                           // other contacts in the order read
  std::u32string words_of_;
  std::vector<Word> words_;
};

}  // namespace

int RunQuery(const record::Store& store, std::string_view text, std::FILE* out) {
  const Query query = ParseQuery(FromUtf8(text));
  record::Engine engine(store);
  files::DataFiles files(engine);
  if (std::string why = exchange::OpenShared(files); !why.empty()) {
    std::fprintf(stderr, "brinmore: %s\n", why.c_str());
    return 2;
  }
  files::CompanyFile& COM = files.COM;
  files::ContactFile& CON = files.CON;
  struct SteadyRead {
    explicit SteadyRead(record::File& f) : file(f) { file.BeginSteadyRead(); }
    ~SteadyRead() { file.EndSteadyRead(); }
    record::File& file;
  } steady_com(COM), steady_con(CON);
  std::string error;
  std::string lines;
  long found = 0;
  ByIndex by_index(files, query, error);
  if (!query.empty() && by_index.Run()) {
    for (const auto& [at, line] : by_index.lines) lines += line;
    found = static_cast<long>(by_index.lines.size());
  } else if (error.empty()) {
    engine.ClearError();
    // Both files read once, side by side in contact-number order: an other
    // contact's company is its contact's.
    COM.Cache(COM.NUMBERKEY);
    CON.Cache(CON.COMKEY);
    COM.Set(COM.NUMBERKEY);
    CON.Set(CON.COMKEY);
    std::u32string words_of;
    std::vector<Word> words;
    auto consider = [&](std::u32string_view address, const std::u32string& name, std::u32string_view company) {
      words_of = name;
      words_of += U'\n';
      words_of += company;
      words_of += U'\n';
      words_of += address;
      WordsInto(words_of, words);
      if (!MatchAll(query, words)) return;
      lines += Column(address) + "\t" + Column(name) + "\t" + Column(company) + "\n";
      ++found;
    };
    bool con_ready = Read(CON, error);
    while (error.empty() && Read(COM, error)) {
      const int32_t number = COM.NUMBER;
      const std::u32string_view company = COM.COMPANY.view();
      if (!COM.EMAIL.blank()) consider(COM.EMAIL.view(), Joined(COM.FIRSTNAME.view(), COM.LASTNAME.view()), company);
      while (con_ready && CON.COMNUMBER < number) con_ready = Read(CON, error);
      while (con_ready && CON.COMNUMBER == number) {
        if (!CON.EMAIL.blank()) consider(CON.EMAIL.view(), Joined(CON.FIRSTNAME.view(), CON.LASTNAME.view()), company);
        con_ready = Read(CON, error);
      }
    }
  }
  if (!error.empty()) {
    std::fprintf(stderr, "brinmore: %s\n", error.c_str());
    return 2;
  }
  const std::string shown = Column(FromUtf8(text));
  if (found == 0) {
    std::fprintf(out, "brinmore: no address for \"%s\"\n", shown.c_str());
    return std::fflush(out) == 0 ? 1 : 2;
  }
  std::fprintf(out, "brinmore: %ld address%s for \"%s\"\n", found, found == 1 ? "" : "es", shown.c_str());
  if (std::fwrite(lines.data(), 1, lines.size(), out) != lines.size() || std::fflush(out) != 0) {
    std::fprintf(stderr, "brinmore: cannot write standard output: %s\n", std::strerror(errno));
    return 2;
  }
  return 0;
}

}  // namespace brinmore::find
