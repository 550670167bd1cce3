// The engine's answer to an operation that may meet an expected condition.
#pragma once

#include <initializer_list>
#include <source_location>

#include "shell/program.h"

namespace brinmore::machinery {

// After a record-file operation: 0 when it succeeded; one of `expected`
// (record::kRecordNotFound, kRecordNotAvailable, ...) is returned and
// cleared; any other code goes to CHKERR with the caller's position, which
// ends the program.
//
//   file.Get(number);
//   if (Expect(p, {record::kRecordNotFound})) return false;  // another station removed it
[[nodiscard]] int Expect(Program& p, std::initializer_list<int> expected,
                         std::source_location where = std::source_location::current());

}  // namespace brinmore::machinery
