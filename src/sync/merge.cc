/*
 * Builds the card to send over one the server already has. MergeCard goes through the server's
 * text twice: parsed into a card, to learn which values our fields took, and line by line, to keep
 * properties they did not take. It then writes our lines, with the server's UID in place of ours,
 * and the kept lines after them. The text functions share one form, the unfolded lines that
 * CardLines returns, and exchange::Fold folds lines again on the way out.
 */
#include "sync/merge.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "exchange/read.h"
#include "exchange/write.h"

namespace brinmore::sync {
namespace {

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

std::string Trim(std::string s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// What our fields take: these properties of the server's card are ours to
// write, except the further addresses, phones and e-mail addresses that
// none of our fields holds.
bool Ours(const std::string& name) {
  static const std::set<std::string> names = {"N",    "FN",  "ORG",     "TITLE",  "ADR", "TEL", "EMAIL",
                                              "CATEGORIES", "NOTE", "UID", "RELATED", "REV", "VERSION"};
  return names.count(name) != 0 || name.starts_with("X-BRINMORE-");
}

std::string Digits(const exchange::Phone& p) { return p.number + "/" + p.ext; }

}  // namespace

std::vector<std::string> CardLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line that starts with a space or tab continues the one before. Just that one character is
    // removed: NOTE:ab followed by a space and cd gives NOTE:abcd.
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty()) lines.back() += line.substr(1);
    else if (!line.empty()) lines.emplace_back(line);
    at = end + 1;
  }
  return lines;
}

std::string PropertyName(std::string_view line) {
  const size_t end = line.find_first_of(";:");
  std::string name(line.substr(0, end));
  // A group stands before a dot in the name, so item1.TEL;TYPE=home gives TEL. Dots in parameters
  // or the value do not count, as they were cut off above.
  if (const size_t dot = name.find('.'); dot != std::string::npos) name = name.substr(dot + 1);
  return Upper(name);
}

std::string_view PropertyValue(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    // A quoted parameter may hold a colon, which must not be taken for the start of the value. The
    // result points into `line` and is valid only as long as that text is.
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ':' && !quoted) return line.substr(i + 1);
  }
  return {};
}

std::string UidOf(std::string_view text) {
  for (const std::string& l : CardLines(text))
    if (PropertyName(l) == "UID") return Trim(std::string(PropertyValue(l)));
  return {};
}

std::string VersionOf(std::string_view text) {
  for (const std::string& l : CardLines(text))
    if (PropertyName(l) == "VERSION") return Trim(std::string(PropertyValue(l)));
  return "3.0";
}

std::string MergeCard(std::string_view ours, std::string_view server) {
  if (server.empty()) return std::string(ours);
  std::vector<exchange::ParsedCard> parsed;
  std::string error;
  exchange::ReadCard taken;
  if (!exchange::ParseVcards(server, parsed, error) || parsed.size() != 1 ||
      !exchange::CardFromVcard(parsed[0], 1, taken, error))
    return std::string(ours);  // nothing of it can be told apart: ours alone
  const exchange::Card& b = taken.card;
  // The phones our fields hold of the server's card: those that fit, as many
  // as the record has phone fields.
  std::set<std::string> held_phones;
  // A phone past the limit, or one with `typed` set, is not put among the held ones. On a card
  // that is not kOther, the fourth of four different numbers is thus left for the TEL branch below
  // to keep.
  const size_t fields = b.kind == exchange::Card::Kind::kOther ? 1 : 3;
  for (size_t i = 0; i < b.phones.size() && i < fields; ++i)
    if (b.phones[i].typed.empty()) held_phones.insert(Digits(b.phones[i]));
  bool adr_taken = false;
  std::vector<std::string> kept;
  std::string uid_line;
  for (const std::string& line : CardLines(server)) {
    const std::string name = PropertyName(line);
    if (name == "BEGIN" || name == "END") continue;
    if (name == "UID") {
      uid_line = line;
      continue;
    }
    if (!Ours(name)) {
      kept.push_back(line);
      continue;
    }
    const std::string value = exchange::Unescape(PropertyValue(line));
    if (name == "TEL") {
      exchange::Phone p;
      if (exchange::ParsePhone(Trim(value), p) && !held_phones.count(Digits(p))) kept.push_back(line);
    } else if (name == "EMAIL") {
      std::string address = Trim(value);
      if (Upper(address.substr(0, 7)) == "MAILTO:") address = Trim(address.substr(7));
      if (!address.empty() && address != b.email) kept.push_back(line);
    } else if (name == "ADR") {
      std::vector<std::string> parts = exchange::Split(PropertyValue(line), ';');
      // Filled up to the seven parts of an ADR, so that 2, 3 and 5 (street, city, postal code)
      // exist in a short one too. Unescaping waits until after the split, or an escaped semicolon
      // would divide a part.
      parts.resize(std::max<size_t>(parts.size(), 7));
      for (std::string& s : parts) s = Trim(exchange::Unescape(s));
      // Only the first match counts as the address our fields hold; a second with the same street,
      // city and zip is kept.
      const bool ours_one = !adr_taken && parts[2] == b.street && parts[3] == b.city && parts[5] == b.zip;
      if (ours_one) adr_taken = true;
      else kept.push_back(line);
    }
  }
  std::string out = "BEGIN:VCARD\r\n";
  bool version_written = false;
  for (const std::string& line : CardLines(ours)) {
    const std::string name = PropertyName(line);
    if (name == "BEGIN" || name == "END") continue;
    if (name == "UID" && !uid_line.empty()) {
      out += exchange::Fold(uid_line) + "\r\n";
      continue;
    }
    if (name == "VERSION") version_written = true;
    out += exchange::Fold(line) + "\r\n";
  }
  // 13 is the length of BEGIN:VCARD with its line end (11 + 2), so VERSION lands right after
  // BEGIN, where vCard 4.0 demands it.
  if (!version_written) out = "BEGIN:VCARD\r\nVERSION:" + VersionOf(server) + "\r\n" + out.substr(13);
  for (const std::string& line : kept) out += exchange::Fold(line) + "\r\n";
  out += "END:VCARD\r\n";
  return out;
}

std::string WithUid(std::string_view text, std::string_view uid) {
  std::string out;
  bool done = false;
  for (const std::string& line : CardLines(text)) {
    // The new UID takes the place of the first one and further ones are dropped; a text with none
    // gets it just before END.
    if (PropertyName(line) == "UID") {
      if (!done) out += "UID:" + std::string(uid) + "\r\n";
      done = true;
      continue;
    }
    if (PropertyName(line) == "END" && !done) out += "UID:" + std::string(uid) + "\r\n", done = true;
    out += exchange::Fold(line) + "\r\n";
  }
  return out;
}

}  // namespace brinmore::sync
