#include "record/backend.h"

#include <algorithm>
#include <thread>

#include "record/sqlite/sqlite_file.h"
#include "record/postgres/pg_file.h"
#include "text/text.h"

namespace brinmore::record {

std::unique_ptr<FileBackend> MakeBackend(File& file) {
  if (file.engine().store().is_database()) return std::make_unique<PgFile>(file);
  return std::make_unique<SqliteFile>(file);
}

std::string QuoteName(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string ColumnName(const std::string& field, const std::string& prefix) {
  std::string p = prefix + ":";
  if (field.compare(0, p.size(), p) == 0 && field.size() > p.size()) return field.substr(p.size());
  std::string s = field;
  std::replace(s.begin(), s.end(), ':', '_');
  return s;
}

// Most text is ASCII, which needs no conversion.
void DecodeInto(const unsigned char* s, int n, char32_t* out, int width) {
  int i = 0, o = 0;
  while (i < n && o < width && s[i] < 0x80) out[o++] = s[i++];
  if (i < n && o < width) {
    std::u32string rest = FromUtf8(std::string_view(reinterpret_cast<const char*>(s + i), n - i));
    for (size_t j = 0; j < rest.size() && o < width; ++j) out[o++] = rest[j];
  }
  std::fill(out + o, out + width, U' ');
}

std::string FoldKey(const char32_t* p, int width) {
  std::string out;
  out.reserve(static_cast<size_t>(width));
  for (int i = 0; i < width; ++i) {
    char32_t c = p[i];
    if (c < 0x80) {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    } else {
      out += ToUtf8(UpperChar(c));
    }
  }
  return out;
}

std::vector<KeyValue> BufferKey(const File& file, int order) {
  std::vector<KeyValue> key;
  if (order < 0) return key;
  for (const Field* c : file.keys()[order]->components()) {
    KeyValue v;
    if (c->kind() == Field::Kind::kLong) {
      v.is_int = true;
      v.i = *static_cast<const LongField*>(c)->data();
    } else {
      v.s = FoldKey(static_cast<const StrField*>(c)->data(), c->width());
    }
    key.push_back(std::move(v));
  }
  return key;
}

std::string DeclarationText(const File& file, bool keys) {
  std::string d;
  if (!keys) {
    d = file.name() + " " + file.prefix();
    for (const Field* f : file.fields()) {
      switch (f->kind()) {
        case Field::Kind::kString: d += "; " + f->name() + " STRING(" + std::to_string(f->width()) + ")"; break;
        case Field::Kind::kLong: d += "; " + f->name() + " LONG"; break;
        case Field::Kind::kMemo: {
          auto* m = static_cast<const MemoField*>(f);
          d += "; " + f->name() + " MEMO(" + std::to_string(m->lines()) + "x" + std::to_string(m->line_width()) + ")";
          break;
        }
        case Field::Kind::kGroup: break;
      }
    }
    return d;
  }
  for (const Key* k : file.keys()) {
    if (!d.empty()) d += "; ";
    d += k->name() + "(";
    for (size_t i = 0; i < k->components().size(); ++i) d += (i ? "," : "") + k->components()[i]->name();
    d += ")";
    if (k->unique()) d += " UNIQUE";
  }
  return d;
}

bool RetryOverHoldSpan(int retries, const std::function<bool()>& attempt,
                       const std::function<bool(int waited_ms)>& waited) {
  if (attempt()) return true;
  const auto start = std::chrono::steady_clock::now();
  retries = std::max(retries, 1);
  const auto pause = kHoldSpan / retries;
  for (int i = 0; i < retries; ++i) {
    // Slept in short steps, so that a station that reports the wait can
    // give up within a few milliseconds of the user asking.
    const auto until = std::chrono::steady_clock::now() + pause;
    while (std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
      const auto so_far = std::chrono::steady_clock::now() - start;
      if (so_far >= kReportAfter &&
          !waited(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(so_far).count())))
        return false;
    }
    if (attempt()) return true;
  }
  return false;
}

}  // namespace brinmore::record
