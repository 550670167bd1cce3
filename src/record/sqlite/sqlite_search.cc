// The directory store's search index: a searched file keeps, in its own
// database, an FTS5 table of each record's words (its name, the rest) and a
// table of each entry's date, written in the same transaction as the
// record, so the index never holds what the records do not.
//
// The FTS5 table is contentless and keeps which column a word is in, not
// where: the words are not stored a second time (the records hold them),
// and a search needs no more than whole words, word starts and the name
// column; the caller checks each candidate against its record, phrases
// included. An entry of a contentless table is removed by giving it the
// words it was made of, so a write reads the record as stored before it
// changes or deletes it; a record another program changes or deletes is
// kept as it was in brinmore_search_old by the file's triggers (the first
// time only: that is what the index holds), for the next open to take its
// entry out. The words come folded from the file's declaration; the
// tokenizer only splits them again at the blanks.
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "record/sqlite/sqlite_file.h"
#include "text/text.h"

namespace brinmore::record {
namespace {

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

constexpr const char* kFtsSql =
    "CREATE VIRTUAL TABLE brinmore_search USING fts5(name, body, content = '', detail = column,"
    " tokenize = \"unicode61 remove_diacritics 0 categories 'L* M* N* P* S* Co Cf Cn'\")";
constexpr const char* kDateSql = "CREATE TABLE brinmore_search_date (recno INTEGER PRIMARY KEY, date INTEGER NOT NULL)";

int RunOnce(sqlite3_stmt* st) {
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

}  // namespace

std::string SqliteFile::SearchOldSql() const {
  std::string sql = "CREATE TABLE brinmore_search_old (\"_recno\" INTEGER PRIMARY KEY, indexed INTEGER NOT NULL";
  for (const Column& c : columns_) sql += ", " + c.name + ColumnType(c.field);
  return sql + ")";
}

std::string SqliteFile::SearchTableSql() const {
  return std::string(kFtsSql) + ";\n" + kDateSql + ";\n" + SearchOldSql() + ";\n";
}

// What a trigger adds to keep a record as the index has it, the first time
// another program writes it: for an insert (`which` 0) that nothing was
// indexed, else the old row of a delete or update. Nothing for a file not
// searched, unless `as_searched`.
std::string SqliteFile::SearchTriggerSql(int which, bool as_searched) const {
  if (!searched() && !as_searched) return {};
  if (which == 0)
    return " INSERT OR IGNORE INTO brinmore_search_old (\"_recno\", indexed) SELECT new.rowid, 0 FROM brinmore_state"
           " WHERE own_write = 0;";
  std::string cols = "old.rowid, 1";
  for (const Column& c : columns_) cols += ", old." + c.name;
  return " INSERT OR IGNORE INTO brinmore_search_old SELECT " + cols + " FROM brinmore_state WHERE own_write = 0;";
}

// The three tables, made as this program makes them (an index of an older
// form is made again).
bool SqliteFile::SearchTablePresent() {
  std::map<std::string, std::string> schema;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT name, sql FROM sqlite_master WHERE name LIKE 'brinmore\\_search%' ESCAPE '\\'",
                         -1, &st, nullptr) != SQLITE_OK)
    return false;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* n = sqlite3_column_text(st, 0);
    const unsigned char* s = sqlite3_column_text(st, 1);
    if (n && s) schema[reinterpret_cast<const char*>(n)] = reinterpret_cast<const char*>(s);
  }
  sqlite3_finalize(st);
  if (schema["brinmore_search"] != kFtsSql || schema["brinmore_search_date"] != kDateSql ||
      schema["brinmore_search_old"] != SearchOldSql())
    return false;
  const int rc = sqlite3_prepare_v2(db_, "SELECT rowid FROM brinmore_search LIMIT 0", -1, &st, nullptr);
  sqlite3_finalize(st);
  return rc == SQLITE_OK;
}

void SqliteFile::FinalizeSearchStatements() {
  for (sqlite3_stmt** st : {&index_insert_, &index_delete_, &date_insert_, &date_delete_, &stored_row_}) {
    sqlite3_finalize(*st);
    *st = nullptr;
  }
}

int SqliteFile::IndexRecord(int64_t rowid) {
  if (!searched()) return SQLITE_OK;
  return IndexEntry(rowid, file_.search()(file_));
}

int SqliteFile::IndexEntry(int64_t rowid, const SearchEntry& entry) {
  if (!date_insert_) date_insert_ = Prepare("INSERT OR REPLACE INTO brinmore_search_date (recno, date) VALUES (?1, ?2)");
  if (!date_insert_) return SQLITE_ERROR;
  sqlite3_bind_int64(date_insert_, 1, rowid);
  sqlite3_bind_int64(date_insert_, 2, entry.date);
  const int rc = RunOnce(date_insert_);
  if (rc != SQLITE_OK) return rc;
  return WriteWords(rowid, true, ToUtf8(entry.name), ToUtf8(entry.body));
}

// The entry made of `entry`'s words taken out: they must be those it was
// made of.
int SqliteFile::UnindexEntry(int64_t rowid, const SearchEntry& entry) {
  if (!date_delete_) date_delete_ = Prepare("DELETE FROM brinmore_search_date WHERE recno = ?1");
  if (!date_delete_) return SQLITE_ERROR;
  sqlite3_bind_int64(date_delete_, 1, rowid);
  const int rc = RunOnce(date_delete_);
  if (rc != SQLITE_OK) return rc;
  return WriteWords(rowid, false, ToUtf8(entry.name), ToUtf8(entry.body));
}

// The words of an entry into the FTS5 table (`in`) or out of it. Inside a
// pass they wait for its end, where they are written together before the
// commit: once the table has been written in a transaction, every later
// statement that opens a statement journal (an insert into a file with
// triggers does) makes FTS5 write out what it holds in memory, and a pass
// writing record and entry by turns would leave one segment per record for
// FTS5 to merge. What waits is a record's first entry before the pass (what
// the table holds) and its last, and so at most a fixed amount of memory:
// beyond it the words are written and the pass goes on.
int SqliteFile::WriteWords(int64_t rowid, bool in, std::string name, std::string body) {
  if (in_pass_) {
    auto [it, fresh] = pending_words_.try_emplace(rowid);
    PendingWords& p = it->second;
    if (fresh && !in) {
      pending_bytes_ += name.size() + body.size();
      p.indexed = std::make_pair(std::move(name), std::move(body));
    } else if (in) {
      pending_bytes_ += name.size() + body.size();
      p.now = std::make_pair(std::move(name), std::move(body));
    } else {
      p.now.reset();
    }
    return pending_bytes_ > kPendingWordsBytes ? WritePendingWords() : SQLITE_OK;
  }
  return WriteWordsNow(rowid, in, name, body);
}

int SqliteFile::WriteWordsNow(int64_t rowid, bool in, const std::string& name, const std::string& body) {
  sqlite3_stmt*& st = in ? index_insert_ : index_delete_;
  if (!st)
    st = Prepare(in ? "INSERT INTO brinmore_search (rowid, name, body) VALUES (?1, ?2, ?3)"
                    : "INSERT INTO brinmore_search (brinmore_search, rowid, name, body) VALUES ('delete', ?1, ?2, ?3)");
  if (!st) return SQLITE_ERROR;
  sqlite3_bind_int64(st, 1, rowid);
  sqlite3_bind_text(st, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
  sqlite3_bind_text(st, 3, body.c_str(), static_cast<int>(body.size()), SQLITE_STATIC);
  return RunOnce(st);
}

int SqliteFile::WritePendingWords() {
  int rc = SQLITE_OK;
  for (const auto& [rowid, p] : pending_words_) {
    if (p.indexed && p.now && *p.indexed == *p.now) continue;
    if (p.indexed) rc = WriteWordsNow(rowid, false, p.indexed->first, p.indexed->second);
    if (rc == SQLITE_OK && p.now) rc = WriteWordsNow(rowid, true, p.now->first, p.now->second);
    if (rc != SQLITE_OK) break;
  }
  DropPendingWords();
  return rc;
}

void SqliteFile::DropPendingWords() {
  pending_words_.clear();
  pending_bytes_ = 0;
}

// The entry the row `st` stands on gives, read through a buffer of its own
// so that the file's buffer stays as it is.
SearchEntry SqliteFile::EntryOfRow(sqlite3_stmt* st) {
  Rows rows(file_);
  ReadRow(st, rows, -1);
  const Image kept = file_.Snapshot();
  rows.Load(file_, 0);
  SearchEntry entry = file_.search()(file_);
  file_.Restore(kept);
  return entry;
}

// The entry of record `rowid` as it is stored, before a write changes it:
// what the index holds for it. Nothing when the record is gone.
int SqliteFile::StoredEntry(int64_t rowid, std::optional<SearchEntry>& out) {
  out.reset();
  if (!searched()) return SQLITE_OK;
  if (!stored_row_) stored_row_ = Prepare("SELECT " + select_list_ + " FROM " + table_ + " WHERE rowid = ?1");
  if (!stored_row_) return SQLITE_ERROR;
  sqlite3_bind_int64(stored_row_, 1, rowid);
  int rc = sqlite3_step(stored_row_);
  if (rc == SQLITE_ROW) out = EntryOfRow(stored_row_);
  sqlite3_reset(stored_row_);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// A write of record `rowid` whose entry was `before`: the old entry out and
// the buffer's in, or nothing where the words and date stay the same.
int SqliteFile::ReindexRecord(int64_t rowid, const std::optional<SearchEntry>& before) {
  if (!searched()) return SQLITE_OK;
  const SearchEntry now = file_.search()(file_);
  if (before) {
    if (before->name == now.name && before->body == now.body && before->date == now.date) return SQLITE_OK;
    if (const int rc = UnindexEntry(rowid, *before); rc != SQLITE_OK) return rc;
  }
  return IndexEntry(rowid, now);
}

int SqliteFile::UnindexRecord(int64_t rowid, const std::optional<SearchEntry>& before) {
  if (!searched() || !before) return SQLITE_OK;
  return UnindexEntry(rowid, *before);
}

int SqliteFile::RebuildSearch() {
  DropPendingWords();
  int rc = Exec("DROP TABLE IF EXISTS brinmore_search; DROP TABLE IF EXISTS brinmore_search_date;"
                " DROP TABLE IF EXISTS brinmore_search_old");
  FinalizeSearchStatements();
  if (!searched() || rc != SQLITE_OK) return rc;
  rc = Exec(SearchTableSql().c_str());
  if (rc != SQLITE_OK) return rc;
  sqlite3_stmt* st = Prepare("SELECT " + select_list_ + " FROM " + table_);
  if (!st) return SQLITE_ERROR;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    rc = IndexEntry(sqlite3_column_int64(st, 0), EntryOfRow(st));
    if (rc != SQLITE_OK) break;
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int SqliteFile::EmptySearch() {
  DropPendingWords();
  if (!searched()) return SQLITE_OK;
  return Exec("INSERT INTO brinmore_search (brinmore_search) VALUES ('delete-all'); DELETE FROM brinmore_search_date;"
              " DELETE FROM brinmore_search_old");
}

// The records another program wrote since: the entry each had out (as kept
// by the triggers), the one it has now in. The caller empties the log.
int SqliteFile::ReindexTouched() {
  if (!searched()) return SQLITE_OK;
  std::vector<int64_t> touched;
  sqlite3_stmt* st = Prepare("SELECT DISTINCT recno FROM brinmore_touched");
  if (!st) return SQLITE_ERROR;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) touched.push_back(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return rc;
  std::string old_list = "\"_recno\"";
  for (const Column& c : columns_) old_list += ", " + c.name;
  sqlite3_stmt* old = Prepare("SELECT " + old_list + " FROM brinmore_search_old WHERE \"_recno\" = ?1 AND indexed = 1");
  if (!old) return SQLITE_ERROR;
  rc = SQLITE_OK;
  for (int64_t recno : touched) {
    std::optional<SearchEntry> before;
    sqlite3_bind_int64(old, 1, recno);
    rc = sqlite3_step(old);
    if (rc == SQLITE_ROW) before = EntryOfRow(old);
    sqlite3_reset(old);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) break;
    rc = UnindexRecord(recno, before);
    std::optional<SearchEntry> now;
    if (rc == SQLITE_OK) rc = StoredEntry(recno, now);
    if (rc == SQLITE_OK && now) rc = IndexEntry(recno, *now);
    if (rc != SQLITE_OK) break;
  }
  sqlite3_finalize(old);
  if (rc == SQLITE_OK) rc = Exec("DELETE FROM brinmore_search_old");
  return rc;
}

bool SqliteFile::Search(const std::vector<std::vector<std::u32string>>& terms, size_t limit, std::vector<int64_t>& out) {
  if (!searched() || terms.empty()) return false;
  if (in_pass_ && !pending_words_.empty())
    if (const int rc = WritePendingWords(); rc != SQLITE_OK) return Fail(rc), false;
  const std::string match = MatchText(terms);
  std::set<int64_t> seen;
  // Those matching by their name, then the newest matching anywhere.
  for (const std::string& expression : {"{name} : (" + match + ")", match}) {
    sqlite3_stmt* st = Prepare(
        "SELECT s.rowid FROM brinmore_search s JOIN brinmore_search_date d ON d.recno = s.rowid"
        " WHERE brinmore_search MATCH ?1 ORDER BY d.date DESC LIMIT ?2");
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
