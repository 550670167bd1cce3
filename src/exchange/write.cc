#include "exchange/write.h"

#include <array>

namespace brinmore::exchange {

namespace {

// A vCard component list (N, ADR): each part escaped, joined by ';'.
std::string Parts(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (std::string_view p : parts) {
    if (!first) out += ';';
    first = false;
    out += EscapeText(p);
  }
  return out;
}

void Line(std::string& out, std::string_view line) {
  out += Fold(line);
  out += "\r\n";
}

std::string CsvField(std::string_view v) {
  if (v.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(v);
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Notes as one text: each dated, newest first, a blank line between.
std::string NotesText(const Card& card) {
  std::string out;
  for (const Note& n : card.notes) {
    if (!out.empty()) out += "\n\n";
    out += IsoDate(n.date) + ": " + n.text;
  }
  return out;
}

constexpr std::array<const char*, 30> kCsvColumns = {
    "UID",           "Number",        "Last Name",     "First Name",    "Initial",      "Salutation",
    "Company",       "Position",      "Suite",         "Street",        "City",         "State",
    "ZIP",           "Phone 1",       "Ext 1",         "Phone 2",       "Ext 2",        "Phone 3",
    "Ext 3",         "Description 1", "Description 2", "Description 3", "Description 4", "Description 5",
    "Description 6", "Last Contact",  "Next Contact",  "Letter Name",   "Send Letters", "Notes"};

}  // namespace

std::string EscapeText(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ',': out += "\\,"; break;
      case ';': out += "\\;"; break;
      case '\n': out += "\\n"; break;
      case '\r': break;
      default: out += c;
    }
  }
  return out;
}

std::string Fold(std::string_view line) {
  if (line.size() <= 75) return std::string(line);
  std::string out;
  size_t at = 0;
  size_t room = 75;
  while (line.size() - at > room) {
    size_t cut = at + room;
    while (cut > at && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out.append(line.substr(at, cut - at));
    out += "\r\n ";
    at = cut;
    room = 74;  // the leading blank counts
  }
  out.append(line.substr(at));
  return out;
}

std::string VcardText(const Card& c, VcardVersion version) {
  const bool v4 = version == VcardVersion::k4;
  std::string out;
  Line(out, "BEGIN:VCARD");
  Line(out, v4 ? "VERSION:4.0" : "VERSION:3.0");
  Line(out, "UID:" + c.uid);
  Line(out, "FN:" + EscapeText(c.FormattedName()));
  Line(out, "N:" + Parts({c.last, c.first, c.initial, "", ""}));
  if (!c.company.empty()) Line(out, "ORG:" + EscapeText(c.company));
  if (!c.position.empty()) Line(out, "TITLE:" + EscapeText(c.position));
  if (!(c.suite.empty() && c.street.empty() && c.city.empty() && c.state.empty() && c.zip.empty()))
    Line(out, std::string(v4 ? "ADR;TYPE=work:" : "ADR;TYPE=WORK:") +
                  Parts({"", c.suite, c.street, c.city, c.state, c.zip, ""}));
  for (size_t i = 0; i < c.phones.size(); ++i) {
    const Phone& p = c.phones[i];
    if (v4) {
      std::string uri = "tel:+1-" + p.number;
      if (!p.ext.empty()) uri += ";ext=" + p.ext;
      Line(out, "TEL;VALUE=uri;TYPE=work,voice;PREF=" + std::to_string(i + 1) + ":" + uri);
    } else {
      Line(out, "TEL;TYPE=WORK,VOICE:" + p.number + (p.ext.empty() ? "" : " x" + p.ext));
    }
  }
  if (!c.categories.empty()) {
    std::string list;
    for (const std::string& cat : c.categories) list += (list.empty() ? "" : ",") + EscapeText(cat);
    Line(out, "CATEGORIES:" + list);
  }
  for (const Note& n : c.notes) Line(out, "NOTE:" + EscapeText(IsoDate(n.date) + ": " + n.text));
  if (c.kind == Card::Kind::kOther)
    Line(out, (v4 ? "RELATED;TYPE=co-worker:" : "X-BRINMORE-RELATED:") + c.related_uid);
  const auto x = [&](const char* name, const std::string& value) {
    if (!value.empty()) Line(out, std::string("X-BRINMORE-") + name + ":" + EscapeText(value));
  };
  x("SALUTATION", c.salutation);
  if (c.kind == Card::Kind::kContact) {
    x("LETTERNAME", c.letter_name);
    x("SENDLETTERS", c.send_letters);
    x("LASTCONTACT", IsoDate(c.last_contact));
    x("NEXTCONTACT", IsoDate(c.next_contact));
    x("NUMBER", std::to_string(c.number));
  } else {
    x("COMMENT", c.comment);
    x("CONTACT-NUMBER", std::to_string(c.number));
    x("COMPANY-NUMBER", std::to_string(c.company_number));
  }
  Line(out, "END:VCARD");
  return out;
}

std::string CsvHeader() {
  std::string out;
  for (size_t i = 0; i < kCsvColumns.size(); ++i) out += (i ? "," : "") + std::string(kCsvColumns[i]);
  return out + "\r\n";
}

std::string CsvRow(const Card& c) {
  std::array<std::string, 6> desc;
  for (size_t i = 0; i < c.categories.size() && i < 6; ++i) desc[i] = c.categories[i];
  std::array<std::string, 3> phone, ext;
  for (size_t i = 0; i < c.phones.size() && i < 3; ++i) phone[i] = c.phones[i].number, ext[i] = c.phones[i].ext;
  const std::array<std::string, kCsvColumns.size()> values = {c.uid,       std::to_string(c.number), c.last,    c.first,   c.initial,
                                c.salutation, c.company, c.position, c.suite,   c.street,
                                c.city,      c.state,   c.zip,      phone[0],  ext[0],
                                phone[1],    ext[1],    phone[2],   ext[2],    desc[0], desc[1], desc[2], desc[3], desc[4], desc[5],
                                IsoDate(c.last_contact), IsoDate(c.next_contact), c.letter_name,
                                c.send_letters, NotesText(c)};
  std::string out;
  bool first = true;
  for (const std::string& v : values) {
    if (!first) out += ',';
    first = false;
    out += CsvField(v);
  }
  return out + "\r\n";
}

}  // namespace brinmore::exchange
