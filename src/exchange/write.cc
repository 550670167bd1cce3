#include "exchange/write.h"

#include <array>
#include <charconv>

#include "text/dates.h"

namespace brinmore::exchange {

namespace {

// Text value escaping, appended: backslash, comma, semicolon and newline
// escaped, carriage returns left out. Runs without any are copied whole.
bool Escaped(char c) { return c == '\\' || c == ',' || c == ';' || c == '\n' || c == '\r'; }

void AppendEscaped(std::string& out, std::string_view v) {
  size_t at = 0;
  for (;;) {
    size_t next = at;
    while (next < v.size() && !Escaped(v[next])) ++next;
    if (next == v.size()) {
      out.append(v.substr(at));
      return;
    }
    out.append(v.substr(at, next - at));
    switch (v[next]) {
      case '\\': out += "\\\\"; break;
      case ',': out += "\\,"; break;
      case ';': out += "\\;"; break;
      case '\n': out += "\\n"; break;
      default: break;  // '\r'
    }
    at = next + 1;
  }
}

void FoldInto(std::string& out, std::string_view line) {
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
}

// A content line written straight into the card's text: begun, filled, and
// ended with CRLF, folded in place when it came out longer than a line.
class ContentLine {
 public:
  explicit ContentLine(std::string& out, std::string_view start) : out_(out), start_(out.size()) { out_.append(start); }
  ~ContentLine() {
    if (out_.size() - start_ > 75) {
      const std::string line = out_.substr(start_);
      out_.resize(start_);
      FoldInto(out_, line);
    }
    out_ += "\r\n";
  }
  ContentLine(const ContentLine&) = delete;
  ContentLine& operator=(const ContentLine&) = delete;

 private:
  std::string& out_;
  size_t start_;
};

void AppendIsoDate(std::string& out, int32_t date) {
  if (date == 0 || dates::Year(date) == 0) return;
  const int y = dates::Year(date), m = dates::Month(date), d = dates::Day(date);
  if (y < 0 || y > 9999) {
    out += IsoDate(date);
    return;
  }
  const char text[10] = {static_cast<char>('0' + y / 1000),     static_cast<char>('0' + y / 100 % 10),
                         static_cast<char>('0' + y / 10 % 10),  static_cast<char>('0' + y % 10), '-',
                         static_cast<char>('0' + m / 10),       static_cast<char>('0' + m % 10), '-',
                         static_cast<char>('0' + d / 10),       static_cast<char>('0' + d % 10)};
  out.append(text, sizeof text);
}

void AppendNumber(std::string& out, int64_t n) {
  char text[24];
  const auto r = std::to_chars(text, text + sizeof text, n);
  out.append(text, r.ptr);
}

void AppendCsvField(std::string& out, std::string_view v) {
  if (v.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(v);
    return;
  }
  out += '"';
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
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
  AppendEscaped(out, value);
  return out;
}

std::string Fold(std::string_view line) {
  if (line.size() <= 75) return std::string(line);
  std::string out;
  FoldInto(out, line);
  return out;
}

void AppendVcard(std::string& out, const Card& c, VcardVersion version) {
  const bool v4 = version == VcardVersion::k4;
  { ContentLine l(out, "BEGIN:VCARD"); }
  { ContentLine l(out, v4 ? "VERSION:4.0" : "VERSION:3.0"); }
  { ContentLine l(out, "UID:"); out += c.uid; }
  { ContentLine l(out, "FN:"); AppendEscaped(out, c.FormattedName()); }
  {
    ContentLine l(out, "N:");
    AppendEscaped(out, c.last);
    out += ';';
    AppendEscaped(out, c.first);
    out += ';';
    AppendEscaped(out, c.initial);
    out += ";;";
  }
  if (!c.company.empty()) {
    ContentLine l(out, "ORG:");
    AppendEscaped(out, c.company);
  }
  if (!c.position.empty()) {
    ContentLine l(out, "TITLE:");
    AppendEscaped(out, c.position);
  }
  if (!(c.suite.empty() && c.street.empty() && c.city.empty() && c.state.empty() && c.zip.empty())) {
    ContentLine l(out, v4 ? "ADR;TYPE=work:;" : "ADR;TYPE=WORK:;");
    for (const std::string* part : {&c.suite, &c.street, &c.city, &c.state, &c.zip}) {
      AppendEscaped(out, *part);
      out += ';';
    }
  }
  for (size_t i = 0; i < c.phones.size(); ++i) {
    const Phone& p = c.phones[i];
    // A number kept without its area code (000) is local: as text, since
    // "+1-000-..." would name a number that does not exist.
    const bool local = p.number.starts_with("000-");
    const std::string_view number = local ? std::string_view(p.number).substr(4) : std::string_view(p.number);
    if (v4 && !local) {
      ContentLine l(out, "TEL;VALUE=uri;TYPE=work,voice;PREF=");
      AppendNumber(out, static_cast<int64_t>(i + 1));
      out += ":tel:+1-";
      out += number;
      if (!p.ext.empty()) out.append(";ext=").append(p.ext);
    } else if (v4) {
      ContentLine l(out, "TEL;TYPE=work,voice;PREF=");
      AppendNumber(out, static_cast<int64_t>(i + 1));
      out += ':';
      out += number;
      if (!p.ext.empty()) out.append(" x").append(p.ext);
    } else {
      ContentLine l(out, "TEL;TYPE=WORK,VOICE:");
      out += number;
      if (!p.ext.empty()) out.append(" x").append(p.ext);
    }
  }
  if (!c.categories.empty()) {
    ContentLine l(out, "CATEGORIES:");
    for (size_t i = 0; i < c.categories.size(); ++i) {
      if (i) out += ',';
      AppendEscaped(out, c.categories[i]);
    }
  }
  for (const Note& n : c.notes) {
    ContentLine l(out, "NOTE:");
    AppendIsoDate(out, n.date);
    out += ": ";
    AppendEscaped(out, n.text);
  }
  if (c.kind == Card::Kind::kOther) {
    ContentLine l(out, v4 ? "RELATED;TYPE=co-worker:" : "X-BRINMORE-RELATED:");
    out += c.related_uid;
  }
  const auto x = [&](const char* name, const std::string& value) {
    if (value.empty()) return;
    ContentLine l(out, "X-BRINMORE-");
    out.append(name).append(":");
    AppendEscaped(out, value);
  };
  const auto x_date = [&](const char* name, int32_t date) {
    if (date == 0 || dates::Year(date) == 0) return;
    ContentLine l(out, "X-BRINMORE-");
    out.append(name).append(":");
    AppendIsoDate(out, date);
  };
  const auto x_number = [&](const char* name, int64_t n) {
    ContentLine l(out, "X-BRINMORE-");
    out.append(name).append(":");
    AppendNumber(out, n);
  };
  x("SALUTATION", c.salutation);
  if (c.kind == Card::Kind::kContact) {
    x("LETTERNAME", c.letter_name);
    x("SENDLETTERS", c.send_letters);
    x_date("LASTCONTACT", c.last_contact);
    x_date("NEXTCONTACT", c.next_contact);
    x_number("NUMBER", c.number);
  } else {
    x("COMMENT", c.comment);
    x_number("CONTACT-NUMBER", c.number);
    x_number("COMPANY-NUMBER", c.company_number);
  }
  { ContentLine l(out, "END:VCARD"); }
}

std::string VcardText(const Card& c, VcardVersion version) {
  std::string out;
  AppendVcard(out, c, version);
  return out;
}

std::string CsvHeader() {
  std::string out;
  for (size_t i = 0; i < kCsvColumns.size(); ++i) {
    if (i) out += ',';
    out += kCsvColumns[i];
  }
  out += "\r\n";
  return out;
}

void AppendCsvRow(std::string& out, const Card& c) {
  const auto field = [&out](std::string_view v) {
    AppendCsvField(out, v);
    out += ',';
  };
  field(c.uid);
  AppendNumber(out, c.number);
  out += ',';
  for (const std::string* v : {&c.last, &c.first, &c.initial, &c.salutation, &c.company, &c.position, &c.suite,
                               &c.street, &c.city, &c.state, &c.zip})
    field(*v);
  for (size_t i = 0; i < 3; ++i) {
    field(i < c.phones.size() ? std::string_view(c.phones[i].number) : std::string_view());
    field(i < c.phones.size() ? std::string_view(c.phones[i].ext) : std::string_view());
  }
  for (size_t i = 0; i < 6; ++i) field(i < c.categories.size() ? std::string_view(c.categories[i]) : std::string_view());
  AppendIsoDate(out, c.last_contact);
  out += ',';
  AppendIsoDate(out, c.next_contact);
  out += ',';
  field(c.letter_name);
  field(c.send_letters);
  // Notes as one text: each dated, newest first, a blank line between.
  std::string notes;
  for (const Note& n : c.notes) {
    if (!notes.empty()) notes += "\n\n";
    AppendIsoDate(notes, n.date);
    notes += ": ";
    notes += n.text;
  }
  AppendCsvField(out, notes);
  out += "\r\n";
}

std::string CsvRow(const Card& c) {
  std::string out;
  AppendCsvRow(out, c);
  return out;
}

}  // namespace brinmore::exchange
