/*
 * Turns a Message into the text of a plain-text mail, and checks and parses mailbox text. Compose
 * drives the writing: it normalizes the body, picks a transfer encoding, then builds the header
 * lines through Mailbox, HeaderText and DateHeader. Text bound for a header passes through OneLine
 * first, and is then kept as ASCII, quoted or turned into encoded words. The folding helpers share
 * no state; each takes `used`, the columns already filled on the current line, so a caller must
 * pass the length of what it has written there.
 */
#include "output/mail/message.h"

#include <algorithm>
#include <array>
#include <vector>

#include "text/text.h"

namespace brinmore::output::mail {
namespace {

// A goal, not a limit: folding happens only at blanks or between encoded words, so a long unbroken
// word may pass it.
constexpr std::size_t kLineGoal = 78;   // header lines fold before this
constexpr std::size_t kQpLine = 76;     // quoted-printable line length
constexpr std::size_t kMaxLine = 998;   // any line of a message

// Covers C0, DEL and C1 plus the Unicode line and paragraph separators, so tab, CR and LF count as
// controls too.
bool IsControl(char32_t c) { return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029; }

// Bytes of 0x80 and up fail whether char is signed or not: they are either negative or above 0x7e.
// An empty string passes.
bool PrintableAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// The characters a display name may hold without quotes (RFC 5322 atext and
// the blank between words).
bool IsPhraseChar(char c) {
  // The period is not in the set, so a name such as "J. Smith" fails here and Mailbox puts it in
  // quotes.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kDigits[(v >> shift) & 63];
  }
  // One or two bytes are left over. They fill the high end of the 24-bit group and "=" pads the
  // output to four digits: "M" alone gives "TQ==".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Printable ASCII folded at blanks so that lines stay under kLineGoal where
// a blank allows.
std::string FoldAscii(std::string_view text, std::size_t used) {
  std::string out;
  std::size_t column = used;
  while (column + text.size() > kLineGoal) {
    const std::size_t room = kLineGoal > column ? kLineGoal - column : 0;
    // Takes the last blank that still fits. Position 0 is the blank that opens a continuation
    // line; cutting there would remove nothing and loop forever, so the search then goes forward
    // to the next blank and accepts a longer line.
    std::size_t cut = text.rfind(' ', room);
    if (cut == std::string_view::npos || cut == 0) cut = text.find(' ', 1);
    if (cut == std::string_view::npos) break;
    out.append(text.substr(0, cut));
    out += '\n';  // the blank at cut begins the next line
    text.remove_prefix(cut);
    column = 0;
  }
  out.append(text);
  return out;
}

// Column reached after writing s. `used` counts only when s has no line break, since otherwise the
// last line starts afresh.
std::size_t LastLineLength(std::string_view s, std::size_t used) {
  const std::size_t nl = s.rfind('\n');
  return nl == std::string_view::npos ? used + s.size() : s.size() - nl - 1;
}

// Encoded words, each whole characters of UTF-8, one a line.
std::string EncodedWords(std::string_view utf8, std::size_t used) {
  std::string out;
  std::size_t column = used;
  while (!utf8.empty()) {
    // "=?UTF-8?B?" and "?=" take 12 of the line; 4 characters carry 3 bytes.
    const std::size_t room = column + 12 + 8 <= kLineGoal ? kLineGoal - column - 12 : 8;
    // Whole groups of four digits only, so a full word needs no padding. After "Subject: " the
    // column is 9, room is 57, and 57 / 4 * 3 gives 42 bytes, or 56 digits. The loop below then
    // backs up while the cut would land on a UTF-8 continuation byte.
    std::size_t take = std::min(utf8.size(), room / 4 * 3);
    while (take < utf8.size() && take > 0 && (static_cast<unsigned char>(utf8[take]) & 0xc0) == 0x80) --take;
    // Room is never under 8, so at least 6 bytes are tried and a valid character fits. Zero comes
    // only from a long run of continuation bytes; taking up to 4 of them keeps the outer loop
    // moving.
    if (take == 0) take = std::min<std::size_t>(utf8.size(), 4);  // one character, whatever it costs
    if (!out.empty()) out += "\n ";
    out += "=?UTF-8?B?" + Base64(utf8.substr(0, take)) + "?=";
    utf8.remove_prefix(take);
    column = 1;
  }
  return out;
}

// A display name that needs encoding: its blank-separated words that are
// plain atoms stay as they are, each run of the others is one encoded word
// with its inner blanks. Readers differ on the blanks between two encoded
// words (some drop them as RFC 2047 says, some keep them), so a run is split
// into several words only when one would pass 75 characters.
std::string EncodedPhrase(std::string_view phrase, std::size_t used) {
  std::vector<std::string_view> words;
  for (std::size_t start = 0; start < phrase.size();) {
    std::size_t end = phrase.find(' ', start);
    if (end == std::string_view::npos) end = phrase.size();
    // Empty stretches are skipped, so repeated blanks shrink to one.
    if (end > start) words.push_back(phrase.substr(start, end - start));
    start = end + 1;
  }
  auto plain = [](std::string_view w) {
    // A word holding "=?" counts as not plain even if each character is allowed, because a reader
    // could take it for an encoded word.
    return w.find("=?") == std::string_view::npos && std::all_of(w.begin(), w.end(), IsPhraseChar);
  };
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < words.size();) {
    if (plain(words[i])) {
      pieces.emplace_back(words[i++]);
      continue;
    }
    std::string run(words[i++]);
    while (i < words.size() && !plain(words[i])) run += " " + std::string(words[i++]);
    // Column 1 stands for a fresh continuation line after its blank; the loop below decides
    // whether the piece really starts there. "Anna Müller" yields the pieces "Anna" and
    // "=?UTF-8?B?TcO8bGxlcg==?=".
    pieces.push_back(EncodedWords(run, 1));
  }
  std::string out;
  std::size_t column = used;
  for (const std::string& piece : pieces) {
    // Only the first line of a piece has to fit on the current line; later ones carry their own
    // breaks.
    const std::size_t first = std::min(piece.find('\n'), piece.size());
    if (!out.empty()) {
      if (column + 1 + first > kLineGoal) {
        out += "\n ";
        column = 1;
      } else {
        out += ' ';
        ++column;
      }
    }
    out += piece;
    column = LastLineLength(piece, column);
  }
  return out;
}

}  // namespace

// Returns an empty string when the address is acceptable, otherwise a message for the user. The
// length limit counts code points, not bytes, and characters outside ASCII are allowed.
std::string AddressProblem(std::string_view address) {
  const std::u32string text = FromUtf8(address);
  if (text.empty()) return "Not an e-mail address: it is blank";
  if (text.size() > 254) return "Not an e-mail address: over 254 characters";
  for (char32_t c : text) {
    if (IsControl(c)) return "Not an e-mail address: it holds a control character";
    if (c == U' ' || c == 0xa0) return "Not an e-mail address: it holds a blank";
    if (std::u32string_view(U"<>()[],;:\"\\").find(c) != std::u32string_view::npos)
      return "Not an e-mail address: it holds \"" + ToUtf8(c) + "\"";
    // U+FFFD is the replacement character for undecodable bytes. One typed literally is refused as
    // well.
    if (c == 0xfffd) return "Not an e-mail address: it is not UTF-8";
  }
  const std::size_t at = text.find(U'@');
  if (at == std::u32string::npos) return "Not an e-mail address: it needs an @";
  if (text.find(U'@', at + 1) != std::u32string::npos) return "Not an e-mail address: more than one @";
  if (at == 0) return "Not an e-mail address: nothing before the @";
  if (at + 1 == text.size()) return "Not an e-mail address: nothing after the @";
  const std::u32string domain = text.substr(at + 1);
  // Only empty labels are refused, so a domain without a dot passes.
  if (domain.front() == U'.' || domain.back() == U'.' || domain.find(U"..") != std::u32string::npos)
    return "Not an e-mail address: the part after the @ is not a domain";
  return {};
}

// A CR or LF left in a value would end its header line, so controls become blanks one for one:
// "a\r\nb" keeps two blanks. Trimming comes last so that it also sees the blanks made here.
std::string OneLine(std::string_view utf8) {
  std::u32string text = FromUtf8(utf8);
  for (char32_t& c : text)
    if (IsControl(c)) c = U' ';
  std::string out = ToUtf8(text);
  return Trim(out);
}

std::string HeaderText(std::string_view utf8, std::size_t used) {
  const std::string text = OneLine(utf8);
  // Printable ASCII goes as it is, unless it looks like an encoded word
  // itself, which a reader would decode.
  if (PrintableAscii(text) && text.find("=?") == std::string::npos) return FoldAscii(text, used);
  return EncodedWords(text, used);
}

// With a blank name the result is the bare address without angle brackets. Otherwise the name is
// written as plain words, a quoted string or encoded words, in that order of preference.
std::string Mailbox(std::string_view name, std::string_view address, std::size_t used) {
  const std::string phrase = OneLine(name);
  if (phrase.empty()) return std::string(address);
  std::string out;
  if (PrintableAscii(phrase) && phrase.find("=?") == std::string::npos) {
    if (std::all_of(phrase.begin(), phrase.end(), IsPhraseChar)) {
      out = phrase;
    } else {
      out = "\"";
      for (char c : phrase) {
        // Inside a quoted string these two would end it or start an escape, so each gets a
        // backslash.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
    }
  } else {
    out = EncodedPhrase(phrase, used);
  }
  // The 3 covers the blank and the two brackets. After "From: Ann" the column is 9, so an address
  // of 66 characters just fits in 78 and one of 67 moves to the next line.
  out += LastLineLength(out, used) + address.size() + 3 > kLineGoal ? "\n <" : " <";
  out.append(address);
  out += '>';
  return out;
}

// Accepts either a name followed by an address in angle brackets, or a bare address, which leaves
// the name empty. A closing ">" without any "<" gives nullopt, as does an address that
// PlausibleAddress refuses.
std::optional<NamedAddress> ParseMailbox(std::string_view text) {
  std::string s = Trim(text);
  NamedAddress result;
  if (!s.empty() && s.back() == '>') {
    // Searching from the end lets the name itself contain "<". With 9 characters and "<" at 4, the
    // address is the 9 - 4 - 2 = 3 characters between the brackets.
    const std::size_t open = s.rfind('<');
    if (open == std::string::npos) return std::nullopt;
    result.address = Trim(std::string_view(s).substr(open + 1, s.size() - open - 2));
    std::string name = Trim(std::string_view(s).substr(0, open));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    result.name = OneLine(name);
  } else {
    result.address = s;
  }
  if (!PlausibleAddress(result.address)) return std::nullopt;
  return result;
}

std::string QuotedPrintable(std::string_view body) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  std::size_t start = 0;
  // Start may equal the size: a body ending in LF has one last empty line, which adds nothing and
  // leaves through the break below.
  while (start <= body.size()) {
    std::size_t end = body.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = body.size();
    const std::string_view line = body.substr(start, end - start);
    std::size_t column = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      const bool at_end = i + 1 == line.size();
      std::string piece;
      // A blank or tab that ends a line is encoded, as =20 or =09, since mail transport may strip
      // trailing white space. "=" itself becomes =3D because it introduces escapes.
      if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !at_end)) {
        piece = static_cast<char>(c);
      } else {
        piece = {'=', kHex[c >> 4], kHex[c & 15]};
      }
      // A soft break leaves room for its "=" within the line.
      const std::size_t limit = at_end ? kQpLine : kQpLine - 1;
      // A piece is added whole, so an escape such as =C3 is never split by a soft break.
      if (column + piece.size() > limit) {
        out += "=\n";
        column = 0;
      }
      out += piece;
      column += piece.size();
    }
    if (last) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string DateHeader(std::time_t when) {
  // Fixed tables keep the names English, as mail headers require, whatever the locale.
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  localtime_r(&when, &tm);
  const long offset = tm.tm_gmtoff / 60;
  // The sign is printed separately, so hours and minutes must come from the absolute value: -210
  // minutes becomes "-0330".
  const long abs_offset = offset < 0 ? -offset : offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday % 7], tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                offset < 0 ? '-' : '+', abs_offset / 60, abs_offset % 60);
  return buf;
}

std::string Compose(const Message& m) {
  // The body's own line breaks, whatever ends them, become LF.
  std::string body;
  body.reserve(m.body.size() + 1);
  for (std::size_t i = 0; i < m.body.size(); ++i) {
    const char c = m.body[i];
    if (c == '\r') {
      body += '\n';
      // CRLF counts as one break, while a lone CR also becomes an LF.
      if (i + 1 < m.body.size() && m.body[i + 1] == '\n') ++i;
    } else {
      body += c;
    }
  }
  if (body.empty() || body.back() != '\n') body += '\n';

  bool plain = true;
  std::size_t line = 0;
  for (char c : body) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n') {
      line = 0;
      continue;
    }
    // The body stays as it is only if it is ASCII without controls other than tab and no line
    // passes 998 characters. One failure is enough, so the scan stops there.
    if (u >= 0x80 || u == 0 || (u < 0x20 && c != '\t') || u == 0x7f || ++line > kMaxLine) {
      plain = false;
      break;
    }
  }

  std::string out;
  // The numbers passed here and below are the lengths of the header names with their colon and
  // blank: 6, 4 and 9.
  out += "From: " + Mailbox(m.from.name, m.from.address, 6) + "\n";
  out += "To: " + Mailbox(m.to.name, m.to.address, 4) + "\n";
  out += "Subject: " + HeaderText(m.subject, 9) + "\n";
  out += "Date: " + DateHeader(m.date) + "\n";
  out += "Message-ID: <" + OneLine(m.message_id) + ">\n";
  out += "MIME-Version: 1.0\n";
  out += "Content-Type: text/plain; charset=utf-8\n";
  // The same flag picks the body's form below; the two must agree or readers would decode the body
  // wrongly.
  out += std::string("Content-Transfer-Encoding: ") + (plain ? "7bit" : "quoted-printable") + "\n";
  out += "User-Agent: brinmore\n";
  // The empty line ends the headers and starts the body.
  out += "\n";
  out += plain ? body : QuotedPrintable(body);
  if (out.back() != '\n') out += '\n';
  return out;
}

}  // namespace brinmore::output::mail
