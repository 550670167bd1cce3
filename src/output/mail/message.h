// A letter as an e-mail message: one plain-text part in UTF-8, ready for the
// system's mail transport (transport.h).
//
// The message, LF line ends (sendmail -t takes them and sends CR LF):
//
//   From: Office <office@example.com>
//   To: =?UTF-8?B?...?= <jose@example.com>     the contact's name, encoded
//   Subject: Spring prices                     the letter's description
//   Date: Sun, 03 Jan 2027 21:00:00 +0000
//   Message-ID: <...>                          kept in the letter's history
//   MIME-Version: 1.0
//   Content-Type: text/plain; charset=utf-8
//   Content-Transfer-Encoding: 7bit | quoted-printable
//   User-Agent: brinmore
//
//   the letter's text, its own lines
//
// A header value made of the contact's fields never carries a line break or
// another control character into the message: each becomes a blank before
// the value is written, so no name can add a recipient or a header. Values
// that are not plain ASCII are written as RFC 2047 encoded words. The body
// goes as 7bit when it is ASCII with short lines, else quoted-printable, so
// it passes every transport unchanged.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace brinmore::output::mail {

// Why text is not a plausible e-mail address ("" when it is one): one "@"
// with something before and after it, no blank, no control character, none
// of the characters that separate addresses in a header, at most 254
// characters, a domain without empty labels.
std::string AddressProblem(std::string_view address);
inline bool PlausibleAddress(std::string_view address) { return AddressProblem(address).empty(); }

// The text with every control character (CR and LF among them) made a
// blank, blanks around it removed: what a header value may hold.
std::string OneLine(std::string_view utf8);

// A header value as written after "Name: ": OneLine(text), as is when it is
// printable ASCII, else as encoded words of at most 75 characters, folded
// so that no header line grows past 78 characters. `used` is how much of
// the first line the header's name takes ("Subject: " is 9).
std::string HeaderText(std::string_view utf8, std::size_t used);

// A mailbox: `address` alone when the name is blank, else the name (quoted
// or encoded as it needs) and the address in angle brackets.
// REQUIRES: PlausibleAddress(address).
std::string Mailbox(std::string_view name, std::string_view address, std::size_t used);

// "Name <address>" or "address", as a user writes a From setting: the name
// and the address, or nullopt when the address part is not plausible.
struct NamedAddress {
  std::string name;
  std::string address;
};
std::optional<NamedAddress> ParseMailbox(std::string_view text);

struct Message {
  NamedAddress from;
  NamedAddress to;
  std::string subject;     // UTF-8
  std::string body;        // UTF-8, lines ended by LF
  std::string message_id;  // without the angle brackets
  std::time_t date = 0;
};

// The whole message. REQUIRES: from and to addresses plausible.
std::string Compose(const Message& message);

// The body as quoted-printable (RFC 2045): lines of at most 76 characters,
// soft breaks "=" at the end of a line that goes on, "=XX" for bytes outside
// printable ASCII, for "=" and for a blank at a line's end; LF line ends.
std::string QuotedPrintable(std::string_view body);

// "Sun, 03 Jan 2027 21:00:00 +0000" in the local time zone.
std::string DateHeader(std::time_t when);

}  // namespace brinmore::output::mail
