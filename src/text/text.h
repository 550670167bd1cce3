// Text as the system sees it: a character is one Unicode code point that takes
// one terminal cell. In memory text is std::u32string (or fixed char32_t runs in
// a record buffer); on disk, on the terminal and in printed output it is UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brinmore {

// UTF-8 to code points. A byte that does not start or continue a valid
// sequence becomes U+FFFD, so damaged input never stops a reader.
std::u32string FromUtf8(std::string_view utf8);
// Code points to UTF-8. Surrogates and values past U+10FFFF become U+FFFD.
std::string ToUtf8(std::u32string_view text);
std::string ToUtf8(char32_t c);

// Upper case of one code point, as key comparison folds it (locale-free:
// the C.UTF-8 tables, whatever the process locale is).
char32_t UpperChar(char32_t c);
std::u32string Upper(std::u32string_view text);
std::string Upper(std::string_view utf8);

// Terminal cells the code point takes: 1 for a printable one-cell
// character, 0 for a combining mark, 2 for a wide character, -1 for a
// control character. Only width 1 is accepted in an entry field.
int CellWidth(char32_t c);
inline bool IsOneCell(char32_t c) { return CellWidth(c) == 1; }

// Cut to width or pad with blanks on the right to exactly width characters.
std::u32string Fit(std::u32string_view text, std::size_t width);
std::string Fit(std::string_view utf8, std::size_t width);
// Without trailing blanks.
std::u32string TrimRight(std::u32string_view text);
std::string TrimRight(std::string_view utf8);
// Without leading and trailing blanks.
std::string Trim(std::string_view utf8);
// Centred in width characters (cut when longer), the extra blank on the right,
// as the system's CENTER(text, width) does.
std::u32string Center(std::u32string_view text, std::size_t width);
std::string Center(std::string_view utf8, std::size_t width);
// A character no field holds: a C0 control, DEL, a C1 control, or a
// bidirectional embedding, override or isolate (which would reorder what
// follows it on a screen or a page).
bool IsControl(char32_t c);
// Replaces each such character of UTF-8 text by '?' (tab and line feed
// kept where keep_line_breaks, as in a note; a carriage return there is
// dropped before a line feed and becomes one elsewhere). Returns how many
// were replaced.
std::size_t ReplaceControls(std::string& utf8, bool keep_line_breaks = false);

// Number of characters (code points) in UTF-8 text.
std::size_t Length(std::string_view utf8);

}  // namespace brinmore
