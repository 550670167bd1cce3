// The text of the exchange formats, record by record.
#pragma once

#include <string>
#include <string_view>

#include "exchange/cards.h"

namespace brinmore::exchange {

enum class VcardVersion { k3, k4 };

// One card, CRLF line ends, lines folded at 75 octets.
std::string VcardText(const Card& card, VcardVersion version);
void AppendVcard(std::string& out, const Card& card, VcardVersion version);

// The CSV header row and one contact's row (RFC 4180, CRLF).
std::string CsvHeader();
std::string CsvRow(const Card& card);
void AppendCsvRow(std::string& out, const Card& card);

// A content line folded: no line longer than 75 octets, never inside a
// UTF-8 sequence, continued with CRLF and a blank.
std::string Fold(std::string_view line);

// Text value escaping: backslash, comma, semicolon and newline.
std::string EscapeText(std::string_view value);

}  // namespace brinmore::exchange
