// The selection criteria as the forms that collect them share them: the
// four ranges (city, state, ZIP, phone), the four descriptions and the
// description text, each with its rules. The selection's criteria forms and
// the mass-letter forms lay them out at their own places.
#pragma once

#include <string>
#include <vector>

#include "machinery/form/form.h"
#include "shell/program.h"

namespace brinmore::criteria {

// A blank upper bound becomes the value above every real one.
form::Rule FillWhenBlank(std::u32string& bound, std::u32string high);
// The same for a phone bound, where a number with no digit typed is blank.
form::Rule FillPhoneWhenEmpty(std::u32string& bound);
// The text must be a description of DESCRIP (whose key ignores case);
// otherwise DESLOOKUP opens near it and a description picked there
// replaces the text. Cancelled: the cursor stays in the field.
form::Rule LookUpDescription(std::u32string& description);

// Where one range's texts and entries stand on its row: the label, "=>",
// the lower bound, "and", "=<" and the upper bound (window columns).
struct RangeColumns {
  int label = 3;
  int from_arrow = 9;
  int from = 12;
  int and_word = 33;
  int to_arrow = 36;
  int to = 40;
};

struct RangesLayout {
  int first_row = 4;
  // City, state, ZIP and phone, in that order.
  std::vector<std::u32string> labels = {U"City", U"State", U"ZIP", U"Phone"};
  std::vector<RangeColumns> columns = {{}, {.from_arrow = 8}, {.from_arrow = 8}, {.from_arrow = 8}};
};

// Blanks the eight bounds (each range form starts from blank criteria) and
// adds their labels and entries to the member, one range a row.
void AddRanges(Program& p, form::FormMember& m, const RangesLayout& layout);

// The four descriptions SEL_DESC1 .. SEL_DESC4 from first_row on, labels at
// label_col and entries at entry_col, each looked up in DESCRIP. They keep
// what the last form left in them.
void AddDescriptions(Program& p, form::FormMember& m, int first_row, int label_col = 4, int entry_col = 24);

// The description text SEL_DESC_STRING, required (a blank one beeps and
// keeps the cursor), with "(F10)" beside it; F10 anywhere in the form picks
// it from DESC_LOOK. The text keeps what it holds (a form that starts from
// a blank one blanks it).
void AddDescriptionString(Program& p, form::FormMember& m, int row, int label_col = 3, int entry_col = 24,
                          int f10_col = 54);

}  // namespace brinmore::criteria
