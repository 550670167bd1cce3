/*
 * Fills the shared numbering for two files with functions that find the number, its unique key and
 * the add calls through the Program given at each call, so a Numbering holds no reference to one
 * program or its buffers.
 */
#include "machinery/numbering.h"

#include "files/files.h"

namespace brinmore::machinery {

Numbering ContactNumbering() {
  return {
      .number = [](Program& p) -> record::LongField& { return p.COM.NUMBER; },
      .key = [](Program& p) -> const record::Key& { return p.COM.NUMBERKEY; },
      .add_numbered = [](Program& p) { return files::AddContact(p.files); },
      .add_pre_added = [](Program& p) { return files::AddContact(p.files, true); },
  };
}

Numbering OtherContactNumbering() {
  return {
      .number = [](Program& p) -> record::LongField& { return p.CON.NUMBER; },
      .key = [](Program& p) -> const record::Key& { return p.CON.NUMBERKEY; },
      .add_numbered = [](Program& p) { return files::AddOtherContact(p.files); },
      .add_pre_added = [](Program& p) { return files::AddOtherContact(p.files, true); },
  };
}

}  // namespace brinmore::machinery
