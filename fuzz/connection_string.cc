// Connection strings and schema names as a user may type them: whatever the
// text, reading it never crashes, what the program says about a string it
// cannot read never repeats the password in it, and a schema name is always
// one SQL identifier.
//
// Input: the first byte chooses where a password is put into the rest
// (none, as a keyword, inside a URI); the rest is the string.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "record/backend.h"
#include "record/record.h"

namespace rec = brinmore::record;

namespace {

constexpr const char* kPassword = "Zq7secretXw";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (text.find('\0') != std::string::npos) text.resize(text.find('\0'));
  const size_t cut = text.size() / 2;
  switch (data[0] % 4) {
    case 0: break;
    case 1: text = text.substr(0, cut) + " password=" + kPassword + " " + text.substr(cut); break;
    case 2: text = "postgresql://office:" + std::string(kPassword) + "@" + text; break;
    case 3: text = text.substr(0, cut) + "password='" + kPassword + text.substr(cut); break;
  }
  const std::string problem = rec::ConnectionStringProblem(text);
  if (problem.find(kPassword) != std::string::npos) std::abort();
  rec::ConnectionStringHasPassword(text);
  // The same text as a schema name: quoted as one identifier, whatever
  // quotes it holds, so it can never end the name early.
  const std::string quoted = rec::QuoteName(text);
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') std::abort();
  std::string back;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '"') {
      if (quoted[i + 1] != '"' || i + 2 == quoted.size()) std::abort();  // a lone quote ends the name
      ++i;
    }
    back += quoted[i];
  }
  if (back != text) std::abort();
  return 0;
}
