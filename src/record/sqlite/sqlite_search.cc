// The directory store's search index: a searched file keeps, in its own
// database, an FTS5 table of each record's words (its name, the rest, its
// date), written in the same transaction as the record, so the index never
// holds what the records do not. The words come folded from the file's
// declaration; the table's tokenizer only splits them again at the blanks.
#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string>

#include "record/sqlite/sqlite_file.h"
#include "text/text.h"

namespace brinmore::record {
namespace {

constexpr const char* kSearchTable = "brinmore_search";

// An FTS5 string: the word in double quotes, a quote doubled.
std::string Quoted(const std::u32string& word) {
  std::string out = "\"";
  for (char c : ToUtf8(word)) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Every term's words, all of them: the last of each as a prefix.
std::string MatchText(const std::vector<std::vector<std::u32string>>& terms) {
  std::string match;
  for (const auto& term : terms)
    for (size_t i = 0; i < term.size(); ++i) {
      if (!match.empty()) match += " AND ";
      match += Quoted(term[i]) + (i + 1 == term.size() ? "*" : "");
    }
  return match;
}

}  // namespace

std::string SqliteFile::SearchTableSql() {
  return std::string("CREATE VIRTUAL TABLE ") + kSearchTable +
         " USING fts5(name, body, date UNINDEXED, tokenize = 'unicode61 remove_diacritics 0', prefix = '2 3');\n";
}

bool SqliteFile::SearchTablePresent() {
  sqlite3_stmt* st = nullptr;
  const int rc = sqlite3_prepare_v2(db_, "SELECT rowid FROM brinmore_search LIMIT 0", -1, &st, nullptr);
  sqlite3_finalize(st);
  return rc == SQLITE_OK;
}

int SqliteFile::IndexRecord(int64_t rowid) {
  if (!searched()) return SQLITE_OK;
  int rc = UnindexRecord(rowid);
  if (rc != SQLITE_OK) return rc;
  if (!index_insert_) index_insert_ = Prepare("INSERT INTO brinmore_search (rowid, name, body, date) VALUES (?1, ?2, ?3, ?4)");
  if (!index_insert_) return SQLITE_ERROR;
  const SearchEntry entry = file_.search()(file_);
  const std::string name = ToUtf8(entry.name), body = ToUtf8(entry.body);
  sqlite3_bind_int64(index_insert_, 1, rowid);
  sqlite3_bind_text(index_insert_, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(index_insert_, 3, body.c_str(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(index_insert_, 4, entry.date);
  rc = sqlite3_step(index_insert_);
  sqlite3_reset(index_insert_);
  sqlite3_clear_bindings(index_insert_);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int SqliteFile::UnindexRecord(int64_t rowid) {
  if (!searched()) return SQLITE_OK;
  if (!index_delete_) index_delete_ = Prepare("DELETE FROM brinmore_search WHERE rowid = ?1");
  if (!index_delete_) return SQLITE_ERROR;
  sqlite3_bind_int64(index_delete_, 1, rowid);
  const int rc = sqlite3_step(index_delete_);
  sqlite3_reset(index_delete_);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The rows `sql` selects (the select list, then nothing else) into the
// buffer one by one, each indexed; `only` > 0: that record, removed from the
// index where the statement finds it gone. The buffer is as it was after.
int SqliteFile::IndexRowsOf(const std::string& sql, int64_t only) {
  sqlite3_stmt* st = Prepare(sql);
  if (!st) return SQLITE_ERROR;
  if (only > 0) sqlite3_bind_int64(st, 1, only);
  const Image kept = file_.Snapshot();
  Rows rows(file_);
  int rc = SQLITE_OK;
  bool found = false;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    rows.Clear();
    ReadRow(st, rows, -1);
    rows.Load(file_, 0);
    found = true;
    rc = IndexRecord(rows.number(0));
    if (rc != SQLITE_OK) break;
  }
  sqlite3_finalize(st);
  file_.Restore(kept);
  if (rc == SQLITE_DONE) rc = SQLITE_OK;
  if (rc == SQLITE_OK && only > 0 && !found) rc = UnindexRecord(only);
  return rc;
}

int SqliteFile::RebuildSearch() {
  int rc = Exec("DROP TABLE IF EXISTS brinmore_search");
  for (sqlite3_stmt** st : {&index_insert_, &index_delete_}) {
    sqlite3_finalize(*st);
    *st = nullptr;
  }
  if (!searched() || rc != SQLITE_OK) return rc;
  rc = Exec(SearchTableSql().c_str());
  if (rc != SQLITE_OK) return rc;
  return IndexRowsOf("SELECT " + select_list_ + " FROM " + table_, 0);
}

int SqliteFile::ReindexTouched() {
  if (!searched()) return SQLITE_OK;
  std::vector<int64_t> touched;
  sqlite3_stmt* st = Prepare("SELECT DISTINCT recno FROM brinmore_touched");
  if (!st) return SQLITE_ERROR;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) touched.push_back(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return rc;
  const std::string one = "SELECT " + select_list_ + " FROM " + table_ + " WHERE rowid = ?1";
  for (int64_t recno : touched)
    if ((rc = IndexRowsOf(one, recno)) != SQLITE_OK) return rc;
  return SQLITE_OK;
}

bool SqliteFile::Search(const std::vector<std::vector<std::u32string>>& terms, size_t limit, std::vector<int64_t>& out) {
  if (!searched() || terms.empty()) return false;
  const std::string match = MatchText(terms);
  std::set<int64_t> seen;
  // Those matching by their name, then the newest matching anywhere.
  for (const std::string& expression : {"{name} : (" + match + ")", match}) {
    sqlite3_stmt* st = Prepare("SELECT rowid FROM brinmore_search WHERE brinmore_search MATCH ?1 ORDER BY date DESC LIMIT ?2");
    if (!st) return false;
    sqlite3_bind_text(st, 1, expression.c_str(), static_cast<int>(expression.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, static_cast<int64_t>(limit));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const int64_t rowid = sqlite3_column_int64(st, 0);
      if (seen.insert(rowid).second) out.push_back(rowid);
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
      Fail(rc);
      return false;
    }
  }
  return true;
}

}  // namespace brinmore::record
