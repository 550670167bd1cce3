/*
 * Turns the criteria held on the Program into marks on the company records. Each LAST_ procedure
 * calls Run with its own test; Run copies the criteria once, walks the file and asks Matches about
 * the record in the buffer. Ranges and whole descriptions go through CompareText and so share one
 * blank-padded order. When the pass is over, the purpose flags choose the procedure called next.
 */
#include "selection/run.h"

#include <algorithm>

#include "files/files.h"
#include "screen/screen.h"
#include "text/text.h"
#include "machinery/expect.h"
#include "shell/program.h"
#include "shell/prompts.h"

namespace brinmore {

namespace selection {

namespace {

// An empty text counts as blank too, since all_of over nothing is true.
bool Blank(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c == U' '; });
}

// Both bounds are included: 60000 to 60999 passes 60999 but not 61000.
bool Within(std::u32string_view low, std::u32string_view value, std::u32string_view high) {
  return CompareText(low, value) <= 0 && CompareText(value, high) <= 0;
}

bool CarriesDescription(const files::CompanyFile& com, std::u32string_view criterion) {
  // The six descriptions are one run of 6 x 30 characters in the buffer.
  const std::u32string_view all = com.DESCRIPTIONS.view();
  const std::size_t width = static_cast<std::size_t>(com.DESC1.width());
  // Compares whole slots only, starting at 0, 30 and so on up to 150, so a criterion never matches
  // a stretch across two descriptions.
  for (std::size_t at = 0; at + width <= all.size(); at += width)
    if (CompareText(criterion, all.substr(at, width)) == 0) return true;
  return false;
}

bool PassesRanges(const Criteria& c, const files::CompanyFile& com) {
  return Within(c.city_from, com.CITY.view(), c.city_to) && Within(c.state_from, com.STATE.view(), c.state_to) &&
         Within(c.zip_from, com.ZIP.view(), c.zip_to) && Within(c.phone_from, com.PHONE1.view(), c.phone_to);
}

}  // namespace

int CompareText(std::u32string_view a, std::u32string_view b) {
  const std::size_t n = std::max(a.size(), b.size());
  // Runs to the longer length with blanks standing in for the shorter: "AB" against "AB  " gives
  // 0, while "AB" against "ABC" meets a blank against C and gives -1.
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t x = i < a.size() ? a[i] : U' ';
    const char32_t y = i < b.size() ? b[i] : U' ';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The criteria are copied, so a later change to the Program's fields does not reach a run already
// under way.
Criteria Criteria::From(const Program& p) {
  Criteria c;
  const std::array<const std::u32string*, 4> desc = {&p.SEL_DESC1, &p.SEL_DESC2, &p.SEL_DESC3, &p.SEL_DESC4};
  for (std::size_t i = 0; i < desc.size(); ++i) c.desc[i] = Fit(*desc[i], 30);
  c.city_from = Fit(p.SEL_CITY_FROM, 20);
  c.city_to = Fit(p.SEL_CITY_TO, 20);
  c.state_from = Fit(p.SEL_STATE_FROM, 2);
  c.state_to = Fit(p.SEL_STATE_TO, 2);
  c.zip_from = Fit(p.SEL_ZIP_FROM, 5);
  c.zip_to = Fit(p.SEL_ZIP_TO, 5);
  c.phone_from = Fit(p.SEL_PHONE_FROM, 12);
  c.phone_to = Fit(p.SEL_PHONE_TO, 12);
  // Matches looks for this text with an exact find, where padding blanks would have to occur in
  // the record as well.
  c.desc_string = TrimRight(Fit(p.SEL_DESC_STRING, 30));
  return c;
}

bool Matches(Test test, const Criteria& c, const files::CompanyFile& com) {
  switch (test) {
    case Test::kCityStateZipPhone:
      return PassesRanges(c, com);
    case Test::kCityStateZipPhoneDescription:
      // Searched in the descriptions as one text, so a search text may run
      // from the end of one full description into the next.
      return PassesRanges(c, com) && !c.desc_string.empty() &&
             com.DESCRIPTIONS.view().find(c.desc_string) != std::u32string_view::npos;
    case Test::kAnyDescription:
      return std::any_of(c.desc.begin(), c.desc.end(),
                         [&](const std::u32string& d) { return CarriesDescription(com, d); });
    case Test::kAllDescriptions:
      return std::all_of(c.desc.begin(), c.desc.end(),
                         [&](const std::u32string& d) { return CarriesDescription(com, d); });
  }
  // Reached only with a value outside the enum; no contact passes then.
  return false;
}

void Run(Program& p, Test test) {
  const Criteria criteria = Criteria::From(p);
  files::CompanyFile& com = p.COM;
  com.Clear();
  com.Set();
  // The writes from here to Flush belong to one transaction.
  com.Stream();
  CHKERR(p, BRINMORE_HERE);
  {
    constexpr uint8_t kLightGreenOnRed = screen::Attr(screen::kLightGreen, screen::kRed);
    // The window lives only in this block, so it is gone before the next procedure draws its own.
    screen::Window win(p.screen, {.row = 11, .col = 19, .rows = 5, .cols = 43, .attr = kLightGreenOnRed,
                                  .border = screen::Border::kSingle});
    win.Write(3, 4, U"PROCESSING - PLEASE WAIT");
    win.Write(3, 29, U"..........");
    // The loop below never refreshes the screen, so the notice must be put up before it starts.
    p.screen.Refresh();
    for (;;) {
      com.Next();
      // Running out of records is the normal way out of the loop.
      if (machinery::Expect(p, {record::kRecordNotAvailable})) break;
      // Unmarking and marking again a record that stays marked would write
      // it twice for nothing: a record is written only when its mark
      // changes, which leaves the same marks inside the one transaction.
      const bool marked = com.SELECTED.view() == U"Y";
      const bool passes = Matches(test, criteria, com);
      if (marked == passes) continue;
      com.SELECTED = passes ? "Y" : "";
      com.Put();
      // CHKERR does not return on an error, so a failed write ends the run before Flush is
      // reached.
      CHKERR(p, BRINMORE_HERE);
    }
  }
  com.FreeMemory();
  com.Flush();
  CHKERR(p, BRINMORE_HERE);

  // The order matters: with both flags "Y" the list wins and no labels are printed.
  if (p.SEL_FOR_VIEW == U"Y") {
    p.Call(proc::VIEW_LST_SEL);
  } else if (p.SEL_FOR_LABELS == U"Y") {
    // Has is asked first so that a missing print procedure is passed over silently; Call would
    // show the user a notice.
    if (p.Has(proc::PRT_LABEL1)) p.Call(proc::PRT_LABEL1);
  } else if (Blank(p.SEL_FOR_VIEW)) {
    if (p.Has(proc::PRT_MASS)) p.Call(proc::PRT_MASS);
  }
}

}  // namespace selection

void LAST_CSZP(Program& p) { selection::Run(p, selection::Test::kCityStateZipPhone); }
void LAST_CSZPD(Program& p) { selection::Run(p, selection::Test::kCityStateZipPhoneDescription); }
void LAST_OR(Program& p) { selection::Run(p, selection::Test::kAnyDescription); }
void LAST_ALL(Program& p) { selection::Run(p, selection::Test::kAllDescriptions); }

}  // namespace brinmore
