// The outcome of an operation whose failure the caller shows or treats as
// fatal: ok, or a message written for the user.
#pragma once

#include <string>
#include <utility>

namespace brinmore::output {

struct Status {
  std::string error;  // empty when the operation succeeded

  bool ok() const { return error.empty(); }
  static Status Ok() { return {}; }
  static Status Error(std::string message) { return Status{std::move(message)}; }
};

}  // namespace brinmore::output
