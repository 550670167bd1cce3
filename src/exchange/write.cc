/*
 * Turns a card into vCard 3.0 or 4.0 text and into a CSV header and rows, by appending to a string
 * the caller owns. Both formats are driven by kCardFields. For vCards the table is regrouped once
 * into properties, and each content line is written through a scope object that folds and ends it.
 * CSV walks the table directly, and the header and row writers must step through it alike, or
 * values land under the wrong names. Input is taken as valid UTF-8 and is not checked here.
 */
#include "exchange/write.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "text/dates.h"

namespace brinmore::exchange {

namespace {

// Text value escaping, appended: backslash, comma, semicolon and newline
// escaped, carriage returns left out. Runs without any are copied whole.
bool Escaped(char c) { return c == '\\' || c == ',' || c == ';' || c == '\n' || c == '\r'; }

// Copies up to the next special character, writes its escape and goes on behind it: "a,b" goes out
// as "a", then "\,", then "b". A '\r' adds nothing, so CRLF in a value becomes a single "\n"
// escape.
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

// Cuts by bytes, as the limit counts octets. 150 ASCII bytes come out as 75, 74 and 1, the later
// pieces each behind a blank. No line end is added after the last piece.
void FoldInto(std::string& out, std::string_view line) {
  size_t at = 0;
  size_t room = 75;
  while (line.size() - at > room) {
    // A byte of the form 10xxxxxx continues a character, so the cut moves back to the byte that
    // starts it. In valid UTF-8 that is three bytes at most.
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
  // Keeps the offset where the line begins, not a pointer, because `out` may move in memory as the
  // value is appended.
  explicit ContentLine(std::string& out, std::string_view start) : out_(out), start_(out.size()) { out_.append(start); }
  // The line ends when the object goes out of scope, so whatever belongs to it must be appended
  // before that. Two of these alive at once on one string would mix their lines.
  ~ContentLine() {
    if (out_.size() - start_ > 75) {
      // FoldInto appends to the same string it would be reading, so the line is copied out and cut
      // off first.
      const std::string line = out_.substr(start_);
      out_.resize(start_);
      FoldInto(out_, line);
    }
    out_ += "\r\n";
  }
  // A copy would end the same line a second time.
  ContentLine(const ContentLine&) = delete;
  ContentLine& operator=(const ContentLine&) = delete;

 private:
  std::string& out_;
  size_t start_;
};

// Appends YYYY-MM-DD, or nothing for a blank date (0, or one whose year is 0); callers write their
// separators regardless.
void AppendIsoDate(std::string& out, int32_t date) {
  if (date == 0 || dates::Year(date) == 0) return;
  const int y = dates::Year(date), m = dates::Month(date), d = dates::Day(date);
  // The digits below are worked out for four-figure years only; other years go through IsoDate.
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

// The longest int64_t takes 20 characters with its sign, so to_chars cannot run out of room.
void AppendNumber(std::string& out, int64_t n) {
  char text[24];
  const auto r = std::to_chars(text, text + sizeof text, n);
  out.append(text, r.ptr);
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: Al "Bo" becomes "Al ""Bo""".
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

// A property of the field table, with the fields it holds: their values
// are its components (or its whole value), written when any is not blank.
struct TableProperty {
  // Views of the table's own strings, and below them pointers to its entries, so kCardFields must
  // outlive this.
  std::string_view name, params4, params3;
  int components = 0;  // 0: the whole value
  std::vector<const CardField*> fields;
};

// The properties of the field table in the order it first names them, the
// standard ones (written before the telephones) apart from ours (written
// after the notes, text before dates, as the cards have always had them).
struct TableProperties {
  std::vector<TableProperty> standard, own;
};

// Built on the first call and kept for the life of the program. The table is gone through twice,
// texts first and then dates, which puts our texts before our dates.
const TableProperties& PropertiesOfTheTable() {
  static const TableProperties properties = [] {
    // The standard's count of components, which a card writes whole even
    // where no field takes the last ones.
    constexpr std::pair<std::string_view, int> kComponents[] = {{"N", 5}, {"ADR", 7}};
    TableProperties all;
    for (const bool dates : {false, true})
      for (const CardField& f : kCardFields) {
        if (f.vcard.property.empty() || (f.kind == CardField::Kind::kDate) != dates) continue;
        const bool own = f.vcard.property.starts_with("X-");
        // Dates are taken only under X- names.
        if (!own && dates) continue;
        std::vector<TableProperty>& list = own ? all.own : all.standard;
        auto it = std::find_if(list.begin(), list.end(), [&](const TableProperty& p) { return p.name == f.vcard.property; });
        if (it == list.end()) {
          // The parameters come from the first field that names the property; those of later
          // fields with the same name are not looked at.
          list.push_back({f.vcard.property, f.vcard.params4, f.vcard.params3, 0, {}});
          // push_back may have moved the list, so the iterator is taken anew.
          it = list.end() - 1;
          for (const auto& [name, n] : kComponents)
            if (name == it->name) it->components = n;
        }
        // A component of -1 leaves the count at 0, the whole value; component 3 makes it at least
        // 4. ADR stays at 7 even if its fields stop earlier.
        it->components = std::max(it->components, f.vcard.component + 1);
        it->fields.push_back(&f);
      }
    return all;
  }();
  return properties;
}

// Writes one property from all its fields, or nothing when they are all blank. A date counts as
// blank by the same test AppendIsoDate uses.
void AppendProperty(std::string& out, const TableProperty& p, const Card& c, bool v4) {
  // N is on every card, even blank: 3.0 requires it.
  bool any = p.name == "N";
  for (const CardField* f : p.fields)
    any = any || (f->text != nullptr ? !(c.*f->text).empty() : c.*f->date != 0 && dates::Year(c.*f->date) != 0);
  if (!any) return;
  ContentLine l(out, p.name);
  out.append(v4 ? p.params4 : p.params3);
  out += ':';
  const auto value = [&](const CardField& f) {
    if (f.text != nullptr) AppendEscaped(out, c.*f.text);
    else AppendIsoDate(out, c.*f.date);
  };
  // A whole value has one field to give. It is written before `l` goes out of scope and ends the
  // line.
  if (p.components == 0) return value(*p.fields.front());
  // Components without a field stay empty but keep their semicolon: N with text in components 0
  // and 1 only gives "N:Doe;Ann;;;". Semicolons inside a value are escaped, so they cannot be
  // taken for these.
  for (int i = 0; i < p.components; ++i) {
    if (i) out += ';';
    for (const CardField* f : p.fields)
      if (f->vcard.component == i) value(*f);
  }
}

}  // namespace

std::string EscapeText(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  AppendEscaped(out, value);
  return out;
}

// Unlike a ContentLine, the result has no CRLF at its end.
std::string Fold(std::string_view line) {
  if (line.size() <= 75) return std::string(line);
  std::string out;
  FoldInto(out, line);
  return out;
}

// Appends the whole card and leaves what `out` already holds alone, so cards can be written one
// after another. Each block in braces is one content line, ended at its closing brace.
void AppendVcard(std::string& out, const Card& c, VcardVersion version) {
  const bool v4 = version == VcardVersion::k4;
  { ContentLine l(out, "BEGIN:VCARD"); }
  { ContentLine l(out, v4 ? "VERSION:4.0" : "VERSION:3.0"); }
  { ContentLine l(out, "UID:"); out += c.uid; }
  { ContentLine l(out, "FN:"); AppendEscaped(out, c.FormattedName()); }
  const TableProperties& table = PropertiesOfTheTable();
  for (const TableProperty& p : table.standard) AppendProperty(out, p, c, v4);
  for (size_t i = 0; i < c.phones.size(); ++i) {
    const Phone& p = c.phones[i];
    // A number kept without its area code (000) is local: as text, since
    // "+1-000-..." would name a number that does not exist.
    const bool local = p.number.starts_with("000-");
    // "000-555-0123" is written as "555-0123", in both versions.
    const std::string_view number = local ? std::string_view(p.number).substr(4) : std::string_view(p.number);
    if (v4 && !local) {
      ContentLine l(out, "TEL;VALUE=uri;TYPE=work,voice;PREF=");
      // PREF counts from 1, so the first phone is the preferred one. The 3.0 form has no PREF and
      // shows this by order alone.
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
      // This comma separates categories; one inside a category is escaped.
      if (i) out += ',';
      AppendEscaped(out, c.categories[i]);
    }
  }
  for (const Note& n : c.notes) {
    ContentLine l(out, "NOTE:");
    // Gives "NOTE:2024-03-07: text"; a note without a date starts with ": ".
    AppendIsoDate(out, n.date);
    out += ": ";
    AppendEscaped(out, n.text);
  }
  if (c.kind == Card::Kind::kOther) {
    ContentLine l(out, v4 ? "RELATED;TYPE=co-worker:" : "X-BRINMORE-RELATED:");
    out += c.related_uid;
  }
  // Our own properties come after the notes, as described at TableProperties.
  for (const TableProperty& p : table.own) AppendProperty(out, p, c, v4);
  const auto x_number = [&](const char* name, int64_t n) {
    ContentLine l(out, "X-BRINMORE-");
    out.append(name).append(":");
    AppendNumber(out, n);
  };
  if (c.kind == Card::Kind::kContact) {
    x_number("NUMBER", c.number);
  } else {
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

// Phones and descriptions take f.count columns, numbered from 1. A field A with B beside it and a
// count of 2 gives "A 1,B 1,A 2,B 2". Names go in unquoted, so the table's names must hold no
// comma or quote.
std::string CsvHeader() {
  std::string out;
  const auto column = [&out](std::string_view name, int n) {
    if (!out.empty()) out += ',';
    out.append(name);
    if (n > 0) out.append(" ").append(std::to_string(n));
  };
  for (const CardField& f : kCardFields) {
    if (f.csv.empty()) continue;
    if (f.kind != CardField::Kind::kPhones && f.kind != CardField::Kind::kDescriptions) {
      column(f.csv, 0);
      continue;
    }
    for (int i = 1; i <= f.count; ++i) {
      column(f.csv, i);
      if (!f.csv_beside.empty()) column(f.csv_beside, i);
    }
  }
  out += "\r\n";
  return out;
}

// A kind added here must call next() once for each column CsvHeader names for it. `first` is kept
// apart from `out`, which may already hold earlier rows.
void AppendCsvRow(std::string& out, const Card& c) {
  bool first = true;
  const auto next = [&] {
    if (!first) out += ',';
    first = false;
  };
  for (const CardField& f : kCardFields) {
    if (f.csv.empty()) continue;
    switch (f.kind) {
      case CardField::Kind::kText: next(), AppendCsvField(out, c.*f.text); break;
      case CardField::Kind::kDate: next(), AppendIsoDate(out, c.*f.date); break;
      case CardField::Kind::kUid: next(), AppendCsvField(out, c.uid); break;
      case CardField::Kind::kNumber: next(), AppendNumber(out, c.number); break;
      case CardField::Kind::kPhones:
        // Blank fields stand in for phones the card does not have, so later columns stay in line.
        for (size_t i = 0; i < static_cast<size_t>(f.count); ++i) {
          next(), AppendCsvField(out, i < c.phones.size() ? std::string_view(c.phones[i].number) : std::string_view());
          if (!f.csv_beside.empty())
            next(), AppendCsvField(out, i < c.phones.size() ? std::string_view(c.phones[i].ext) : std::string_view());
        }
        break;
      case CardField::Kind::kDescriptions:
        for (size_t i = 0; i < static_cast<size_t>(f.count); ++i)
          next(), AppendCsvField(out, i < c.categories.size() ? std::string_view(c.categories[i]) : std::string_view());
        break;
      case CardField::Kind::kNotes: {
        // Notes as one text: each dated, newest first, a blank line between.
        std::string notes;
        // The order is that of c.notes; nothing is sorted here.
        for (const Note& n : c.notes) {
          if (!notes.empty()) notes += "\n\n";
          AppendIsoDate(notes, n.date);
          notes += ": ";
          notes += n.text;
        }
        next(), AppendCsvField(out, notes);
        break;
      }
    }
  }
  out += "\r\n";
}

std::string CsvRow(const Card& c) {
  std::string out;
  AppendCsvRow(out, c);
  return out;
}

}  // namespace brinmore::exchange
