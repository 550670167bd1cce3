#include "common/criteria/criteria.h"

#include <algorithm>
#include <cstddef>

#include "common/contact.h"
#include "files/files.h"
#include "machinery/action.h"
#include "machinery/expect.h"

namespace brinmore::criteria {

using screen::Binding;
using screen::Picture;

namespace {

bool IsBlank(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c == U' '; });
}

}  // namespace

form::Rule FillWhenBlank(std::u32string& bound, std::u32string high) {
  return [&bound, high](form::Form& f) {
    if (!IsBlank(bound)) return;
    bound = high;
    f.Redisplay();
  };
}

form::Rule FillPhoneWhenEmpty(std::u32string& bound) {
  // The phone picture keeps an entry with no digit typed blank; zeros typed
  // into every place are the same empty number.
  return [&bound](form::Form& f) {
    if (!IsBlank(bound) && bound != U"000-000-0000") return;
    bound = U"999-999-9999";
    f.Redisplay();
  };
}

form::Rule LookUpDescription(std::u32string& description) {
  return [&description](form::Form& f) {
    Program& p = f.p();
    p.DSC.Clear();
    p.DSC.DESCRIPTION.set(description);
    p.DSC.Get(p.DSC.DESCKEY);
    if (!machinery::Expect(p, {record::kRecordNotFound})) {
      // Found whatever its letter case: the criteria take the list's own
      // spelling, which the selection run compares exactly.
      const std::u32string entry = common::DescriptionSpelling(p, description);
      if (entry != description) {
        description = entry;
        f.Redisplay(f.field(), f.field());
      }
      return;
    }
    // The list opens at the first description at or after the typed text,
    // which the failed look-up left in the buffer.
    bool chosen = false;
    {
      const machinery::KeepAction keep(p, action::kLookup);
      p.Call(proc::DESLOOKUP);
      chosen = p.ACTION == action::kDone;
    }
    if (chosen) {
      description = std::u32string(p.DSC.DESCRIPTION.view());
      f.Redisplay();
    } else {
      f.Stay();
    }
  };
}

void AddRanges(Program& p, form::FormMember& m, const RangesLayout& layout) {
  struct Range {
    std::u32string* from;
    std::u32string* to;
    int width;
    std::u32string high;  // empty: the phone
    const char* help_from;
    const char* help_to;
  };
  const Range ranges[] = {
      {&p.SEL_CITY_FROM, &p.SEL_CITY_TO, 20, std::u32string(20, U'z'), "M5", "M6"},
      {&p.SEL_STATE_FROM, &p.SEL_STATE_TO, 2, U"ZZ", "M7", "M8"},
      {&p.SEL_ZIP_FROM, &p.SEL_ZIP_TO, 5, U"zzzzz", "M9", "M10"},
      {&p.SEL_PHONE_FROM, &p.SEL_PHONE_TO, 12, U"", "M11", "M12"},
  };
  for (std::size_t i = 0; i < std::size(ranges); ++i) {
    const Range& r = ranges[i];
    const RangeColumns& c = layout.columns.at(i);
    const int row = layout.first_row + static_cast<int>(i);
    m.labels.push_back({row, c.label, layout.labels.at(i)});
    m.labels.push_back({row, c.from_arrow, U"=>"});
    m.labels.push_back({row, c.and_word, U"and"});
    m.labels.push_back({row, c.to_arrow, U"=<"});
    const bool phone = r.high.empty();
    const Picture picture = phone ? Picture::Phone() : Picture::String(r.width);
    const std::size_t width = static_cast<std::size_t>(r.width);
    r.from->clear();
    r.to->clear();
    m.fields.push_back({.row = row, .col = c.from, .picture = picture, .var = Binding(*r.from, width),
                        .help = r.help_from});
    m.fields.push_back({.row = row, .col = c.to, .picture = picture, .var = Binding(*r.to, width),
                        .help = r.help_to,
                        .rule = phone ? FillPhoneWhenEmpty(*r.to) : FillWhenBlank(*r.to, r.high)});
  }
}

void AddDescriptions(Program& p, form::FormMember& m, int first_row, int label_col, int entry_col) {
  const std::pair<std::u32string, std::u32string*> descriptions[] = {
      {U"First Description  :", &p.SEL_DESC1},
      {U"Second Description :", &p.SEL_DESC2},
      {U"Third Description  :", &p.SEL_DESC3},
      {U"Fourth Description :", &p.SEL_DESC4},
  };
  int row = first_row;
  for (const auto& [label, var] : descriptions) {
    m.labels.push_back({row, label_col, label});
    m.fields.push_back({.row = row, .col = entry_col, .picture = Picture::String(30), .var = Binding(*var, 30),
                        .help = "M3", .rule = LookUpDescription(*var)});
    ++row;
  }
}

void AddDescriptionString(Program& p, form::FormMember& m, int row, int label_col, int entry_col, int f10_col) {
  m.labels.push_back({row, label_col, U"Description String :"});
  m.labels.push_back({row, f10_col, U"(F10)"});
  // F10 anywhere: the text picked from the list, which opens near what is
  // typed; a cancelled pick leaves the text as it was. The form keeps
  // ACTION around the call.
  m.keys.push_back({.key = screen::kF10, .run = [](form::Form& f) {
                      Program& p = f.p();
                      p.DSC.Clear();
                      p.DSC.DESCRIPTION.set(p.SEL_DESC_STRING);
                      p.DSC.Get(0);  // no description current: the list opens at the text
                      p.engine.ClearError();
                      p.ACTION = action::kLookup;
                      p.Call(proc::DESC_LOOK);
                      if (p.ACTION == action::kDone) p.SEL_DESC_STRING = std::u32string(p.DSC.DESCRIPTION.view());
                    }});
  m.fields.push_back({.row = row, .col = entry_col, .picture = Picture::String(30),
                      .var = Binding(p.SEL_DESC_STRING, 30), .help = "M13", .rule = [&p](form::Form& f) {
                        if (!IsBlank(p.SEL_DESC_STRING)) return;
                        p.screen.Beep();
                        f.Stay();
                      }});
}

}  // namespace brinmore::criteria
