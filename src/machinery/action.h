// The requests ACTION carries between lists, forms and look-ups, and a
// scoped save of it around a call.
#pragma once

#include <cstdint>

#include "shell/program.h"

namespace brinmore {

namespace action {
// No request: a list opens as usual, and a form or a look-up returns it
// when it did its work (kDone).
inline constexpr int16_t kNone = 0;
inline constexpr int16_t kDone = 0;
inline constexpr int16_t kAdd = 1;
inline constexpr int16_t kChange = 2;
inline constexpr int16_t kDelete = 3;
// A form opens to be viewed; a list entered with it is a look-up (Enter
// chooses the highlighted record).
inline constexpr int16_t kView = 4;
inline constexpr int16_t kLookup = 4;
// A form completes a record its list numbered and added before opening it
// (a pre-added record; the form shows it as an add).
inline constexpr int16_t kCompleteAdded = 5;
}  // namespace action

namespace machinery {

// ACTION as it was when the scope began, put back when it ends, whatever the
// call in between left in it (a form returns 0, a list its entry value).
class KeepAction {
 public:
  explicit KeepAction(Program& p) : p_(p), saved_(p.ACTION) {}
  // ... and ACTION set to `during` for the scope.
  KeepAction(Program& p, int16_t during) : KeepAction(p) { p.ACTION = during; }
  ~KeepAction() { p_.ACTION = saved_; }
  KeepAction(const KeepAction&) = delete;
  KeepAction& operator=(const KeepAction&) = delete;
  int16_t saved() const { return saved_; }

 private:
  Program& p_;
  int16_t saved_;
};

}  // namespace machinery
}  // namespace brinmore
