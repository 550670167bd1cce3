/*
 * Sorts the engine's current error code into success, an expected condition or a fatal stop.
 */
#include "machinery/expect.h"

#include "shell/prompts.h"

namespace brinmore::machinery {

int Expect(Program& p, std::initializer_list<int> expected, std::source_location where) {
  const int code = p.engine.ErrorCode();
  if (code == 0) return 0;
  for (int e : expected) {
    if (e == code) {
      // Cleared so that a later check does not meet it again.
      p.engine.ClearError();
      return code;
    }
  }
  CHKERR(p, PositionText(where.file_name(), static_cast<int>(where.line())));
  return code;  // not reached: CHKERR ends the program
}

}  // namespace brinmore::machinery
