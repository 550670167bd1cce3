// The selection runs: one pass over every contact that unmarks it and marks
// it again when it meets the criteria. The four runs differ only in the test:
//
//   LAST_CSZP    city, state, ZIP and first phone each within its bounds
//   LAST_CSZPD   the same, and SEL_DESC_STRING (without its trailing blanks)
//                found anywhere in the 180 characters of the six descriptions
//   LAST_OR      one of SEL_DESC1 .. SEL_DESC4 equals one of the descriptions
//   LAST_ALL     each of SEL_DESC1 .. SEL_DESC4 equals one of the descriptions
//
// The mark is COM:SELECTED = "Y"; the last selection is the set of marked
// records, and a run replaces it completely. After the run the purpose flags
// hand the selection on: SEL_FOR_VIEW "Y" to VIEW_LST_SEL, else
// SEL_FOR_LABELS "Y" to PRT_LABEL1, else (SEL_FOR_VIEW blank) to PRT_MASS.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace brinmore {

class Program;
namespace files {
class CompanyFile;
}

void LAST_CSZP(Program& p);
void LAST_CSZPD(Program& p);
void LAST_OR(Program& p);
void LAST_ALL(Program& p);

namespace selection {

// Text order as the runs compare: character code by character code (case
// counts; digits below upper case below lower case), the shorter text taken
// as padded with blanks, so trailing blanks never matter. <0, 0, >0.
int CompareText(std::u32string_view a, std::u32string_view b);

enum class Test { kCityStateZipPhone, kCityStateZipPhoneDescription, kAnyDescription, kAllDescriptions };

// The criteria as a run reads them from the Program when it starts.
struct Criteria {
  std::array<std::u32string, 4> desc;
  std::u32string city_from, city_to;
  std::u32string state_from, state_to;
  std::u32string zip_from, zip_to;
  std::u32string phone_from, phone_to;
  std::u32string desc_string;  // trailing blanks removed; empty never matches

  static Criteria From(const Program& p);
};

// Whether the contact in the buffer passes the test.
bool Matches(Test test, const Criteria& c, const files::CompanyFile& com);

// Marks the contacts that pass the test and unmarks all others, in one pass
// over the file in record order and one transaction, showing the "PROCESSING
// - PLEASE WAIT" window meanwhile; then hands on by the purpose flags. Only
// records whose mark changes are written. A file error goes to CHKERR.
void Run(Program& p, Test test);

}  // namespace selection
}  // namespace brinmore
