// The vCard and CSV readers under libFuzzer: every input is read or refused
// with the line it stopped at, and what is read is valid UTF-8. Not a
// benchmark and not part of make test; see CMakeLists.txt here for how to
// build and run it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/read.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void ReadAs(const char* name, std::string_view text) {
  using namespace brinmore::exchange;
  std::vector<ReadCard> cards;
  std::vector<std::string> unknown;
  std::string error;
  if (!ReadContacts(name, text, cards, unknown, error)) {
    Check(error.starts_with("line "));
    return;
  }
  for (const ReadCard& rc : cards) {
    const Card& c = rc.card;
    for (const std::string* s : {&c.last, &c.first, &c.initial, &c.company, &c.position, &c.suite, &c.street,
                                 &c.city, &c.state, &c.zip, &c.salutation, &c.uid})
      Check(ValidUtf8(*s));
    for (const Note& n : c.notes) Check(ValidUtf8(n.text));
    for (const std::string& d : rc.dropped) Check(ValidUtf8(d));
    Check(!c.FormattedName().empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadAs("fuzz.vcf", text);
  ReadAs("fuzz.csv", text);
  return 0;
}
