// The import's readers (vCard 2.1 to 4.0, CSV, and whatever else a file may
// hold when its name says .ics) on any bytes. Whatever they accept is
// valid UTF-8 and comes back through our own writers: a card written as
// vCard 4.0, 3.0 or a CSV row and read again, twice, has the same values
// the second time as the first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/read.h"
#include "exchange/write.h"

namespace ex = brinmore::exchange;

namespace {

constexpr const char* kNames[] = {"in.vcf", "in.csv", "in.ics", "in.txt"};

void RequireUtf8(const std::string& s) {
  if (!ex::ValidUtf8(s)) std::abort();
}

// The values a card of ours carries whole, in one string to compare.
std::string Values(const ex::Card& c) {
  std::string v = c.last + '|' + c.first + '|' + c.initial + '|' + c.company + '|' + c.position + '|' + c.suite +
                  '|' + c.street + '|' + c.city + '|' + c.state + '|' + c.zip + '|' + c.salutation + '|' +
                  c.letter_name + '|' + c.send_letters;
  for (const ex::Phone& p : c.phones) v += '|' + p.number + 'x' + p.ext;  // typed is what an import read, never written
  for (const std::string& cat : c.categories) v += "|c:" + cat;
  for (const ex::Note& n : c.notes) v += "|n:" + std::to_string(n.date) + ':' + n.text;
  return v;
}

// The card our writer makes of `was`, read again.
ex::Card ReadBack(std::string_view name, const std::string& text) {
  std::vector<ex::ReadCard> cards;
  std::vector<std::string> unknown;
  std::string error;
  if (!ex::ReadContacts(name, text, cards, unknown, error) || cards.size() != 1) {
    std::fprintf(stderr, "our own %.*s is refused: %s\n%s\n", static_cast<int>(name.size()), name.data(),
                 error.c_str(), text.c_str());
    std::abort();
  }
  return cards[0].card;
}

// Written and read once, a card may lose what our files cannot hold; written
// and read again, it must come back the same.
void RoundTrip(std::string_view name, const std::function<std::string(const ex::Card&)>& write, const ex::Card& c) {
  const ex::Card once = ReadBack(name, write(c));
  const std::string text = write(once);
  const ex::Card twice = ReadBack(name, text);
  if (Values(twice) != Values(once)) {
    std::fprintf(stderr, "read back from our own %.*s:\n  %s\nwas\n  %s\n%s\n", static_cast<int>(name.size()),
                 name.data(), Values(twice).c_str(), Values(once).c_str(), text.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view name = kNames[data[0] % 4];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The two checks of UTF-8 agree.
  if (ex::ValidUtf8(text) != (ex::FirstInvalidUtf8(text) == std::string_view::npos)) std::abort();

  std::vector<ex::ReadCard> cards;
  std::vector<std::string> unknown;
  std::string error;
  if (!ex::ReadContacts(name, text, cards, unknown, error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  for (const ex::ReadCard& rc : cards) {
    const ex::Card& c = rc.card;
    for (const std::string* s : {&c.last, &c.first, &c.company, &c.street, &c.city, &c.position})
      RequireUtf8(*s);
    for (const ex::Note& n : c.notes) RequireUtf8(n.text);
    if (c.FormattedName().empty()) std::abort();
  }
  // What was read comes back the same through our writers (only the first
  // few cards, so a long input stays quick).
  for (size_t i = 0; i < cards.size() && i < 4; ++i) {
    const ex::Card& c = cards[i].card;
    if (c.kind != ex::Card::Kind::kContact) continue;
    RoundTrip("back.vcf", [](const ex::Card& x) { return ex::VcardText(x, ex::VcardVersion::k4); }, c);
    RoundTrip("back.vcf", [](const ex::Card& x) { return ex::VcardText(x, ex::VcardVersion::k3); }, c);
    RoundTrip("back.csv", [](const ex::Card& x) { return ex::CsvHeader() + ex::CsvRow(x); }, c);
  }
  return 0;
}
