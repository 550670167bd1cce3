// A count with its noun, in the singular for one: "1 record", "3 records",
// "0 records".
#pragma once

#include <string>
#include <string_view>

namespace brinmore {

inline std::string Counted(long long n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace brinmore
