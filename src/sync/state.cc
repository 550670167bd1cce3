/*
 * Writes a SyncState as one string and reads it back: a leading "1,", then each field as its
 * length in bytes, a colon, the bytes and a comma, so "ab" becomes "2:ab,". Both directions must
 * keep the same field order, since nothing in the text names a field.
 */
#include "sync/state.h"

#include <charconv>

namespace brinmore::sync {
namespace {

void Put(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
  out += ',';
}

bool Take(std::string_view& in, std::string& field) {
  const size_t colon = in.find(':');
  if (colon == std::string_view::npos) return false;
  size_t n = 0;
  if (std::from_chars(in.data(), in.data() + colon, n).ec != std::errc() || colon + 1 + n >= in.size() + 0 ||
      in.size() < colon + 2 + n || in[colon + 1 + n] != ',')
    return false;
  // Reached only after the checks above, so a false leaves both `in` and `field` as they were.
  field.assign(in.substr(colon + 1, n));
  in.remove_prefix(colon + 2 + n);
  return true;
}

}  // namespace

std::string EncodeState(const SyncState& s) {
  std::string out = "1,";
  for (std::string_view f : {std::string_view(s.href), std::string_view(s.etag), std::string_view(s.agreed),
                             std::string_view(s.server)})
    Put(out, f);
  if (!s.sending.empty()) Put(out, s.sending);
  return out;
}

bool DecodeState(std::string_view text, SyncState& s) {
  s = {};
  if (!text.starts_with("1,")) return false;
  text.remove_prefix(2);
  if (!(Take(text, s.href) && Take(text, s.etag) && Take(text, s.agreed) && Take(text, s.server))) return false;
  // `sending` is written only when it is not empty, so a text may end after four fields.
  if (!text.empty() && !Take(text, s.sending)) return false;
  return text.empty();
}

}  // namespace brinmore::sync
