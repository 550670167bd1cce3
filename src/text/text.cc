/*
 * Converts between UTF-8 and code points and builds the case, width, padding and clean-up helpers
 * on that. Most UTF-8 overloads decode, call the code-point version and encode again, so widths
 * count characters, not bytes; trimming and Length work on the bytes directly. Upper-casing and
 * cell widths share one character-table locale, created on first use, and fall back to simple
 * rules if it cannot be created.
 */
#include "text/text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wchar.h>

namespace brinmore {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The C.UTF-8 character tables, independent of the locale the process runs
// in. Created once and never changed; glibc always has C.UTF-8.
locale_t Utf8Locale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // Tries the other spelling of the name. If both fail the result stays null, which UpperChar
    // and CellWidth test for.
    if (l == static_cast<locale_t>(nullptr)) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

}  // namespace

std::u32string FromUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int extra;
    char32_t cp;
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
      // min is the smallest code point that needs this many bytes; the check after the loop uses
      // it to refuse overlong forms.
      extra = 1; cp = b & 0x1F; min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2; cp = b & 0x0F; min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3; cp = b & 0x07; min = 0x10000;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    if (!ok) {
      out.push_back(kReplacement);
      // Skips only the lead byte, so a good character after a broken sequence survives: C3 41
      // gives U+FFFD and then "A". Stray continuation bytes each become a U+FFFD of their own.
      ++i;
      continue;
    }
    // A complete sequence with a forbidden value is replaced as a whole: C0 80 gives one U+FFFD,
    // not two.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

std::string ToUtf8(char32_t c) {
  std::string out;
  // Replaced before the length is chosen, so the branches below see only code points that UTF-8
  // can encode.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

std::string ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out += ToUtf8(c);
    }
  }
  return out;
}

char32_t UpperChar(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  locale_t loc = Utf8Locale();
  if (loc == static_cast<locale_t>(nullptr)) return c;
  // Maps one code point to one code point, so Upper keeps the number of characters, though the
  // UTF-8 length in bytes may change.
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
}

std::u32string Upper(std::u32string_view text) {
  std::u32string out(text);
  for (char32_t& c : out) c = UpperChar(c);
  return out;
}

std::string Upper(std::string_view utf8) { return ToUtf8(Upper(FromUtf8(utf8))); }

int CellWidth(char32_t c) {
  if (c < 0x20 || c == 0x7F) return -1;
  if (c < 0x7F) return 1;
  if (c >= 0x80 && c < 0xA0) return -1;
  locale_t loc = Utf8Locale();
  // Without the tables, Latin-1 characters count as one cell and anything beyond is reported as
  // -1, which IsOneCell rejects.
  if (loc == static_cast<locale_t>(nullptr)) return c < 0x100 ? 1 : -1;
  // wcwidth follows the calling thread's locale, so that is switched for this one call and put
  // back at once; other threads are not affected.
  locale_t old = uselocale(loc);
  int w = wcwidth(static_cast<wchar_t>(c));
  uselocale(old);
  return w;
}

std::u32string Fit(std::u32string_view text, std::size_t width) {
  // substr stops at the end of a shorter text, and resize then pads it; a longer text is cut here
  // and resize changes nothing.
  std::u32string out(text.substr(0, width));
  out.resize(width, U' ');
  return out;
}

std::string Fit(std::string_view utf8, std::size_t width) { return ToUtf8(Fit(FromUtf8(utf8), width)); }

std::u32string TrimRight(std::u32string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == U' ') --n;
  return std::u32string(text.substr(0, n));
}

// Needs no decoding: the byte 0x20 never occurs inside a multi-byte sequence. Only the blank is
// trimmed; tabs and line feeds stay.
std::string TrimRight(std::string_view utf8) {
  std::size_t n = utf8.size();
  while (n > 0 && utf8[n - 1] == ' ') --n;
  return std::string(utf8.substr(0, n));
}

std::string Trim(std::string_view utf8) {
  std::size_t b = 0;
  while (b < utf8.size() && utf8[b] == ' ') ++b;
  return TrimRight(utf8.substr(b));
}

std::u32string Center(std::u32string_view text, std::size_t width) {
  // Leading and trailing blanks do not count: the visible text is centred.
  std::size_t b = 0;
  while (b < text.size() && text[b] == U' ') ++b;
  std::u32string core = TrimRight(text.substr(b));
  if (core.size() >= width) return core.substr(0, width);
  // Rounds down, which puts the odd blank on the right: "ab" in 5 gets one blank before and two
  // after.
  std::size_t left = (width - core.size()) / 2;
  std::u32string out(left, U' ');
  out += core;
  out.resize(width, U' ');
  return out;
}

std::string Center(std::string_view utf8, std::size_t width) { return ToUtf8(Center(FromUtf8(utf8), width)); }

// Counts the bytes that are not continuation bytes (10xxxxxx), which in well-formed UTF-8 is one
// per character: "é" is C3 A9 and counts 1.
std::size_t Length(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// ReplaceControls looks for the lead bytes of these ranges before it decodes, so a range added
// here may need its lead byte added there.
bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::size_t ReplaceControls(std::string& utf8, bool keep_line_breaks) {
  bool any = false;
  for (unsigned char c : utf8) {
    // C2 leads U+0080 to U+00BF, which holds the C1 controls, and E2 leads U+2000 to U+2FFF, which
    // holds the bidirectional ones. Harmless characters share these bytes, so a hit only means the
    // text must be decoded; without one it is left untouched.
    if (c < 0x20 || c == 0x7F || c == 0xC2 || c == 0xE2) {
      any = true;
      break;
    }
  }
  if (!any) return 0;
  const std::u32string text = FromUtf8(utf8);
  std::u32string out;
  out.reserve(text.size());
  std::size_t replaced = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (keep_line_breaks && (c == U'\t' || c == U'\n')) {
      out += c;
    } else if (keep_line_breaks && c == U'\r') {
      if (i + 1 >= text.size() || text[i + 1] != U'\n') out += U'\n';
    } else if (IsControl(c)) {
      out += U'?';
      ++replaced;
    } else {
      out += c;
    }
  }
  // Rewrites the whole text even when nothing was replaced, so damaged bytes come back as U+FFFD
  // without being counted.
  utf8 = ToUtf8(out);
  return replaced;
}

}  // namespace brinmore
