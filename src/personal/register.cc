/*
 * Binds each personal procedure name to its handler on the given program.
 */
#include "personal/register.h"

#include "personal/personal_records.h"
#include "shell/program.h"

namespace brinmore {

void RegisterPersonal(Program& p) {
  p.Register(proc::PER_RECORDS, PER_RECORDS);
  p.Register(proc::PER_UPDATE, PER_UPDATE);
}

}  // namespace brinmore
