// Reading the exchange formats: vCard 2.1, 3.0 and 4.0, and CSV with a
// header row. Nothing here touches the data files.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exchange/cards.h"

namespace brinmore::exchange {

// The longest line (before unfolding) and the longest card read.
inline constexpr size_t kMaxLine = 1 << 20;
inline constexpr size_t kMaxCard = 16 << 20;

// One content line, unfolded and decoded to UTF-8; the name and parameter
// names upper case, the value still escaped as the format has it.
struct Property {
  std::string group, name;
  std::vector<std::pair<std::string, std::string>> params;
  std::string value;
  int line = 0;
  bool binary = false;  // an inline base64 value, not kept
  bool undeclared = false;  // not UTF-8 and no CHARSET: decoded once the card's version is known
  bool Has(std::string_view param, std::string_view value) const;  // TYPE=WORK and bare WORK alike
  std::string Param(std::string_view param) const;
};

struct ParsedCard {
  int line = 0;  // of its BEGIN
  std::string version;
  std::vector<Property> props;
  bool version_assumed = false;  // no VERSION line: read as 3.0
  // Properties of a 2.1 card that declare no character set and are not
  // UTF-8, each as "N (ISO-8859-1)": read in the set the card's other
  // properties declare, else Windows-1252.
  std::vector<std::string> read_as;
};

// A card as read, with where it came from.
struct ReadCard {
  Card card;
  int line = 0;
  int index = 0;          // 1 for the first card of the file
  std::string related;    // the UID of the company card an other contact names
  bool has_numbers = false;  // our own X-BRINMORE-NUMBER was read
  bool version_assumed = false;       // a vCard without VERSION, read as 3.0
  std::vector<std::string> read_as;  // see ParsedCard
  // What the card holds that no field takes (property names, CSV column
  // names, or what part of a value), each once: told, never dropped quietly.
  std::vector<std::string> dropped;
};

// False with a message naming the line (and the card) on bad input.
bool ParseVcards(std::string_view text, std::vector<ParsedCard>& cards, std::string& error);
bool CardFromVcard(const ParsedCard& parsed, int index, ReadCard& out, std::string& error);

// CSV: the header names the columns; unknown columns are reported in
// *unknown and skipped.
bool ReadCsv(std::string_view text, std::vector<ReadCard>& cards, std::vector<std::string>& unknown,
             std::string& error);

// Both: detects the format from the text. `name` is the file's name for
// messages and for telling what it claims to be.
bool ReadContacts(std::string_view name, std::string_view text, std::vector<ReadCard>& cards,
                  std::vector<std::string>& unknown, std::string& error);

// Where a reader takes its text from: a text in memory, or an open file read
// a block at a time, so that a file of any size is read in the memory of its
// longest line.
class TextSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  explicit TextSource(std::FILE* file) : file_(file) {}
  TextSource(const TextSource&) = delete;
  TextSource& operator=(const TextSource&) = delete;

  enum class Got { kText, kEnd, kTooLong, kFailed };
  // The next line, without its '\n'; kTooLong when it goes on beyond `max`
  // bytes, kFailed when the file cannot be read.
  Got Line(std::string_view& line, size_t max);
  // The next block of the text, whatever its lines.
  Got Block(std::string_view& block);
  // Up to `n` bytes from where the reading stands, which stay to be read.
  std::string_view Peek(size_t n);
  // Drops `n` bytes of what Peek showed.
  void Skip(size_t n);

 private:
  // Makes at least `n` bytes (or all that are left) readable from `at_`.
  bool Fill(size_t n);
  std::string_view text_;  // what is readable; `buffer_` for a file
  size_t at_ = 0;
  std::FILE* file_ = nullptr;
  std::string buffer_;
  bool eof_ = false, failed_ = false;
};

// The cards of a vCard or CSV text one at a time, as ReadContacts reads them
// all: the memory it takes is that of one card (and for CSV one row), not of
// the file.
class ContactReader {
 public:
  ContactReader(std::string_view name, TextSource& source);
  ~ContactReader();
  ContactReader(const ContactReader&) = delete;
  ContactReader& operator=(const ContactReader&) = delete;

  // True with the next card in `out`; false at the end of the text, with
  // `error` empty, or on bad input, with `error` naming the line.
  bool Next(ReadCard& out, std::string& error);
  // The CSV columns that are skipped (known once the first Next returned).
  const std::vector<std::string>& unknown() const { return unknown_; }

  // The reader of each format.
  struct Vcards;
  struct Csv;

 private:
  bool Start(std::string& error);
  std::string name_;
  TextSource& source_;
  bool started_ = false, done_ = false;
  std::unique_ptr<Vcards> vcards_;
  std::unique_ptr<Csv> csv_;
  std::vector<std::string> unknown_;
};

// The stored phone picture and extension of a phone value in any of the
// shapes exporters write ("tel:+1-617-555-0123;ext=42", "(207) 555-0177",
// "207-555-0178 x204"); false when it holds no digits.
bool ParsePhone(std::string_view value, Phone& phone);

// Valid UTF-8 (no overlong forms, no surrogates)?
bool ValidUtf8(std::string_view s);
// The offset of the first byte that is not, npos when all are.
size_t FirstInvalidUtf8(std::string_view s);

// The text value with its escapes undone; Split cuts at unescaped `sep`
// first.
std::string Unescape(std::string_view v);
std::vector<std::string> Split(std::string_view v, char sep);

}  // namespace brinmore::exchange
