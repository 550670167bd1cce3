#include "find/query.h"

#include <cerrno>
#include <cstring>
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
  // Both files read once, side by side in contact-number order: an other
  // contact's company is its contact's.
  COM.Cache(COM.NUMBERKEY);
  CON.Cache(CON.COMKEY);
  struct SteadyRead {
    explicit SteadyRead(record::File& f) : file(f) { file.BeginSteadyRead(); }
    ~SteadyRead() { file.EndSteadyRead(); }
    record::File& file;
  } steady_com(COM), steady_con(CON);
  COM.Set(COM.NUMBERKEY);
  CON.Set(CON.COMKEY);
  std::string error;
  std::string lines;
  long found = 0;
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
