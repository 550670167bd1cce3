// Find anything: one search over contacts, other contacts, notes, history,
// follow-ups, appointments and personal reminders. Every word typed must
// match the start of a word of the record's text (case, accents and width
// aside); a word typed with a separator in it ("555-01", "o'brien") or words
// in double quotes are a phrase: its words in a row, the last one matching
// the start of a word, the others whole words. Names and companies rank
// before the rest, then newer before older.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/files.h"
#include "files/joined_write.h"
#include "text/words.h"
#include "record/record.h"

namespace brinmore::find {

using text::Fold;
using text::Word;
using text::WordsOf;

enum class Kind { kContact, kOther, kNote, kHistory, kFollowUp, kAppt, kPersonal };
inline constexpr Kind kKinds[] = {Kind::kContact, Kind::kOther,    Kind::kNote,    Kind::kHistory,
                                  Kind::kFollowUp, Kind::kAppt, Kind::kPersonal};

// "Contact", "Other", "Note", "History", "Follow-up", "Appt", "Personal".
std::string_view KindName(Kind kind);
// The kind a name (in any letter case) stands for.
std::optional<Kind> KindNamed(std::string_view name);

// A query: its terms, each the folded words of one phrase.
struct Query {
  std::vector<std::vector<std::u32string>> terms;
  bool empty() const { return terms.empty(); }
};
Query ParseQuery(std::u32string_view text);

// Where the terms of a query match the words of a text: the spans (code
// points of the text) of the words matched, or nothing when a term does
// not match.
std::optional<std::vector<std::pair<size_t, size_t>>> MatchAll(const Query& q, const std::vector<Word>& words);

struct Hit {
  Kind kind = Kind::kContact;
  int64_t record = 0;  // the record's number in its file
  int32_t number = 0;  // the contact's (or other contact's) number; 0 where none
  std::u32string name;
  std::u32string company;
  int32_t date = 0;  // 0 where the kind has none
  // The text the match was found in, around the first match, and the spans
  // of the matched words within it.
  std::u32string context;
  std::vector<std::pair<size_t, size_t>> marks;
  int tier = 1;  // 0: matched in the name or company
};

struct FindOptions {
  std::optional<Kind> kind;  // only this kind
  size_t limit = 200;        // the best hits kept
  size_t context_width = 60; // characters of context
  // What an import that never finished left, read as undone (for a reader
  // that writes nothing); none when null.
  const files::UnfinishedWrites* unfinished = nullptr;
  size_t index_limit = 5000;  // candidates an index gives, of each kind
};

// The hits for the query, best first. Empty error: all read.
std::vector<Hit> Find(files::DataFiles& files, const Query& query, const FindOptions& options, std::string& error);

// `brinmore --find TEXT [--kind K] [--tsv]`: 0 with hits, 1 with none,
// 2 when the files cannot be read.
int RunFind(const record::Store& store, std::string_view text, std::optional<Kind> kind, bool tsv, std::FILE* out);

}  // namespace brinmore::find
