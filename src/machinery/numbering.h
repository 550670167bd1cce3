// Files whose records carry a number of their own (COMPANY, CONTACT): the
// one numbering the list's insert, the abandoned pre-add and the form's
// re-add after another station's delete all use.
#pragma once

#include <functional>

#include "record/record.h"
#include "shell/program.h"

namespace brinmore::machinery {

struct Numbering {
  // The record's number in the file's buffer.
  std::function<record::LongField&(Program&)> number;
  // The unique key over the number.
  std::function<const record::Key&(Program&)> key;
  // Numbers the record in the buffer as the highest on file + 1 and adds
  // it, leaving it current; false with the engine's code on a failure.
  std::function<bool(Program&)> add_numbered;
  // The same, added as pre-added (record::File::AddPreAdded): the list's
  // insert, whose form completes the record or abandons it.
  std::function<bool(Program&)> add_pre_added;
};

// COM:NUMBER by COM:NUMBERKEY, numbered by files::AddContact.
Numbering ContactNumbering();
// CON:NUMBER by CON:NUMBERKEY, numbered by files::AddOtherContact.
Numbering OtherContactNumbering();

}  // namespace brinmore::machinery
