// What the last sync agreed on for one record, kept beside the record in
// its file's side table (record::File::SetSide) under the name of the
// collection kind: the server's href and ETag, the record's object as we
// last sent or took it (a change since shows as a difference), and the
// server's own text of it (what it holds that no field of ours takes, sent
// back with our next change).
#pragma once

#include <string>
#include <string_view>

namespace brinmore::sync {

struct SyncState {
  std::string href;    // absolute path on the server, as the server spells it
  std::string etag;    // "" : not known (asked again before the next PUT)
  std::string agreed;  // our object text as last agreed
  std::string server;  // the server's text as last read or sent
  // Our object text (as `agreed` has it) while a PUT of it is on its way: a
  // sync killed before it learnt the answer finds it there next time as
  // its own write, not another client's.
  std::string sending;
};

// Length-prefixed fields: "4:href,..." so any text survives.
std::string EncodeState(const SyncState& state);
bool DecodeState(std::string_view text, SyncState& state);

}  // namespace brinmore::sync
