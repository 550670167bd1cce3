#include "text/words.h"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace brinmore::text {
namespace {

icu::UnicodeString ToIcu(std::u32string_view text) {
  return icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()));
}

bool AsciiAlnum(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// A letter or digit, or a mark that belongs to the one before it.
bool InWord(char32_t c) {
  if (c < 0x80) return AsciiAlnum(c);
  return u_isalnum(static_cast<UChar32>(c)) || u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK ||
         u_charType(static_cast<UChar32>(c)) == U_COMBINING_SPACING_MARK;
}

}  // namespace

std::u32string Fold(std::u32string_view text) {
  // Plain ASCII, most text, folds by its case alone: the normalizers, each
  // called per word of every record indexed, would give the same.
  if (std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; })) {
    std::u32string out(text);
    for (char32_t& c : out)
      if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc_cf = icu::Normalizer2::getNFKCCasefoldInstance(status);
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return std::u32string(text);
  icu::UnicodeString s = nfkc_cf->normalize(ToIcu(text), status);
  s = nfd->normalize(s, status);
  if (U_FAILURE(status)) return std::u32string(text);
  std::u32string out;
  out.reserve(static_cast<size_t>(s.length()));
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    const UChar32 c = s.char32At(i);
    const int8_t type = u_charType(c);
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK) continue;
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::vector<Word> WordsOf(std::u32string_view text) {
  std::vector<Word> words;
  size_t i = 0;
  while (i < text.size()) {
    if (!InWord(text[i])) {
      ++i;
      continue;
    }
    const size_t begin = i;
    while (i < text.size() && InWord(text[i])) ++i;
    std::u32string folded = Fold(text.substr(begin, i - begin));
    // A folded word may hold a separator of its own (a full-width hyphen
    // folds to '-'): its parts are words of their own.
    size_t at = 0;
    while (at < folded.size()) {
      size_t stop = at;
      while (stop < folded.size() && u_isalnum(static_cast<UChar32>(folded[stop]))) ++stop;
      if (stop > at) words.push_back({begin, i, folded.substr(at, stop - at)});
      at = stop + 1;
    }
  }
  return words;
}

}  // namespace brinmore::text
