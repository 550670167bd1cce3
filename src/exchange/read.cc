/*
 * Turns the text of a contact file, vCard or CSV, into ReadCard records, one at a time, so a large
 * file need not be held whole. TextSource hands out the bytes; ContactReader looks at the first of
 * them and the file name, then picks Vcards or Csv. A vCard goes from physical lines to logical
 * lines, properties, a ParsedCard and at last CardFromVcard; a CSV row goes through the columns
 * its header named. Both consult the table kCardFields for where a value belongs, and list in
 * `dropped` what finds no field. Errors stop the reading and name the line.
 */
#include "exchange/read.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <set>

#include "text/dates.h"
#include "text/text.h"

namespace brinmore::exchange {

namespace {

// Works byte by byte, so the result has the length of the input and a position found in it holds
// for the original too; ParsePhone relies on that. The cast to unsigned char is needed because
// toupper is undefined for negative values, which bytes above 0x7F may be.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string Where(int line, int card) {
  std::string w = "line " + std::to_string(line);
  if (card > 0) w += " (card " + std::to_string(card) + ")";
  return w + ": ";
}

// The value of one hexadecimal digit in either case, or -1, which QuotedPrintable uses to tell an
// escape from a plain '='.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes "=C3=A9" to the two bytes C3 A9; what characters they are is settled afterwards by the
// character set. An '=' without two hexadecimal digits after it stays in the text as it is. Soft
// line breaks are gone by now, joined in NextLogical.
std::string QuotedPrintable(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '=' && i + 2 < v.size() && Hex(v[i + 1]) >= 0 && Hex(v[i + 2]) >= 0) {
      out += static_cast<char>(Hex(v[i + 1]) * 16 + Hex(v[i + 2]));
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

// Text in another character set to UTF-8; false when the set is unknown or
// the bytes are not in it.
bool ToUtf8(std::string& text, const std::string& charset) {
  // These sets need no conversion, but the bytes are not checked here: a caller that needs valid
  // UTF-8 must call ValidUtf8 itself.
  if (charset.empty() || IEquals(charset, "UTF-8") || IEquals(charset, "US-ASCII")) return true;
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // One input byte yields at most one character of at most four UTF-8 bytes in the single-byte
  // sets, so four times the size leaves room; the extra four keep the buffer from being empty for
  // an empty text.
  std::string out(text.size() * 4 + 4, '\0');
  char* in = text.data();
  size_t in_left = text.size();
  char* o = out.data();
  size_t out_left = out.size();
  const size_t rc = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  // A failed or partial conversion leaves `text` untouched, since the result is moved into it only
  // after this check. DecodeUndeclared and its fallback count on true meaning the whole text was
  // converted.
  if (rc == static_cast<size_t>(-1) || in_left != 0) return false;
  out.resize(out.size() - out_left);
  text = std::move(out);
  return true;
}

// The properties of a card whose text is not UTF-8 and that declare no
// character set. A 2.1 card's are in the set its other properties declare
// (the first one other than UTF-8), else in Windows-1252, and are listed;
// in a 3.0 or 4.0 card, which is UTF-8 throughout, they are an error.
bool DecodeUndeclared(ParsedCard& c, int card, std::string& error) {
  // The first declared set that is neither UTF-8 nor US-ASCII, looked for over the whole card
  // before anything is decoded, so that a declaration also serves properties that stand ahead of
  // it.
  std::string declared;
  for (const Property& p : c.props) {
    if (p.params.empty()) continue;
    const std::string set = p.Param("CHARSET");
    if (!set.empty() && !IEquals(set, "UTF-8") && !IEquals(set, "US-ASCII")) {
      declared = set;
      break;
    }
  }
  for (Property& p : c.props) {
    if (!p.undeclared) continue;
    p.undeclared = false;
    if (c.version != "2.1") {
      error = Where(p.line, card) + "invalid UTF-8 in " + p.name;
      return false;
    }
    // Conversion works on a copy, because p.value must still hold the original bytes if the
    // declared set does not fit and Windows-1252 is tried next.
    std::string text = p.value;
    std::string set = declared.empty() ? "WINDOWS-1252" : declared;
    if (!ToUtf8(text, set) || !ValidUtf8(text)) {
      text = p.value;
      set = "WINDOWS-1252";
      if (!ToUtf8(text, set) || !ValidUtf8(text)) {
        error = Where(p.line, card) + "invalid UTF-8 in " + p.name;
        return false;
      }
    }
    p.value = std::move(text);
    // Tells how the value was read, for example "NOTE (WINDOWS-1252)", with the set that worked in
    // the end and not the one first tried.
    c.read_as.push_back(p.name + " (" + Upper(set) + ")");
  }
  return true;
}

// One unfolded content line into a property.
bool ParseLine(std::string_view line, int number, int card, Property& p, std::string& error) {
  // Name and parameters end at the first ':' outside a quoted parameter value.
  size_t colon = std::string_view::npos;
  // A quote opens or closes at each '"', so the colon in `X;P="a:b":c` at "a:b" is passed over and
  // the value is "c". If a quote never closes, no colon counts after it and the line is refused as
  // having none.
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string_view::npos) {
    error = Where(number, card) + "not a property (no ':'); a folded line must start with a blank";
    return false;
  }
  std::string_view head = line.substr(0, colon);
  p.value = std::string(line.substr(colon + 1));
  p.line = number;
  // The name, then parameters after each ';' outside quotes; the quotes
  // themselves are left out of the values.
  std::string part;
  bool first = true;
  quoted = false;
  // Takes the collected `part` as the name on its first call and as a parameter on each later one.
  // With `item1.TEL;TYPE="work,voice"` the first call sets the group to "item1" and the name to
  // "TEL", the second adds TYPE with "work,voice". It appends to p.params, so the caller must pass
  // a fresh Property.
  const auto done = [&]() -> bool {
    if (first) {
      first = false;
      std::string_view name = part;
      if (const size_t dot = name.find('.'); dot != std::string_view::npos) {
        p.group = std::string(name.substr(0, dot));
        name = name.substr(dot + 1);
      }
      p.name = Upper(name);
      // The name is already in capitals here, so the list of allowed characters needs no small
      // letters. An empty name, as in ":text" or "item1.:text", is refused too.
      if (p.name.empty() || p.name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") != std::string::npos) {
        error = Where(number, card) + "not a property name: " + std::string(head.substr(0, 40));
        return false;
      }
    } else {
      const size_t eq = part.find('=');
      // The empty parameter name marks a bare value; Property::Has lets it match whichever
      // parameter is asked for. Its value is put in capitals, while the value after an '=' keeps
      // its case.
      if (eq == std::string::npos) p.params.push_back({"", Upper(part)});  // bare, as 2.1 writes TYPE
      else p.params.push_back({Upper(std::string_view(part).substr(0, eq)), part.substr(eq + 1)});
    }
    part.clear();
    return true;
  };
  for (char c : head) {
    if (c == '"') quoted = !quoted;
    else if (c == ';' && !quoted) {
      if (!done()) return false;
    } else {
      part += c;
    }
  }
  // The last part has no ';' after it, so it is handled here; for a line without parameters this
  // is the call that sets the name.
  return done();
}

// A quick look at a raw line for NextLogical, which must know whether to join the next line before
// this one can be parsed. Only the text before the first ':' counts, so a value that mentions the
// encoding does not trigger it.
bool IsQuotedPrintable(std::string_view line) {
  const size_t colon = line.find(':');
  return Upper(line.substr(0, colon)).find("QUOTED-PRINTABLE") != std::string::npos;
}

std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// "YYYY-MM-DD: text" as our own export writes a note.
bool DatedNote(const std::string& text, Note& note) {
  // In "2026-11-02: text" the dashes are at 4 and 7 and the colon at 10. At least 12 characters
  // are asked for, so text[11] below can be read.
  if (text.size() < 12 || text[4] != '-' || text[7] != '-' || text[10] != ':') return false;
  // With all eight places known to be digits, the stoi calls below cannot throw.
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  const int32_t date = dates::FromCivil(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2)));
  // Zero stands for no date throughout this code, so a day for which FromCivil gives 0 is not
  // taken as a dated note.
  if (date == 0) return false;
  note.date = date;
  // One blank after the colon belongs to the form and is skipped; a text that follows the colon
  // directly begins at 11.
  note.text = text.substr(text[11] == ' ' ? 12 : 11);
  return true;
}

// A note as our writers put it: dated ("2026-11-02: text"), or without a
// date, which they write with the separator alone (": text").
bool OurNote(const std::string& text, Note& note) {
  if (DatedNote(text, note)) return true;
  if (!text.starts_with(": ")) return false;
  note = {0, text.substr(2)};
  return true;
}

// Borrows the check of DatedNote by adding the separator: "2026-11-02" becomes "2026-11-02: ",
// exactly the 12 characters asked for. Other forms, such as "11/02/2026", give 0, which Blank
// takes for an empty date.
int32_t IsoDay(const std::string& v) {
  Note n;
  return DatedNote(v + ": ", n) ? n.date : 0;
}

}  // namespace

// Whether a parameter holds `value`, alone or in a list with commas: TYPE="work,voice" has both.
// Values are compared without regard to case, but `param` must be in capitals, as ParseLine stores
// names. A bare parameter matches under every name, so ";WORK" answers for TYPE; an empty `param`
// looks at bare ones only.
bool Property::Has(std::string_view param, std::string_view value) const {
  const auto same = [value](std::string_view each) {
    while (!each.empty() && std::isspace(static_cast<unsigned char>(each.front()))) each.remove_prefix(1);
    while (!each.empty() && std::isspace(static_cast<unsigned char>(each.back()))) each.remove_suffix(1);
    if (each.size() != value.size()) return false;
    for (size_t i = 0; i < each.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(each[i])) != std::toupper(static_cast<unsigned char>(value[i])))
        return false;
    return true;
  };
  for (const auto& [n, v] : params) {
    if (!n.empty() && n != param) continue;
    std::string_view rest = v;
    for (;;) {
      const size_t comma = rest.find(',');
      if (same(rest.substr(0, comma))) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

// The first value given under that name, which must be in capitals. An absent parameter and one
// with an empty value look the same to the caller, and bare parameters are found only with an
// empty name.
std::string Property::Param(std::string_view param) const {
  for (const auto& [n, v] : params)
    if (n == param) return v;
  return {};
}

bool ValidUtf8(std::string_view s) { return FirstInvalidUtf8(s) == std::string_view::npos; }

// The position of the first byte of the first bad sequence, or npos. The Csv reader uses the
// position to work out the line for its message. For E2 82 AC the lead gives n = 2 and cp = 2, the
// next bytes make it 0x82 and then 0x20AC, and i moves on by 3.
size_t FirstInvalidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n = 0;
    char32_t cp = 0;
    if (c < 0x80) { ++i; continue; }
    // C0 and C1 could only begin overlong forms and F5 upwards only values past U+10FFFF, so they
    // are no leads; nor is a continuation byte standing alone.
    if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
    else return i;
    // A sequence cut off by the end of the text is bad as well; the test also keeps the loop below
    // inside the string.
    if (i + n >= s.size()) return i;
    for (int k = 1; k <= n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses what the lead byte alone can't rule out: overlong forms (E0 80 80 decodes to 0,
    // below 0x800), surrogates, and F4 followed by bytes that go past U+10FFFF.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return i;
    i += n + 1;
  }
  return std::string_view::npos;
}

// A backslash and 'n' or 'N' become a newline; before another character the backslash just goes,
// so "\," is a comma. A lone backslash at the end stays. Call it after Split, never before, or an
// escaped separator would be taken for a real one.
std::string Unescape(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char n = v[++i];
      out += n == 'n' || n == 'N' ? '\n' : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

// Cuts at each separator not escaped by a backslash and leaves the escapes in, so that a piece can
// be split again by another separator and unescaped last: `a\;b;c` at ';' gives `a\;b` and `c`.
// There is at least one piece, empty for empty input, so callers use [0] without a check.
std::vector<std::string> Split(std::string_view v, char sep) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      out.back() += v[i];
      out.back() += v[++i];
    } else if (v[i] == sep) {
      out.emplace_back();
    } else {
      out.back() += v[i];
    }
  }
  return out;
}

// vCards one at a time: physical lines, then logical ones (a line starting
// with a blank continues the one before; a quoted-printable value ending in
// '=' goes on in the next line as it stands), then properties, then cards.
struct ContactReader::Vcards {
  explicit Vcards(TextSource& source) : source(source) {}

  // The next logical line (its first physical line in `line`): false at the
  // end of the text, or with `error` set on bad input.
  bool NextLogical(std::string& out, int& line, std::string& error) {
    // Whether a logical line is finished shows only when the next physical line does not continue
    // it. The line in `logical` is therefore held back and handed out one step later, the last one
    // after the loop.
    while (!ended) {
      std::string_view physical;
      const TextSource::Got got = source.Line(physical, kMaxLine);
      if (got == TextSource::Got::kEnd) {
        ended = true;
        break;
      }
      ++number;
      if (got == TextSource::Got::kTooLong) {
        error = Where(number, physical_cards) + "a line longer than " + std::to_string(kMaxLine) + " bytes";
        return false;
      }
      if (got == TextSource::Got::kFailed) {
        error = Where(number, physical_cards) + "the file cannot be read";
        return false;
      }
      // TextSource::Line cuts at '\n' only, so the '\r' of a "\r\n" ending is still there; left
      // in, it would hide the '=' of a soft line break.
      if (physical.ends_with('\r')) physical.remove_suffix(1);
      // Counted on physical lines because `card` lags behind: the line just read may open a card
      // while the logical line before it has not been handed out yet.
      if (physical.size() >= 11 && IEquals(physical.substr(0, 11), "BEGIN:VCARD")) ++physical_cards;
      const bool continues = pending && (physical.starts_with(' ') || physical.starts_with('\t'));
      const bool soft = pending && logical.ends_with('=') && !logical.ends_with("==") && IsQuotedPrintable(logical);
      // The soft break is tested ahead of folding: after one, the next line is taken whole, and a
      // blank at its start belongs to the text. A folded line loses exactly one blank.
      if (soft) {
        logical.pop_back();
        logical.append(physical);
      } else if (continues) {
        logical.append(physical.substr(1));
      } else if (physical.starts_with(' ') || physical.starts_with('\t')) {
        // With no line before it, a line of blanks alone is passed over; one with text after its
        // blanks has nothing to continue and is an error.
        if (physical.find_first_not_of(" \t") != std::string_view::npos) {
          error = Where(number, physical_cards) + "a continued line with no line before it";
          return false;
        }
      } else if (pending) {
        // Hands out the finished line together with the number it began on, and keeps the physical
        // line just read as the start of the next one. `physical` is copied at once, since its
        // view does not outlast the next read from the source.
        out.swap(logical);
        line = logical_line;
        logical.assign(physical);
        logical_line = number;
        return true;
      } else {
        pending = true;
        logical.assign(physical);
        logical_line = number;
      }
      // kMaxLine bounds one physical line only; this bounds the sum of the joined ones, so endless
      // folding cannot grow the buffer without limit.
      if (pending && logical.size() > kMaxCard) {
        error = Where(number, physical_cards) + "a property longer than " + std::to_string(kMaxCard) + " bytes";
        return false;
      }
    }
    // Reached at the end of the text. The first call hands out the held line; a later call finds
    // nothing pending and returns false with no error set.
    if (!pending) return false;
    pending = false;
    out.swap(logical);
    line = logical_line;
    return true;
  }

  // True with the next card; false at the end, or with `error` set.
  bool Next(ParsedCard& out, std::string& error) {
    std::string text;
    int at = 0;
    while (NextLogical(text, at, error)) {
      // Empty lines between properties or cards arrive as empty logical lines and carry nothing.
      if (text.empty()) continue;
      Property p;
      if (!ParseLine(text, at, open ? card : 0, p, error)) return false;
      if (embedded > 0) {
        // Its lines are its own, not the card's: a telephone of an embedded
        // event is no telephone of the contact.
        if (p.name == "BEGIN") ++embedded;
        else if (p.name == "END") --embedded;
        continue;
      }
      if (p.name == "BEGIN") {
        if (!IEquals(p.value, "VCARD")) {
          if (open) {  // an object embedded in the card, told as left out
            // From here until the depth is back at 0 lines are only counted by their BEGIN and
            // END, so objects nested inside the embedded one are passed over as well.
            ++embedded;
            Property told;
            told.name = "an embedded " + Upper(Trim(p.value)).substr(0, 20);
            // Marked binary so that CardFromVcard merely reports the name. The small letters and
            // blanks in it keep it apart from the names ParseLine lets through.
            told.binary = true;
            current.props.push_back(std::move(told));
            continue;
          }
          error = Where(at, 0) + "BEGIN:" + p.value.substr(0, 20) + " where a vCard was expected";
          return false;
        }
        if (open) {
          error = Where(at, card) + "a card begins inside another (END:VCARD missing)";
          return false;
        }
        // The former card was moved out, so `current` starts anew. Its version in particular must
        // be empty, since END:VCARD takes that as the sign that no VERSION was given.
        current = {at, {}, {}};
        current.props.reserve(16);
        open = true;
        any = true;
        ++card;
        continue;
      }
      if (!open) {
        error = Where(at, 0) + (any ? "a property outside a card" : "not a vCard file (no BEGIN:VCARD)");
        return false;
      }
      if (p.name == "END") {
        if (!IEquals(p.value, "VCARD")) continue;
        if (current.version.empty()) {
          // Some address books write no VERSION: the card is read as 3.0.
          current.version = "3.0";
          current.version_assumed = true;
        }
        // Must wait until here: the version may stand after the text it governs and has just been
        // settled, and a character set may be declared by the last property.
        if (!DecodeUndeclared(current, card, error)) return false;
        open = false;
        out = std::move(current);
        return true;
      }
      if (p.name == "VERSION") {
        const std::string v = Trim(p.value);
        if (v != "2.1" && v != "3.0" && v != "4.0") {
          error = Where(at, card) + "vCard version " + v.substr(0, 10) + " (2.1, 3.0 and 4.0 are read)";
          return false;
        }
        // Kept on the card and not among its properties. Should there be several, the last one
        // holds.
        current.version = v;
        continue;
      }
      // Decoding: quoted-printable and the character set of 2.1; base64
      // values (photos, sounds) carry nothing a contact holds.
      const std::string encoding = p.params.empty() ? std::string() : Upper(p.Param("ENCODING"));
      // Covers ENCODING=B and ENCODING=BASE64, and through Has the bare BASE64 of 2.1. The value
      // is thrown away at once, but the property stays so that its name can be told as left out.
      if (encoding == "B" || encoding == "BASE64" || (!p.params.empty() && p.Has("ENCODING", "BASE64"))) {
        p.value.clear();
        p.binary = true;
        current.props.push_back(std::move(p));
        continue;
      }
      // This has to come before the character set, as the encoded bytes are in that set: in
      // Latin-1 "=E9" becomes byte E9 first and then "é".
      if (encoding == "QUOTED-PRINTABLE" || (!p.params.empty() && p.Has("", "QUOTED-PRINTABLE")))
        p.value = QuotedPrintable(p.value);
      if (const std::string charset = p.params.empty() ? std::string() : p.Param("CHARSET"); !ToUtf8(p.value, charset)) {
        error = Where(at, card) + "text not in its character set " + charset.substr(0, 30);
        return false;
      }
      if (!ValidUtf8(p.value)) {
        // The property itself claims a set and its bytes do not bear that out, so there is nothing
        // left to try and the card is refused.
        if (!p.params.empty() && !p.Param("CHARSET").empty()) {
          error = Where(at, card) + "invalid UTF-8 in " + p.name;
          return false;
        }
        // Which set it is in depends on the card's version and the sets its
        // other properties declare, known at its end.
        p.undeclared = true;
      }
      current.props.push_back(std::move(p));
    }
    // NextLogical returns false both for an error and at the end; only the end goes on to the
    // checks for an open card and for a text with no card at all.
    if (!error.empty()) return false;
    if (open) {
      error = Where(current.line, card) + "the card has no END:VCARD";
      return false;
    }
    if (!any) {
      error = Where(1, 0) + "not a vCard file (no BEGIN:VCARD)";
      return false;
    }
    return false;
  }

  TextSource& source;
  int number = 0;          // physical lines read
  int physical_cards = 0;  // BEGIN:VCARD lines among them, for the messages about lines
  std::string logical;     // the logical line still growing
  int logical_line = 0;
  // `pending` means that `logical` holds a line not yet handed out, which may be an empty one;
  // `ended` that the source has no more.
  bool pending = false, ended = false;
  ParsedCard current;  // the open card
  // `any` stays true once a card has begun; it chooses between "a property outside a card" and
  // "not a vCard file".
  bool open = false, any = false;
  int embedded = 0;  // how deep inside an object embedded in the open card
  int card = 0;      // cards begun
};

// Appends to `cards`, and cards read before an error remain there. `error` must be empty on entry,
// because it alone tells the end of the text from a failure.
bool ParseVcards(std::string_view text, std::vector<ParsedCard>& cards, std::string& error) {
  TextSource source(text);
  if (source.Peek(3) == "\xEF\xBB\xBF") source.Skip(3);
  ContactReader::Vcards reader(source);
  ParsedCard card;
  while (reader.Next(card, error)) cards.push_back(std::move(card));
  return error.empty();
}

// Reads "+1 202 555 0100 ext. 12" as number 12025550100 and extension 12, and "tel:" URIs
// likewise. Returns false, with `phone` untouched, if no digit is found in the number. The kind is
// left to the caller.
bool ParsePhone(std::string_view value, Phone& phone) {
  std::string v(value);
  if (Upper(v.substr(0, 4)) == "TEL:") v = v.substr(4);
  std::string ext;
  const std::string up = Upper(v);
  size_t cut = std::string::npos;
  size_t from = 0;
  // The first mark of this list that occurs decides, not the one furthest left. The longer marks
  // stand ahead of the bare "X" that is part of them, so the cut falls before the whole mark.
  for (const char* mark : {";EXT=", " EXT.", " EXT", "EXT.", " X", "X", ","}) {
    const size_t at = up.find(mark);
    if (at != std::string::npos) {
      cut = at;
      from = at + std::string_view(mark).size();
      break;
    }
  }
  if (cut != std::string::npos) {
    for (char c : v.substr(from))
      if (std::isdigit(static_cast<unsigned char>(c))) ext += c;
    v = v.substr(0, cut);
  }
  if (const size_t semi = v.find(';'); semi != std::string::npos) v = v.substr(0, semi);  // other URI parameters
  std::string digits;
  for (char c : v)
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  // Checked after the extension is cut off, so a value such as "x12" counts as having no number.
  if (digits.empty()) return false;
  phone.number = dates::FormatPhone(digits);
  phone.ext = ext;
  // Ten digits fit, and eleven with the country code 1 the picture leaves off.
  phone.typed = digits.size() > 11 || (digits.size() == 11 && digits[0] != '1') ? std::string(value) : std::string();
  return true;
}

namespace {

// Properties that say something of the card rather than of the contact: no
// word when they are left out.
bool AboutTheCard(const std::string& name) {
  // Compared exactly, so the names are in capitals, as ParseLine makes them.
  static const std::set<std::string> names = {"VERSION",    "PRODID", "REV",        "KIND",      "SOURCE",
                                              "NAME",       "PROFILE", "CLIENTPIDMAP", "SORT-STRING", "X-ABLABEL",
                                              "X-ABUID",    "X-ABSHOWAS", "X-ABADR"};
  return names.count(name) != 0;
}

// Keeps each message once, in the order first met, so callers may report the same loss for each
// property or cell without checking.
void Dropped(ReadCard& out, std::string what) {
  if (std::find(out.dropped.begin(), out.dropped.end(), what) == out.dropped.end()) out.dropped.push_back(std::move(what));
}

// A value as a field of the table takes it: a text, or a date.
void Put(Card& c, const CardField& f, const std::string& value) {
  // A field of the table has either a text member or a date member, and a null `text` says it is a
  // date. A date that IsoDay can't read is stored as 0, the same as none.
  if (f.text == nullptr) {
    c.*f.date = IsoDay(value);
    return;
  }
  std::string& to = c.*f.text;
  to = value;
  // Line breaks in a field of one line become blanks, and carriage returns go, so "a\r\nb" is
  // stored as "a b".
  if (f.one_line) {
    std::replace(to.begin(), to.end(), '\n', ' ');
    to.erase(std::remove(to.begin(), to.end(), '\r'), to.end());
  }
}

bool Blank(const Card& c, const CardField& f) { return f.text != nullptr ? (c.*f.text).empty() : c.*f.date == 0; }

// The components of a property (its whole value as component -1) into the
// fields the table places there.
void Place(Card& c, std::string_view property, const std::vector<std::string>& components, const std::string& whole) {
  // Goes over the whole table, as one property may fill several fields. An empty component is
  // written too and clears what was there before, while a component beyond the list leaves its
  // field alone.
  for (const CardField& f : kCardFields) {
    for (const VcardPlace* at : {&f.vcard, &f.vcard_also}) {
      if (at->property != property) continue;
      // The second place is a fallback: it fills the field only while that is blank and never
      // replaces a value.
      if (at == &f.vcard_also && !Blank(c, f)) continue;
      if (at->component < 0) Put(c, f, whole);
      else if (static_cast<size_t>(at->component) < components.size()) Put(c, f, components[static_cast<size_t>(at->component)]);
    }
  }
}

// Whether the table places a field at the whole value of `property`.
bool TakesWhole(std::string_view property) {
  // Tells CardFromVcard which properties it can store with no branch of their own.
  for (const CardField& f : kCardFields)
    if ((f.vcard.property == property && f.vcard.component < 0) ||
        (f.vcard_also.property == property && f.vcard_also.component < 0))
      return true;
  return false;
}

}  // namespace

namespace {

// An initial written with its full stop ("C.") is the letter.
void TidyInitial(Card& c) {
  // Counted in characters and not in bytes, so "É." is shortened as well, though it takes three
  // bytes. A text of other length, or one that begins with a full stop or a blank, stays as it is.
  const std::u32string initial = brinmore::FromUtf8(c.initial);
  if (initial.size() == 2 && initial[1] == U'.' && initial[0] != U'.' && initial[0] != U' ') c.initial = brinmore::ToUtf8(initial.substr(0, 1));
}

}  // namespace

// Goes through the properties once. Names, company and single values are stored on the way;
// telephones, e-mail addresses and the formatted name wait until all are known, since preference
// and fallback depend on the others. `out` must be fresh, as phones, notes and categories are
// appended. False means that the card has neither a name nor a company.
bool CardFromVcard(const ParsedCard& parsed, int index, ReadCard& out, std::string& error) {
  Card& c = out.card;
  out.line = parsed.line;
  out.index = index;
  std::string fn;
  struct Tel {
    Phone phone;
    // Lower comes first: a PREF number as given, 1 for TYPE=pref, and 101 for none, which puts it
    // behind the 1 to 100 that vCard 4.0 allows.
    int pref;
  };
  std::vector<Tel> tels;
  // The addresses in the order the card gives them, with their preference.
  std::vector<std::pair<int, std::string>> emails;
  bool have_adr = false, adr_is_work = false;
  std::string adr_dropped;  // what the address taken leaves out
  std::map<std::string, std::string> seen;  // property -> its first value kept
  // A second N, ORG, TITLE or value of ours with another value has no field
  // to go to.
  const auto once = [&](const Property& p, const std::string& value) {
    // emplace does not replace an existing entry, so `first` is true for the first property of a
    // name only. A repeat is never stored; it is reported only if its value is not empty and
    // differs from the one kept.
    const auto [it, first] = seen.emplace(p.name, value);
    if (first) return true;
    if (value != it->second && !value.empty()) Dropped(out, "a second " + p.name);
    return false;
  };
  // The values after the first of a list in a component.
  const auto rest_of = [&](const std::string& component, const char* what) {
    // Starts at 1, as the first value goes to the field. One report covers all further values, and
    // empty ones, as after the comma in "Dr.,", are not worth a word.
    const std::vector<std::string> values = Split(component, ',');
    for (size_t i = 1; i < values.size(); ++i)
      if (!Trim(Unescape(values[i])).empty()) return Dropped(out, what);
  };
  for (const Property& p : parsed.props) {
    const std::string& n = p.name;
    if (p.binary) {  // a photo, a sound, a key: nothing a field holds
      if (!AboutTheCard(n)) Dropped(out, n);
      continue;
    }
    if (n == "N") {
      const std::vector<std::string> parts = Split(p.value, ';');
      // Sized to four so that a short N still gives blank components. "Doe;Jane;C.,Ann;Dr.;Jr."
      // yields Doe, Jane, C. and Dr., with "Ann" and "Jr." reported as left out.
      std::vector<std::string> comps(4);
      comps[0] = Trim(Unescape(parts[0]));
      if (!once(p, comps[0])) continue;
      if (parts.size() > 1) comps[1] = Trim(Unescape(parts[1]));
      if (parts.size() > 2) comps[2] = Trim(Unescape(Split(parts[2], ',')[0])), rest_of(parts[2], "more additional names (N)");
      if (parts.size() > 3) comps[3] = Trim(Unescape(Split(parts[3], ',')[0]));
      if (parts.size() > 3) rest_of(parts[3], "more name prefixes (N)");
      if (parts.size() > 4 && !Trim(Unescape(parts[4])).empty()) Dropped(out, "name suffix (N)");
      Place(c, n, comps, {});
    } else if (n == "FN") {
      fn = Trim(Unescape(p.value));
    } else if (n == "ORG") {
      const std::vector<std::string> parts = Split(p.value, ';');
      const std::string company = Trim(Unescape(parts[0]));
      if (!once(p, company)) continue;
      Place(c, n, {company}, {});
      for (size_t i = 1; i < parts.size(); ++i)
        if (!Trim(Unescape(parts[i])).empty()) Dropped(out, "organizational unit (ORG)");
    } else if (n == "ADR") {
      const bool work = p.Has("TYPE", "WORK");
      // One address is kept, the first of type WORK or else the first of all. Home then work: the
      // work one passes this test and replaces the home one. Work then home: the home one stops
      // here. Either way the loss is reported.
      if (have_adr && (adr_is_work || !work)) {
        Dropped(out, "a second address (ADR)");
        continue;
      }
      if (have_adr) Dropped(out, "a second address (ADR)");
      have_adr = true;
      adr_is_work = work;
      std::vector<std::string> parts = Split(p.value, ';');
      // Padded to the seven components of an address, so the indexes below exist and blank
      // components overwrite those of an address taken earlier.
      parts.resize(std::max<size_t>(parts.size(), 7));
      for (std::string& s : parts) s = Trim(Unescape(s));
      // A post office box where no extended address is: the suite.
      std::vector<std::string> comps = parts;
      if (comps[1].empty()) comps[1] = parts[0];
      Place(c, n, comps, {});
      // Notes on an address that has just been replaced no longer matter. They are gathered as
      // lines of one string and reported only after the loop, when the address is final.
      adr_dropped.clear();
      if (!parts[0].empty() && !parts[1].empty()) adr_dropped = "post office box (ADR)";
      if (!parts[6].empty()) adr_dropped += (adr_dropped.empty() ? "" : "\n") + std::string("country (ADR)");
      for (size_t i = 7; i < parts.size(); ++i)
        if (!parts[i].empty()) adr_dropped += (adr_dropped.empty() ? "" : "\n") + std::string("ADR");
    } else if (n == "TEL") {
      Tel t;
      if (!ParsePhone(Trim(Unescape(p.value)), t.phone)) {
        if (!Trim(Unescape(p.value)).empty()) Dropped(out, "a telephone without digits (TEL)");
        continue;
      }
      // The order of this list decides, not that of the card: a telephone with TYPE=fax,work gets
      // "work".
      for (const char* kind : {"work", "home", "cell", "fax", "pager"})
        if (t.phone.kind.empty() && p.Has("TYPE", kind)) t.phone.kind = kind;
      const std::string pref = p.Param("PREF");
      t.pref = !pref.empty() && std::isdigit(static_cast<unsigned char>(pref[0])) ? std::atoi(pref.c_str())
               : p.Has("TYPE", "PREF")                                            ? 1
                                                                                  : 101;
      tels.push_back(t);
    } else if (n == "EMAIL") {
      std::string address = Trim(Unescape(p.value));
      if (address.size() > 7 && Upper(std::string_view(address).substr(0, 7)) == "MAILTO:") address = Trim(address.substr(7));
      if (address.empty()) continue;
      const std::string pref = p.Param("PREF");
      emails.emplace_back(!pref.empty() && std::isdigit(static_cast<unsigned char>(pref[0])) ? std::atoi(pref.c_str())
                          : p.Has("TYPE", "PREF")                                            ? 1
                                                                                             : 101,
                          address);
    } else if (n == "CATEGORIES") {
      for (const std::string& cat : Split(p.value, ','))
        if (std::string t = Trim(Unescape(cat)); !t.empty()) c.categories.push_back(t);
    } else if (n == "NOTE") {
      std::string text = Unescape(p.value);
      // Not trimmed as other values are: OurNote looks at the exact first characters, and blanks
      // within a note belong to it.
      text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
      Note note;
      if (!OurNote(text, note)) note = {0, text};
      if (!Trim(note.text).empty()) c.notes.push_back(note);
    } else if (n == "UID") {
      c.uid = Trim(p.value);
    } else if (n == "RELATED" || n == "X-BRINMORE-RELATED") {
      out.related = Trim(p.value);
      c.kind = Card::Kind::kOther;
    } else if (TakesWhole(n)) {
      const std::string v = Trim(Unescape(p.value));
      if (!once(p, v)) continue;
      Place(c, n, {}, v);
    } else if (n.starts_with("X-BRINMORE-")) {
      const std::string v = Trim(Unescape(p.value));
      // "X-BRINMORE-" is 11 characters long; the key is what follows.
      const std::string key = n.substr(11);
      if (key == "NUMBER" || key == "CONTACT-NUMBER") c.number = std::atoi(v.c_str()), out.has_numbers = true;
      else if (key == "COMPANY-NUMBER") c.company_number = std::atoi(v.c_str());
      else if (!v.empty()) Dropped(out, n);
    } else if (!AboutTheCard(n) && !Trim(p.value).empty()) {
      Dropped(out, n);
    }
  }
  for (size_t at = 0; !adr_dropped.empty() && at != std::string::npos;) {
    const size_t end = adr_dropped.find('\n', at);
    Dropped(out, adr_dropped.substr(at, end == std::string::npos ? end : end - at));
    at = end == std::string::npos ? end : end + 1;
  }
  // The preferred address (PREF, TYPE=pref), else the first, goes to the
  // field; each other one is told as left out.
  std::stable_sort(emails.begin(), emails.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < emails.size(); ++i) {
    if (i == 0) Place(c, "EMAIL", {}, emails[i].second);
    else if (emails[i].second != emails[0].second) Dropped(out, "another e-mail address (EMAIL)");
  }
  std::stable_sort(tels.begin(), tels.end(), [](const Tel& a, const Tel& b) { return a.pref < b.pref; });
  for (const Tel& t : tels) c.phones.push_back(t.phone);
  // With ORG "Lumber Yard" and FN "Lumber Yard Billing" the position becomes "Lumber Yard
  // Billing"; if FN is just the company, the position stays blank. An FN without the company's
  // name in it is taken for a person below.
  if (c.last.empty() && c.first.empty() && !c.company.empty() && fn.find(c.company) != std::string::npos) {
    // A card of a company or one of its desks: known by that, as a contact
    // without a last name is known by its position.
    if (c.position.empty() && fn != c.company) c.position = fn;
  } else if (c.last.empty() && c.first.empty() && !fn.empty()) {
    // No N: the formatted name, its last word as the last name.
    const size_t space = fn.rfind(' ');
    // "Jane Q. Doe" gives "Doe" as the last name and "Jane Q." as the first; a single word becomes
    // the last name.
    c.last = space == std::string::npos ? fn : fn.substr(space + 1);
    c.first = space == std::string::npos ? "" : Trim(fn.substr(0, space));
  }
  if (c.last.empty() && c.first.empty() && c.company.empty()) {
    error = Where(parsed.line, index) + "a card without a name";
    return false;
  }
  // Comes last, once the names are final, so it sees the initial whichever property filled it.
  TidyInitial(c);
  out.version_assumed = parsed.version_assumed;
  out.read_as = parsed.read_as;
  return true;
}

// CSV ------------------------------------------------------------------

namespace {

// What a column of the file is used for. kSkip is a column not known, whose values are reported as
// left out; kIgnored is one that is known and passed over without a word.
enum class Col { kSkip, kField, kUid, kNumber, kPhone, kExt, kDescription, kCategories, kNotes, kIgnored, kFormattedAddress };

// The meaning of one header cell. The default, kSkip, is what ColumnOf returns when nothing
// matches.
struct Column {
  Col col = Col::kSkip;
  const CardField* field = nullptr;  // kField
  int n = 0;                         // kExt: which phone's, from 0
};

Column ColumnOf(const std::string& header) {
  // Our own names and the common exporters', from the field table, and the
  // columns of lists that hold more than one field.
  static const std::map<std::string, Column> names = [] {
    // Built once, on first use. emplace keeps the entry already there, so where two fields claim
    // the same header, the earlier one in the table has it. The entries hold pointers into
    // kCardFields.
    std::map<std::string, Column> m = {
        {"CATEGORIES", {Col::kCategories}}, {"GROUP MEMBERSHIP", {Col::kCategories}}, {"NAME", {Col::kIgnored}}};
    for (const CardField& f : kCardFields) {
      Column c;
      switch (f.kind) {
        case CardField::Kind::kText:
        case CardField::Kind::kDate: c = {Col::kField, &f}; break;
        case CardField::Kind::kUid: c = {Col::kUid}; break;
        case CardField::Kind::kNumber: c = {Col::kNumber}; break;
        case CardField::Kind::kPhones:
          c = {Col::kPhone};
          // Headers count from 1 and Column::n from 0: the column ending in " 1" gets n = 0.
          for (int i = 0; i < f.count && !f.csv_beside.empty(); ++i)
            m.emplace(Upper(f.csv_beside) + " " + std::to_string(i + 1), Column{Col::kExt, nullptr, i});
          break;
        case CardField::Kind::kDescriptions: c = {Col::kDescription}; break;
        case CardField::Kind::kNotes: c = {Col::kNotes}; break;
      }
      // The list kinds are left out under their main name because their headers carry a number;
      // the loop after the map deals with those.
      if (!f.csv.empty() && f.kind != CardField::Kind::kPhones && f.kind != CardField::Kind::kDescriptions)
        m.emplace(Upper(f.csv), c);
      for (std::string_view also : f.csv_also)
        if (!also.empty()) m.emplace(Upper(also), c);
    }
    return m;
  }();
  std::string up = Upper(Trim(header));
  if (const auto it = names.find(up); it != names.end()) return it->second;
  // Numbered columns of a list: "Phone 1" (and "Phone 1 - Value"), "Description 2".
  for (const CardField& f : kCardFields) {
    if (f.kind != CardField::Kind::kPhones && f.kind != CardField::Kind::kDescriptions) continue;
    const std::string list = Upper(f.csv) + " ";
    if (!up.starts_with(list)) continue;
    if (f.kind == CardField::Kind::kDescriptions) return {Col::kDescription};
    // Up to two characters may follow the list's name and blank, which lets "PHONE 1" and "PHONE
    // 12" through; a longer header counts only if it ends in " - VALUE". "PHONE 1 - TYPE" goes on
    // to the test below.
    if (up.ends_with(" - VALUE") || up.size() <= list.size() + 2) return {Col::kPhone};
  }
  // The kind of a value in the column beside it ("Phone 1 - Type").
  if (up.ends_with(" - TYPE") || up.ends_with(" - LABEL")) return {Col::kIgnored};
  // The address as one text, beside its parts.
  if (up.starts_with("ADDRESS ") && up.ends_with(" - FORMATTED")) return {Col::kFormattedAddress};
  return {};
}

// The multiple values Google writes in one field.
std::vector<std::string> Values(const std::string& v) {
  // "a ::: b" gives "a" and "b"; a text without the separator gives itself as the one value. The
  // separator is five characters long, hence the step of 5.
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    const size_t sep = v.find(" ::: ", at);
    out.push_back(Trim(v.substr(at, sep == std::string::npos ? std::string::npos : sep - at)));
    if (sep == std::string::npos) break;
    at = sep + 5;
  }
  return out;
}

// One data row of a CSV file into a card.
bool CsvCard(const std::vector<std::string>& header, const std::vector<Column>& cols, int line, int index,
             const std::vector<std::string>& row, ReadCard& rc, std::string& error) {
  rc.line = line;
  rc.index = index;
  Card& c = rc.card;
  std::map<size_t, std::string> ext;  // by the phone it is beside, from 0
  std::vector<std::string> phones;
  std::string formatted;  // the column of an address given only as one text
  // A row may be shorter than the header, and its missing cells count as blank; cells beyond the
  // header are dealt with after the loop.
  for (size_t i = 0; i < row.size() && i < cols.size(); ++i) {
    const std::string v = Trim(row[i]);
    // Blank cells are skipped, so if two columns lead to the same field, a blank one does not wipe
    // out the other's value.
    if (v.empty()) continue;
    switch (cols[i].col) {
      case Col::kField: Put(c, *cols[i].field, v); break;
      case Col::kUid: c.uid = v; break;
      case Col::kNumber: c.number = std::atoi(v.c_str()), rc.has_numbers = true; break;
      case Col::kPhone:
        for (const std::string& each : Values(v)) phones.push_back(each);
        break;
      case Col::kExt: ext[static_cast<size_t>(cols[i].n)] = v; break;
      case Col::kDescription: c.categories.push_back(v); break;
      case Col::kCategories:
        for (std::string each : Values(v)) {
          if (each.starts_with("* ")) continue;  // the exporter's own system groups
          for (const std::string& part : Split(each, ';'))
            if (!Trim(part).empty()) c.categories.push_back(Trim(part));
        }
        break;
      case Col::kNotes: {
        // Our own: dated notes, a blank line between; anyone else's: one note.
        std::string rest = row[i];
        rest.erase(std::remove(rest.begin(), rest.end(), '\r'), rest.end());
        Note n;
        if (!OurNote(rest, n)) {
          c.notes.push_back({0, Trim(rest)});
          break;
        }
        // A blank line ends a note only if a note in our form follows it. In "2026-11-02:
        // a\n\nb\n\n2026-11-05: c" the first blank line is followed by "b" and stays inside the
        // note; the second, at 4 in the note's text, splits it into "a\n\nb" and the rest. The
        // rest is shorter each round, so the loop ends.
        while (true) {
          OurNote(rest, n);
          size_t next = std::string::npos;
          for (size_t at = n.text.find("\n\n"); at != std::string::npos; at = n.text.find("\n\n", at + 1)) {
            Note probe;
            if (OurNote(n.text.substr(at + 2), probe)) {
              next = at;
              break;
            }
          }
          std::string tail = next == std::string::npos ? "" : n.text.substr(next + 2);
          if (next != std::string::npos) n.text = n.text.substr(0, next);
          c.notes.push_back(n);
          if (tail.empty()) break;
          rest = tail;
        }
        break;
      }
      case Col::kSkip: Dropped(rc, Trim(header[i])); break;
      // Remembers the header and not the value: it is needed only for the report below, which is
      // made when no street, city or zip was found.
      case Col::kFormattedAddress: formatted = Trim(header[i]); break;
      case Col::kIgnored: break;
    }
  }
  for (size_t i = cols.size(); i < row.size(); ++i)
    if (!Trim(row[i]).empty()) Dropped(rc, "values beyond the header's columns");
  if (!formatted.empty() && c.street.empty() && c.city.empty() && c.zip.empty()) Dropped(rc, formatted);
  for (size_t k = 0; k < phones.size(); ++k) {
    Phone p;
    if (!ParsePhone(phones[k], p)) {
      Dropped(rc, "a telephone without digits");
      continue;
    }
    // An extension written in the number itself goes before one from a column beside it.
    if (const auto beside = ext.find(c.phones.size()); p.ext.empty() && beside != ext.end()) p.ext = beside->second;
    c.phones.push_back(p);
  }
  if (c.last.empty() && c.first.empty() && c.company.empty()) {
    error = Where(line, rc.index) + "a row without a name";
    return false;
  }
  TidyInitial(c);
  return true;
}

}  // namespace

// RFC 4180 records read a block at a time, the first one the header.
struct ContactReader::Csv {
  explicit Csv(TextSource& source) : source(source) {}

  // True with the next row that is not empty and the line it starts on;
  // false at the end, or with `error` set (an unterminated quote, a field
  // beyond its cap, text that is not UTF-8).
  bool NextRow(std::vector<std::string>& row, int& start, std::string& error) {
    while (true) {
      row.assign(1, std::string());
      start = line;
      // Where the current field begins, which differs from `start` once an earlier quoted field of
      // the row has held a line break.
      int field_line = line;
      enum { kPlain, kQuoted, kQuoteInQuoted } state = kPlain;
      bool field_start = true, any = false;
      const auto field_done = [&]() {
        const std::string& f = row.back();
        const size_t bad = FirstInvalidUtf8(f);
        if (bad == std::string::npos) return true;
        error = Where(field_line + static_cast<int>(std::count(f.begin(), f.begin() + static_cast<long>(bad), '\n')), 0) +
                "invalid UTF-8";
        return false;
      };
      while (true) {
        // A row may run over any number of blocks: its state and text live outside the block, and
        // characters are copied into `row` before the next block is fetched.
        if (at == block.size()) {
          const TextSource::Got got = source.Block(block);
          at = 0;
          if (got == TextSource::Got::kFailed) {
            error = Where(line, 0) + "the file cannot be read";
            return false;
          }
          if (got == TextSource::Got::kEnd) {
            // An empty block is the sign of the end of the text, tested below where an empty row
            // is met.
            block = {};
            break;
          }
        }
        const char c = block[at];
        // The flag is a member, as the '\r' that ended a row and its '\n' may fall into different
        // calls or blocks. Without it, "\r\n" would count as two lines and the line numbers in
        // messages would be off.
        if (after_cr) {  // "\r\n" ends one line
          after_cr = false;
          if (c == '\n') {
            ++at;
            continue;
          }
        }
        any = true;
        if (state == kQuoted) {
          ++at;
          if (c == '"') {
            state = kQuoteInQuoted;
            continue;
          }
          if (c == '\n') ++line;
          row.back() += c;
          // Quoted fields may hold long notes and get the larger cap; plain ones are held to
          // kMaxLine. `rows` does not count the current row yet but does count the header, so it
          // is the number of this data row, and 0 for the header.
          if (row.back().size() > kMaxCard) {
            error = Where(start, rows) + "a field longer than " + std::to_string(kMaxCard) + " bytes";
            return false;
          }
          continue;
        }
        if (state == kQuoteInQuoted) {
          // Two quotes inside a quoted field stand for one: `"a ""b"""` is read as `a "b"`.
          if (c == '"') {
            row.back() += '"';
            ++at;
            state = kQuoted;
            continue;
          }
          // The character is not consumed here; it falls through to the plain rules, where a comma
          // or line end finishes the field.
          state = kPlain;  // the quote closed the quoted part; what follows is plain
        }
        ++at;
        // A quote opens a quoted field only as its first character; in `5" pipe` it is plain text.
        if (c == '"' && field_start) {
          state = kQuoted;
          field_start = false;
          continue;
        }
        if (c == ',') {
          if (!field_done()) return false;
          row.emplace_back();
          field_start = true;
          field_line = line;
          continue;
        }
        if (c == '\n' || c == '\r') {
          ++line;
          after_cr = c == '\r';
          break;
        }
        field_start = false;
        row.back() += c;
        if (row.back().size() > kMaxLine) {
          error = Where(start, rows) + "a field longer than " + std::to_string(kMaxLine) + " bytes";
          return false;
        }
      }
      // A quote that was the very last character leaves kQuoteInQuoted, which is a proper end;
      // only kQuoted means that the closing quote never came.
      if (state == kQuoted) {
        error = Where(start, rows) + "a quoted field never ends";
        return false;
      }
      if (!field_done()) return false;
      if (row.size() == 1 && row[0].empty()) {  // an empty line
        // The end is reached when not one character was read for this row and the block is empty.
        // Otherwise the line was merely blank and the next one is tried.
        if (!any && block.empty()) return false;
        continue;
      }
      ++rows;
      return true;
    }
  }

  // Reads the header: false with `error` set when there is none or none of
  // its columns is known.
  bool Header(std::vector<std::string>& unknown, std::string& error) {
    // Must be called once before Next: it fills `header` and `cols`, which run in parallel, and
    // counts the header in `rows`. Columns not known are listed in `unknown` but do not stop the
    // reading as long as one is known.
    int start = 0;
    if (!NextRow(header, start, error)) {
      if (error.empty()) error = Where(1, 0) + "an empty file";
      return false;
    }
    bool known = false;
    for (const std::string& h : header) {
      cols.push_back(ColumnOf(h));
      if (cols.back().col == Col::kSkip) unknown.push_back(Trim(h));
      else known = true;
    }
    if (!known) {
      error = Where(1, 0) + "not a CSV file of contacts: no column of its header is known";
      return false;
    }
    return true;
  }

  bool Next(ReadCard& out, std::string& error) {
    int start = 0;
    if (!NextRow(row, start, error)) return false;
    // NextRow has counted this row and the header, so rows - 1 is the number of the data row, from
    // 1.
    return CsvCard(header, cols, start, rows - 1, row, out, error);
  }

  TextSource& source;
  std::string_view block;
  size_t at = 0;
  int line = 1;
  int rows = 0;  // read so far, the header included
  bool after_cr = false;
  std::vector<std::string> header, row;
  std::vector<Column> cols;
};

// Appends to `cards`; rows read before an error stay there. `error` must be empty on entry, as for
// ParseVcards.
bool ReadCsv(std::string_view text, std::vector<ReadCard>& cards, std::vector<std::string>& unknown,
             std::string& error) {
  TextSource source(text);
  if (source.Peek(3) == "\xEF\xBB\xBF") source.Skip(3);
  ContactReader::Csv reader(source);
  if (!reader.Header(unknown, error)) return false;
  ReadCard rc;
  while (reader.Next(rc, error)) {
    cards.push_back(std::move(rc));
    // CsvCard appends to the record and sets only what the row holds, so each row needs a new one;
    // a moved-from record can't be relied on to be empty.
    rc = ReadCard();
  }
  return error.empty();
}

// The text ---------------------------------------------------------------

bool TextSource::Fill(size_t n) {
  if (file_ == nullptr || text_.size() - at_ >= n || eof_) return !failed_;
  // Drops the text already used, so the buffer stays about as large as what is unread, however
  // long the file.
  buffer_.erase(0, at_);
  at_ = 0;
  while (buffer_.size() < n && !eof_) {
    const size_t had = buffer_.size();
    const size_t want = std::max<size_t>(n - had, size_t{1} << 20);
    buffer_.resize(had + want);
    const size_t got = std::fread(buffer_.data() + had, 1, want, file_);
    buffer_.resize(had + got);
    // fread gives fewer bytes than asked for only at the end or on an error, and ferror tells
    // which. Both stop further reading.
    if (got < want) {
      failed_ = std::ferror(file_) != 0;
      eof_ = true;
    }
  }
  // Resizing may have moved the buffer, and the old view would point to freed memory.
  text_ = buffer_;
  return !failed_;
}

// One line without its '\n'; a last line with none is given as well. The view holds until the next
// read. Too long a line is not consumed, so a caller has to stop there.
TextSource::Got TextSource::Line(std::string_view& line, size_t max) {
  size_t searched = at_;
  while (true) {
    const size_t nl = text_.find('\n', searched);
    if (nl != std::string_view::npos) {
      if (nl - at_ > max) return Got::kTooLong;
      line = text_.substr(at_, nl - at_);
      at_ = nl + 1;
      return Got::kText;
    }
    const size_t left = text_.size() - at_;
    // More than `max` bytes without a line end is already too long. Stopping here keeps a file
    // with no line breaks from being loaded whole.
    if (left > max) return Got::kTooLong;
    if (file_ == nullptr || eof_) {
      // After a read error the unfinished line is withheld, as it may be cut short; full lines
      // ahead of it have been given out.
      if (failed_) return Got::kFailed;
      if (left == 0) return Got::kEnd;
      line = text_.substr(at_);
      at_ = text_.size();
      return Got::kText;
    }
    // Gives up only if the read failed and brought nothing; whatever did arrive is searched first.
    if (!Fill(left + (size_t{1} << 20)) && left == text_.size() - at_) return Got::kFailed;
    // Fill may have moved at_, so the place is worked out anew. The `left` bytes before it are
    // known to hold no '\n' and are not searched again.
    searched = at_ + left;
  }
}

// Gives all unread text at once and counts it as used: the whole of a text in memory, or what is
// loaded of a file. The view holds until the next read.
TextSource::Got TextSource::Block(std::string_view& block) {
  if (at_ == text_.size() && file_ != nullptr && !eof_) Fill(size_t{1} << 20);
  if (failed_) return Got::kFailed;
  if (at_ == text_.size()) return Got::kEnd;
  block = text_.substr(at_);
  at_ = text_.size();
  return Got::kText;
}

// Shows up to `n` bytes without using them up; fewer come back if the text ends sooner.
std::string_view TextSource::Peek(size_t n) {
  Fill(n);
  return text_.substr(at_, n);
}

// Moves only within what is loaded, so Peek at least as many bytes first.
void TextSource::Skip(size_t n) { at_ += std::min(n, text_.size() - at_); }

// Both formats ------------------------------------------------------------

ContactReader::ContactReader(std::string_view name, TextSource& source) : name_(name), source_(source) {}
// Defined here, where Vcards and Csv are complete types, as destroying the objects held by pointer
// requires.
ContactReader::~ContactReader() = default;

// Chooses the format, by content first and by the file name's extension second: a file beginning
// with BEGIN:VCARD is read as vCards even if named .csv. A calendar is refused, and whatever
// remains is taken for CSV, whose header then has to be known.
bool ContactReader::Start(std::string& error) {
  std::string_view probe = source_.Peek(4096);
  const bool bom = probe.starts_with("\xEF\xBB\xBF");
  if (bom) probe.remove_prefix(3);
  while (!probe.empty() && std::isspace(static_cast<unsigned char>(probe.front()))) probe.remove_prefix(1);
  const std::string_view name = name_;
  // Without a dot the extension is empty, since substr begins at the end of the name.
  const std::string ext = Upper(name.substr(name.rfind('.') == std::string_view::npos ? name.size() : name.rfind('.')));
  const bool looks_vcard = Upper(probe.substr(0, 11)) == "BEGIN:VCARD";
  if (Upper(probe.substr(0, 15)) == "BEGIN:VCALENDAR" || ext == ".ICS" || ext == ".IFB") {
    error = Where(1, 0) + "an iCalendar file, which --import does not read (it reads vCards and CSV)";
    return false;
  }
  // Done only after the format tests, which look at a view of the same text, and before a reader
  // is made, so that the mark does not become part of the first property or header name.
  if (bom) source_.Skip(3);
  if (looks_vcard || ext == ".VCF" || ext == ".VCARD") {
    vcards_ = std::make_unique<Vcards>(source_);
    return true;
  }
  csv_ = std::make_unique<Csv>(source_);
  return csv_->Header(unknown_, error);
}

// The next contact, or false at the end or on an error; an empty `error` tells the two apart. The
// source is first touched here and not in the constructor, so trouble with the format comes out as
// an ordinary error. After the first false nothing more is read.
bool ContactReader::Next(ReadCard& out, std::string& error) {
  error.clear();
  if (done_) return false;
  if (!started_) {
    started_ = true;
    if (!Start(error)) {
      done_ = true;
      return false;
    }
  }
  // A new record for each call, as both ways of filling it append to its lists.
  out = ReadCard();
  bool got = false;
  if (csv_) {
    got = csv_->Next(out, error);
  } else {
    ParsedCard parsed;
    // vcards_->card is the number of cards begun, so it is the number of the one just returned,
    // from 1.
    got = vcards_->Next(parsed, error) && CardFromVcard(parsed, vcards_->card, out, error);
  }
  if (!got) done_ = true;
  return got;
}

// Reads a whole text through ContactReader. The contacts ahead of an error remain in `cards`, and
// `unknown` is set either way. Unlike ParseVcards and ReadCsv it may be called with an old message
// in `error`, as Next clears it.
bool ReadContacts(std::string_view name, std::string_view text, std::vector<ReadCard>& cards,
                  std::vector<std::string>& unknown, std::string& error) {
  TextSource source(text);
  ContactReader reader(name, source);
  ReadCard rc;
  while (reader.Next(rc, error)) cards.push_back(std::move(rc));
  unknown = reader.unknown();
  return error.empty();
}

}  // namespace brinmore::exchange
