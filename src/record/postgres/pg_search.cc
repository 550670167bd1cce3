// The database store's search index: a searched file keeps, in a table of
// its own beside the records, each record's date and its words as a
// tsvector under a GIN index, written in the same transaction as the
// record. The words come folded from the file's declaration and go in as
// they are, without the server's parser or dictionaries, whose notion of a
// word depends on the server's locale: each distinct word once, without
// positions (a search needs none: the records decide a phrase), and each
// word of the name once more behind a mark, kNameMark, that no folded word
// holds, so that a query can ask for the name alone.
#include <set>
#include <string>

#include "record/postgres/pg_file.h"
#include "text/text.h"

namespace brinmore::record {
namespace {

// The server keeps at most this many bytes of a lexeme (a longer one wraps
// around silently): a word is cut to it, and a query word so cut matches as
// a prefix. The records themselves decide a hit.
constexpr size_t kLexemeBytes = 2047;

// Before a word of the name: folded words are letters and digits only.
constexpr char kNameMark = '!';

std::string Lexeme(std::string word, bool* cut = nullptr) {
  if (word.size() <= kLexemeBytes) return word;
  size_t end = kLexemeBytes;
  while (end > 0 && (static_cast<unsigned char>(word[end]) & 0xc0) == 0x80) --end;
  word.resize(end);
  if (cut) *cut = true;
  return word;
}

// A lexeme in the quotes of the tsvector and tsquery text: a quote and a
// backslash doubled.
std::string QuotedLexeme(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'' || c == '\\') out += c;
    out += c;
  }
  return out + "'";
}

// Every term's words, all of them: the last of each as a prefix; with
// `name`, in the name only.
std::string QueryText(const std::vector<std::vector<std::u32string>>& terms, bool name) {
  std::string query;
  for (const auto& term : terms)
    for (size_t i = 0; i < term.size(); ++i) {
      bool prefix = i + 1 == term.size();
      const std::string word = Lexeme(ToUtf8(term[i]), &prefix);
      if (word.empty()) continue;
      const std::string lexeme = name ? Lexeme(kNameMark + word, &prefix) : word;
      if (!query.empty()) query += " & ";
      query += QuotedLexeme(lexeme) + (prefix ? ":*" : "");
    }
  return query;
}

}  // namespace

std::string PgFile::SearchWordsText(const SearchEntry& entry) {
  std::set<std::string> lexemes;
  const auto add = [&lexemes](const std::u32string& text, bool name) {
    const std::string all = ToUtf8(text);
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find(' ', at);
      if (end == std::string::npos) end = all.size();
      if (end > at) {
        const std::string word = all.substr(at, end - at);
        lexemes.insert(Lexeme(word));
        if (name) lexemes.insert(Lexeme(kNameMark + word));
      }
      at = end + 1;
    }
  };
  add(entry.name, true);
  add(entry.body, false);
  // As the server prints a tsvector: lexemes in byte order.
  std::string out;
  for (const std::string& lexeme : lexemes) {
    if (!out.empty()) out += ' ';
    out += QuotedLexeme(lexeme);
  }
  return out;
}

void PgFile::SearchParams(PgParams& p) const {
  const SearchEntry entry = file_.search()(file_);
  p.Int4(entry.date);
  p.Text(SearchWordsText(entry));
}

bool PgFile::IndexBuffer(int64_t number) {
  PgParams p;
  p.Int8(number);
  SearchParams(p);
  PGresult* r = Run("index_put",
                    "INSERT INTO " + search_table_ + " (recno, date, words) VALUES ($1, $2, $3::tsvector)"
                    " ON CONFLICT (recno) DO UPDATE SET date = EXCLUDED.date, words = EXCLUDED.words",
                    p);
  PQclear(r);
  return r != nullptr;
}

bool PgFile::UnindexRecord(int64_t number) {
  PgParams p;
  PGresult* r = nullptr;
  if (number == 0) {
    r = Run("index_orphans",
            "DELETE FROM " + search_table_ + " s WHERE NOT EXISTS (SELECT 1 FROM " + table_ +
                " t WHERE t.\"_recno\" = s.recno)",
            p);
  } else {
    p.Int8(number);
    r = Run("index_remove", "DELETE FROM " + search_table_ + " WHERE recno = $1", p);
  }
  PQclear(r);
  return r != nullptr;
}

// Inside the caller's transaction: the table dropped, made again and filled
// from every record a block at a time, its GIN index made once it is full.
bool PgFile::RebuildSearch() {
  bool ok = Exec("DROP TABLE IF EXISTS " + search_table_);
  has_search_ = false;
  if (!ok || !searched()) return ok;
  ok = Exec("CREATE TABLE " + search_table_ +
            " (recno bigint PRIMARY KEY, date integer NOT NULL, words tsvector NOT NULL)") &&
       Exec("DECLARE brinmore_index NO SCROLL CURSOR FOR SELECT " + SelectList(-1) + " FROM " + table_);
  const Image kept = file_.Snapshot();
  while (ok) {
    Result r(RunOnce("FETCH 1000 FROM brinmore_index", PgParams()));
    if (!r) {
      ok = false;
      break;
    }
    if (r.rows() == 0) break;
    std::string sql = "INSERT INTO " + search_table_ + " (recno, date, words) VALUES ";
    PgParams p;
    for (int row = 0; row < r.rows(); ++row) {
      Rows rows(file_);
      ReadRow(r.get(), row, rows, -1);
      rows.Load(file_, 0);
      const int at = p.size();
      p.Int8(rows.number(0));
      SearchParams(p);
      sql += (row ? ", ($" : "($") + std::to_string(at + 1) + ", $" + std::to_string(at + 2) + ", $" +
             std::to_string(at + 3) + "::tsvector)";
    }
    Result w(RunOnce(sql, p));
    ok = static_cast<bool>(w);
  }
  file_.Restore(kept);
  if (ok) ok = Exec("CLOSE brinmore_index");
  if (ok)
    ok = Exec("CREATE INDEX " + QuoteName(file_.name() + kSearchIndexSuffix) + " ON " + search_table_ +
              " USING gin (words)");
  if (ok) has_search_ = true;
  return ok;
}

// Those matching by their name, then the newest matching anywhere, in one
// statement.
bool PgFile::Search(const std::vector<std::vector<std::u32string>>& terms, size_t limit, std::vector<int64_t>& out) {
  if (!searched() || !has_search_ || terms.empty()) return false;
  const std::string all = QueryText(terms, false);
  if (all.empty()) return false;
  PgParams p;
  p.Text(QueryText(terms, true));
  p.Text(all);
  p.Int8(static_cast<int64_t>(limit));
  PGresult* raw = Run("search",
                      "SELECT recno FROM ((SELECT recno, 0 AS tier, date FROM " + search_table_ +
                          " WHERE words @@ $1::tsquery ORDER BY date DESC, recno LIMIT $3) UNION ALL (SELECT recno, 1, date FROM " +
                          search_table_ + " WHERE words @@ $2::tsquery ORDER BY date DESC, recno LIMIT $3)) c"
                          " ORDER BY tier, date DESC, recno",
                      p);
  if (!raw) return false;
  Result r(raw);
  std::set<int64_t> seen;
  for (int row = 0; row < r.rows(); ++row) {
    const int64_t number = Int8At(r.get(), row, 0);
    if (seen.insert(number).second) out.push_back(number);
  }
  return true;
}

}  // namespace brinmore::record
