// The card we send over the server's own: our fields in their properties,
// and every property of the server's card that no field of ours took (a
// photo, a birthday, further addresses, phones and e-mail addresses, labels)
// as the server had it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brinmore::sync {

// The logical lines of a card's text, unfolded, without line ends.
std::vector<std::string> CardLines(std::string_view text);
// A content line's property name, upper case, group left off.
std::string PropertyName(std::string_view line);
// Its value, as the format escapes it.
std::string_view PropertyValue(std::string_view line);
// The UID a card's text carries, "" without one.
std::string UidOf(std::string_view text);
// The version a card's text declares ("3.0" when it says none).
std::string VersionOf(std::string_view text);

// `ours` (a whole vCard of our fields, made in the server card's version)
// merged over `server`: our properties, the server's UID, then the server's
// properties that our reading of it left out. `server` empty: `ours`.
std::string MergeCard(std::string_view ours, std::string_view server);

// The same text with another UID (a conflict copy's).
std::string WithUid(std::string_view text, std::string_view uid);

}  // namespace brinmore::sync
