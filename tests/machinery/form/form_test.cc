#include "machinery/form/form.h"

#include <gtest/gtest.h>

#include <string>

#include "text/text.h"
#include "shell/prompts.h"
#include "support/contacts.h"
#include "support/station.h"

namespace brinmore::form {
namespace {

using screen::Border;
using screen::Picture;
using testing::Station;
using testing::TempDir;

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The window of every test member sits at screen row 4: window row r is
// screen row r + 3.
constexpr int kTop = 4;
int ScreenRow(int window_row) { return kTop + window_row - 1; }

// A contact form: 1 hidden, 2 last name, 3 company (refuses to be left with
// both blank), 4 number, 5 next contact date (where a change starts),
// 6 completion, 7 pause. F9 runs the test's hook.
FormMember ContactForm(Program& p, Rule f9 = {}) {
  return {
      .file = &p.COM,
      .window = {.row = kTop, .rows = 12, .cols = 80, .border = Border::kDouble, .title = U"Test Contact"},
      .labels = {{5, 3, U"Last Name:"}, {6, 3, U"Company  :"}, {7, 3, U"Number   :"}, {8, 3, U"Next     :"}},
      .fields =
          {
              {.row = 5, .col = 14, .picture = Picture::String(15), .var = Bind(p.COM.LASTNAME)},
              {.row = 6,
               .col = 14,
               .picture = Picture::String(35),
               .var = Bind(p.COM.COMPANY),
               .rule =
                   [](Form& f) {
                     if (f.p().COM.LASTNAME.blank() && f.p().COM.COMPANY.blank()) {
                       f.SetMessage(U"Name or Company Needed");
                       f.Select(f.first_data_field());
                     }
                   }},
              {.row = 7, .col = 14, .picture = Picture::Number(7), .var = Bind(p.COM.NUMBER)},
              {.row = 8, .col = 14, .picture = Picture::Date(), .var = Bind(p.COM.NEXTCONTACT)},
          },
      .pause = {10, 78},
      .change_field = p.COM.NEXTCONTACT,
      .keys = {{.key = screen::kF9, .run = std::move(f9)}, {.key = screen::kF10, .procedure = proc::MORE}},
      .numbering = machinery::ContactNumbering(),
  };
}

// A note form: 1 hidden, 2 date (today for a new note), 3 text, 4 completion, 5 pause.
FormMember NoteForm(Program& p) {
  return {
      .file = &p.NTS,
      .window = {.row = kTop, .rows = 18, .cols = 57, .border = Border::kDouble, .title = U"Notes"},
      .labels = {{5, 3, U"Date:"}, {7, 3, U"Note:"}},
      .fields =
          {
              {.row = 5, .col = 9, .picture = Picture::Date(), .var = Bind(p.NTS.DATE)},
              {.kind = FieldKind::kText,
               .row = 8,
               .col = 5,
               .var = Bind(p.NTS.NOTE),
               .text = {.lines = 10, .width = 50, .box_rows = 5}},
          },
      .pause = {16, 55},
      .on_start =
          [](Form& f) {
            if (f.p().NTS.DATE == 0) f.p().NTS.DATE = f.p().Today();
          },
  };
}

// One description: 1 hidden, 2 the description, 3 completion, 4 pause.
FormMember DescriptionForm(Program& p) {
  return {
      .file = &p.DSC,
      .window = {.row = kTop, .rows = 7, .cols = 48, .border = Border::kDouble, .title = U"Descriptions"},
      .labels = {{5, 3, U"DESCRIPTION:"}},
      .fields = {{.row = 5, .col = 16, .picture = Picture::String(30), .var = Bind(p.DSC.DESCRIPTION)}},
      .pause = {5, 47},
  };
}

// A delete warning with no data field: 1 hidden, 2 completion, 3 pause; the
// name line is painted from the buffer.
FormMember OtherContactDeleteForm(Program& p) {
  return {
      .file = &p.CON,
      .window = {.row = kTop, .rows = 6, .cols = 80, .border = Border::kDouble},
      .message = {0, 0},
      .labels = {{2, 3, U"The following OTHER CONTACT will be Deleted"}},
      .pause = {5, 78},
      .numbering = machinery::OtherContactNumbering(),
      .paint = [](Form& f) { f.window().Write(3, 3, Fit(f.p().CON.LASTNAME.view(), 15)); },
  };
}

class FormTest : public ::testing::Test {
 protected:
  FormTest() : a_(dir_.path()), b_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    for (Station* s : {&a_, &b_}) {
      s->p().multi_user = 'M';
      for (record::File* f : s->p().files.order) f->Share();
    }
  }
  Program& a() { return a_.p(); }
  Program& b() { return b_.p(); }

  // Adds a contact from station b; returns its number.
  int32_t AddCompany(std::string_view last, std::string_view company) {
    return testing::AddTestContact(b(), {.last = last, .company = company});
  }
  // Reads contact `number` into p's buffer; false when there is none.
  static bool ReadCompany(Program& p, int32_t number) {
    p.COM.NUMBER = number;
    p.COM.Get(p.COM.NUMBERKEY);
    return p.engine.ErrorCode() == 0;
  }
  void AddDescription(std::string_view text) {
    b().DSC.Clear();
    b().DSC.DESCRIPTION = text;
    b().DSC.Add();
    ASSERT_EQ(b().engine.ErrorCode(), 0);
  }
  static std::string FirstDescription(Program& p) {
    p.DSC.Set(p.DSC.DESCKEY);
    p.DSC.Next();
    return p.engine.ErrorCode() == 0 ? p.DSC.DESCRIPTION.str() : "<none>";
  }

  // Runs a form on station a with ACTION and the key script; the script must
  // end the form.
  void Run(const FormMember& member, int16_t action, std::string_view keys) {
    a().ACTION = action;
    a_.screen().Type(keys);
    RunForm(a(), member);
    EXPECT_EQ(a_.screen().keys_left(), 0) << keys;
  }
  // Runs a form that is still open when the script runs out; the screen
  // then shows it waiting.
  void RunOpen(const FormMember& member, int16_t action, std::string_view keys) {
    a().ACTION = action;
    a_.screen().Type(keys);
    EXPECT_THROW(RunForm(a(), member), screen::KeyScriptExhausted) << keys;
  }

  TempDir dir_;
  Station a_;
  Station b_;
};

TEST_F(FormTest, AddWritesANewRecord) {
  a().DSC.Clear();
  Run(DescriptionForm(a()), 1, "Widgets{Enter}");
  EXPECT_EQ(a().ACTION, 0);
  EXPECT_EQ(a().MESSAGE, U"");
  EXPECT_EQ(b().DSC.Records(), 1);
  EXPECT_EQ(FirstDescription(b()), "Widgets");
}

// Labels, texts beside a field and the fields a rule sends the cursor to
// are declared with the field; adding a field before them moves nothing.
TEST_F(FormTest, LabelsAndCursorTargetsGoWithTheFieldTheyAreDeclaredWith) {
  Program& p = a();
  for (const bool extra : {false, true}) {
    FormMember m = {
        .file = &p.COM,
        .window = {.row = kTop, .col = 1, .rows = 8, .cols = 80, .border = Border::kDouble},
        .message = {0, 0},
        .fields = {{.row = 3, .col = 14, .picture = Picture::String(15), .var = Bind(p.COM.LASTNAME),
                    .label = U"Last:",
                    .rule = [](Form& f) {
                      if (f.p().COM.LASTNAME.str() == "Jump") f.Select(f.number_of("extension"));
                    }},
                   {.row = 4, .col = 20, .picture = Picture::Phone(), .var = Bind(p.COM.PHONE1),
                    .label = U"Phone:", .label_col = 3},
                   {.row = 4, .col = 34, .picture = Picture::String(4), .var = Bind(p.COM.EXT1),
                    .before = U"[", .after = U"]", .name = "extension"}},
        .pause = {6, 78},
    };
    if (extra) {
      m.fields.insert(m.fields.begin(), {.row = 2, .col = 14, .picture = Picture::String(15),
                                         .var = Bind(p.COM.FIRSTNAME), .label = U"First:"});
    }
    p.COM.Clear();
    p.COM.NUMBER = extra ? 2 : 1;  // COM:NUMBERKEY is unique
    Run(m, 1, extra ? "{Enter}Jump{Enter}12{Ctrl-Enter}" : "Jump{Enter}12{Ctrl-Enter}");
    auto cells = [&](int row, int col, int width) {
      return ToUtf8(FromUtf8(a_.screen().Row(ScreenRow(row))).substr(col - 1, width));
    };
    EXPECT_EQ(cells(3, 8, 6), "Last: ") << extra;
    EXPECT_EQ(cells(4, 3, 7), "Phone: ") << extra;
    EXPECT_EQ(cells(4, 33, 6), "[12  ]") << extra;
    EXPECT_EQ(a().ACTION, 0);
    EXPECT_EQ(p.COM.EXT1.str(), "12");
    EXPECT_EQ(p.COM.PHONE1.str(), "");
  }
}

// A form over program variables: whatever ACTION holds it runs, rules and
// Tab work as in a record form, nothing is written, leaving never asks, and
// MESSAGE is the caller's.
TEST_F(FormTest, AVariableFormEditsItsVariablesAndWritesNothing) {
  std::u32string city;
  int32_t date = 0;
  const FormMember m = {
      .window = {.row = kTop, .rows = 8, .cols = 60, .border = Border::kDouble},
      .message = {0, 0},
      .fields = {{.row = 3, .col = 10, .picture = Picture::String(20), .var = screen::Binding(city, 20),
                  .rule = [&city](Form& f) {
                    if (TrimRight(city).empty()) f.Stay();
                  }},
                 {.row = 4, .col = 10, .picture = Picture::Date(), .var = screen::Binding(date)}},
      .pause = {6, 58},
  };
  struct Case {
    const char* keys;
    int16_t action;
    int16_t returned;
    const char32_t* city;
    int32_t date;
  };
  const int32_t day = dates::FromCivil(2027, 1, 5);
  const Case cases[] = {
      // A blank city is refused; Tab in the date takes the date finder's day.
      {"{Enter}Paris{Enter}01/04/27{Tab}{Enter}", 0, 0, U"Paris", day},
      {"Rome{Enter}01/05/27{Ctrl-Enter}", 4, 0, U"Rome", day},
      {"Oslo{Enter}01/05/27{Esc}{Esc}", 2, 2, U"Oslo", 0},
      {"Oslo{Ctrl-Esc}", 3, 3, U"", 0},
  };
  a().RegisterDateFinder([](Program&, int32_t given) { return given + 1; });
  for (const Case& c : cases) {
    city.clear();
    date = 0;
    a().MESSAGE = U"the caller's";
    Run(m, c.action, c.keys);
    EXPECT_EQ(a().ACTION, c.returned) << c.keys;
    EXPECT_EQ(TrimRight(city), c.city) << c.keys;
    EXPECT_EQ(date, c.date) << c.keys;
    EXPECT_EQ(a().MESSAGE, U"the caller's") << c.keys;
    EXPECT_FALSE(Contains(a_.screen().Text(), "Lose Changes?")) << c.keys;
  }
  EXPECT_EQ(b().COM.Records(), 0);
}

// A field's own Tab hook runs in place of leaving the field.
TEST_F(FormTest, AFieldsTabHookReplacesLeavingIt) {
  FormMember m = DescriptionForm(a());
  m.fields[0].tab = [](Form& f) {
    f.p().DSC.DESCRIPTION = "From Tab";
    f.MarkChanged();
    f.Redisplay();
    f.Stay();
  };
  a().DSC.Clear();
  Run(m, 1, "{Tab}{Enter}");
  EXPECT_EQ(a().ACTION, 0);
  EXPECT_EQ(FirstDescription(b()), "From Tab");
}

// Up in a text area moves inside it when the member leaves Up to the text,
// from its description or from on_start; otherwise it goes back a field.
TEST_F(FormTest, UpIsLeftToTheTextWhenTheMemberSaysSo) {
  struct Case {
    const char* how;
    std::vector<screen::KeyCode> left;
    bool at_start;
    int cursor_row;
  };
  const Case cases[] = {
      {"taken by the form", {}, false, ScreenRow(5)},
      {"left in the description", {screen::kUp}, false, ScreenRow(8)},
      {"left by on_start", {}, true, ScreenRow(8)},
  };
  for (const Case& c : cases) {
    FormMember m = NoteForm(a());
    m.left_to_text = c.left;
    if (c.at_start) {
      m.on_start = [](Form& f) { f.LeaveToText(screen::kUp); };
    }
    a().NTS.Clear();
    RunOpen(m, 1, "01/04/27{Enter}abc{Enter}def{Up}");
    EXPECT_EQ(a_.screen().cursor_row(), c.cursor_row) << c.how;
  }
}

TEST_F(FormTest, PreAddedRecordIsCompletedWithPut) {
  const int32_t number = AddCompany("", "");
  ASSERT_TRUE(ReadCompany(a(), number));
  Run(ContactForm(a()), 5, "Smith{Ctrl-Enter}");
  EXPECT_EQ(a().ACTION, 0);
  EXPECT_EQ(b().COM.Records(), 1);
  ASSERT_TRUE(ReadCompany(b(), number));
  EXPECT_EQ(b().COM.LASTNAME.str(), "Smith");
}

TEST_F(FormTest, EachActionOpensInItsFieldAndNamesItself) {
  const int32_t number = AddCompany("Jones", "Acme");
  struct Case {
    int16_t action;
    const char* message;
    int cursor_row;  // 0: the pause, which beeps at Up
  };
  const Case cases[] = {
      {1, "Record will be Added", ScreenRow(5)},
      {5, "Record will be Added", ScreenRow(5)},
      // A change opens in the next contact date; Up goes back to the number.
      {2, "Record will be Changed", ScreenRow(7)},
      {3, "Press Enter to Delete", 0},
      {4, "Press <Enter> to Continue", 0},
  };
  for (const Case& c : cases) {
    Station s(dir_.path());
    s.p().multi_user = 'M';
    s.p().COM.Share();
    ASSERT_TRUE(ReadCompany(s.p(), number));
    s.p().ACTION = c.action;
    s.screen().Type("{Up}");
    EXPECT_THROW(RunForm(s.p(), ContactForm(s.p())), screen::KeyScriptExhausted);
    EXPECT_TRUE(Contains(s.screen().Row(ScreenRow(3)), c.message)) << c.action;
    if (c.cursor_row != 0) {
      EXPECT_EQ(s.screen().cursor_row(), c.cursor_row) << c.action;
    } else {
      EXPECT_EQ(s.screen().beeps(), 1) << c.action;
    }
  }
}

TEST_F(FormTest, OpensNamingItsOwnActionNotTheCallers) {
  // The caller's MESSAGE (here a form's own, as when one form opens another)
  // never shows on the form, not even before its first keystroke.
  const int32_t number = AddCompany("Jones", "Acme");
  const std::pair<int16_t, const char*> cases[] = {
      {1, "Record will be Added"},
      {5, "Record will be Added"},
      {2, "Record will be Changed"},
      {3, "Press Enter to Delete"},
      {4, "Press <Enter> to Continue"},
  };
  for (const auto& [action, message] : cases) {
    ASSERT_TRUE(ReadCompany(a(), number));
    a().MESSAGE = action == 2 ? U"Record will be Added" : U"Record will be Changed";
    RunOpen(ContactForm(a()), action, "");
    EXPECT_TRUE(Contains(a_.screen().Row(ScreenRow(3)), message)) << action;
  }
}

TEST_F(FormTest, MemberKeyLeavesTheActionMessageAfterItsCall) {
  // F9 opens another form, as F2 opens the phone call: that form clears
  // MESSAGE on return, and the line must name this form's action again.
  const int32_t number = AddCompany("Jones", "Acme");
  ASSERT_TRUE(ReadCompany(a(), number));
  a().DSC.Clear();
  auto nested = [](Form& f) {
    f.p().ACTION = 1;
    RunForm(f.p(), DescriptionForm(f.p()));
  };
  RunOpen(ContactForm(a(), nested), 2, "{Up}{F9}{Ctrl-Esc}");
  EXPECT_TRUE(Contains(a_.screen().Row(ScreenRow(3)), "Record will be Changed"));
  EXPECT_EQ(a().ACTION, 2);
}

TEST_F(FormTest, ChangeIsWrittenWithPut) {
  const int32_t number = AddCompany("Jones", "Acme");
  ASSERT_TRUE(ReadCompany(a(), number));
  Run(ContactForm(a()), 2, "{Up}{Shift-Tab}{Up}{Home}X{Ctrl-Enter}");
  EXPECT_EQ(a().ACTION, 0);
  EXPECT_EQ(b().COM.Records(), 1);
  ASSERT_TRUE(ReadCompany(b(), number));
  EXPECT_EQ(b().COM.LASTNAME.str(), "XJones");
  EXPECT_EQ(b().COM.COMPANY.str(), "Acme");
}

TEST_F(FormTest, ViewWritesNothingAndLeavesWithEnter) {
  AddDescription("Widgets");
  const std::tuple<const char*, int16_t, int> cases[] = {
      {"x{Enter}", 0, 1},  // any other key at the pause beeps
      {"{Ctrl-Enter}", 0, 0},
      {"{Esc}", 4, 0},
      {"{Ctrl-Esc}", 4, 0},
  };
  for (const auto& [keys, action, beeps] : cases) {
    const int before = a_.screen().beeps();
    b().DSC.Set(b().DSC.DESCKEY);
    a().DSC.Set(a().DSC.DESCKEY);
    a().DSC.Next();
    Run(DescriptionForm(a()), 4, keys);
    EXPECT_EQ(a().ACTION, action) << keys;
    EXPECT_EQ(a_.screen().beeps() - before, beeps) << keys;
    EXPECT_EQ(b().DSC.Records(), 1) << keys;
    EXPECT_EQ(FirstDescription(b()), "Widgets") << keys;
  }
}

TEST_F(FormTest, ViewEndsWellAfterAMissedLookUp) {
  // A view writes nothing, so a look-up that missed before (here a value
  // shown from another file) is no file error to end the program for.
  AddDescription("Widgets");
  a().DSC.Set(a().DSC.DESCKEY);
  a().DSC.Next();
  FormMember member = DescriptionForm(a());
  member.before_key = [](Form& f) {
    f.p().COM.NUMBER = 999;
    f.p().COM.Get(f.p().COM.NUMBERKEY);
  };
  Run(member, 4, "{Enter}");
  EXPECT_EQ(a().ACTION, 0);
}

TEST_F(FormTest, DeleteOpensAtThePause) {
  const std::tuple<const char*, int16_t, int64_t> cases[] = {
      {"{Enter}", 0, 0},
      {"{Ctrl-Enter}", 0, 0},
      {"{Esc}", 3, 1},
      {"{Ctrl-Esc}", 3, 1},
  };
  for (const auto& [keys, action, left] : cases) {
    b().DSC.Empty();
    AddDescription("Widgets");
    a().DSC.Set(a().DSC.DESCKEY);
    a().DSC.Next();
    Run(DescriptionForm(a()), 3, keys);
    EXPECT_EQ(a().ACTION, action) << keys;
    EXPECT_EQ(b().DSC.Records(), left) << keys;
  }
}

TEST_F(FormTest, CtrlEscOnAnUnchangedFormLeavesAtOnce) {
  const int32_t number = AddCompany("Jones", "Acme");
  ASSERT_TRUE(ReadCompany(a(), number));
  // Were "Lose Changes?" asked, it would wait for a key the script lacks.
  Run(ContactForm(a()), 2, "{Up}{Up}{Ctrl-Esc}");
  EXPECT_EQ(a().ACTION, 2);
  EXPECT_EQ(a().MESSAGE, U"");
}

TEST_F(FormTest, LoseChangesAnswers) {
  const int32_t number = AddCompany("Jones", "Acme");
  // The cursor goes to the last name and an X is typed in front of it.
  const std::string edit = "{Up}{Up}{Up}{Home}X";
  const std::tuple<std::string, int16_t, const char*> cases[] = {
      {edit + "{Ctrl-Esc}{Ctrl-Esc}", 2, "Jones"},            // Y: abandon
      {edit + "{Ctrl-Esc}{Ctrl-Enter}", 0, "XJones"},         // S: save
      {edit + "{Ctrl-Esc}n{Home}Y{Ctrl-Enter}", 0, "YXJones"},      // N: on in the same field
      {edit + "{Ctrl-Esc}{Esc}{Ctrl-Enter}", 0, "XJones"},    // Esc is no answer
      {edit + "{Esc}{Ctrl-Esc}", 2, "Jones"},                 // Esc out of the first field asks too
  };
  for (const auto& [keys, action, last] : cases) {
    ASSERT_TRUE(ReadCompany(b(), number));
    b().COM.LASTNAME = "Jones";
    b().COM.Put();
    ASSERT_TRUE(ReadCompany(a(), number));
    Run(ContactForm(a()), 2, keys);
    EXPECT_EQ(a().ACTION, action) << keys;
    ASSERT_TRUE(ReadCompany(b(), number));
    EXPECT_EQ(b().COM.LASTNAME.str(), last) << keys;
  }
}

TEST_F(FormTest, EscAtLoseChangesKeepsThePromptOpen) {
  const int32_t number = AddCompany("Jones", "Acme");
  ASSERT_TRUE(ReadCompany(a(), number));
  RunOpen(ContactForm(a()), 2, "{Up}{Up}{Up}X{Ctrl-Esc}{Esc}");
  EXPECT_TRUE(Contains(a_.screen().Text(), "Lose Changes?"));
}

TEST_F(FormTest, SaveAnswerRunsTheRemainingRulesAndIsRefused) {
  const int32_t number = AddCompany("Jones", "Acme");
  ASSERT_TRUE(ReadCompany(a(), number));
  // Blank both names, leaving the cursor in the company, then ask to save.
  RunOpen(ContactForm(a()), 2, "{Up}{Up}{Up}{Del}{Del}{Del}{Del}{Del}{Enter}{Del}{Del}{Del}{Del}{Ctrl-Esc}{Ctrl-Enter}");
  EXPECT_TRUE(Contains(a_.screen().Row(ScreenRow(3)), "Name or Company Needed"));
  EXPECT_EQ(a_.screen().cursor_row(), ScreenRow(5));
  ASSERT_TRUE(ReadCompany(b(), number));
  EXPECT_EQ(b().COM.LASTNAME.str(), "Jones");
  EXPECT_EQ(b().COM.COMPANY.str(), "Acme");
}

TEST_F(FormTest, TabLeavesAFieldThroughItsRule) {
  a().COM.Clear();
  RunOpen(ContactForm(a()), 1, "{Tab}{Tab}");
  EXPECT_TRUE(Contains(a_.screen().Row(ScreenRow(3)), "Name or Company Needed"));
  EXPECT_EQ(a_.screen().cursor_row(), ScreenRow(5));
  EXPECT_EQ(b().COM.Records(), 0);
}

TEST_F(FormTest, TabOutOfTheLastFieldWritesTheRecord) {
  // As Enter does: the completion follows at once, not the pause.
  a().DSC.Clear();
  Run(DescriptionForm(a()), 1, "Widgets{Tab}");
  EXPECT_EQ(a().ACTION, 0);
  EXPECT_EQ(FirstDescription(b()), "Widgets");
}

TEST_F(FormTest, TabInADateAsksTheDateFinder) {
  std::vector<int32_t> asked;
  a().RegisterDateFinder([&](Program&, int32_t given) {
    asked.push_back(given);
    return given + 7;
  });
  a().NTS.Clear();
  Run(NoteForm(a()), 1, "{Tab}{Ctrl-Enter}");
  EXPECT_EQ(asked, std::vector<int32_t>{a().Today()});
  b().NTS.Set(b().NTS.COMKEY);
  b().NTS.Next();
  ASSERT_EQ(b().engine.ErrorCode(), 0);
  EXPECT_EQ(b().NTS.DATE, a().Today() + 7);
}

TEST_F(FormTest, MemberKeyCallsItsProcedureAndKeepsTheField) {
  std::vector<int16_t> seen;
  a().Register(proc::MORE, [&](Program& p) {
    seen.push_back(p.ACTION);
    p.ACTION = 9;
  });
  const int32_t number = AddCompany("Jones", "Acme");
  ASSERT_TRUE(ReadCompany(a(), number));
  Run(ContactForm(a()), 2, "{Up}{Up}{Up}{Home}X{F10}{Home}Y{Ctrl-Enter}");
  EXPECT_EQ(seen, std::vector<int16_t>{2});
  EXPECT_EQ(a().ACTION, 0);
  ASSERT_TRUE(ReadCompany(b(), number));
  EXPECT_EQ(b().COM.LASTNAME.str(), "YXJones");
}

TEST_F(FormTest, TheMemoIsWrittenAndInTheChangeCheck) {
  a().NTS.Clear();
  Run(NoteForm(a()), 1, "{Enter}Hello{Ctrl-Enter}");
  b().NTS.Set(b().NTS.COMKEY);
  b().NTS.Next();
  ASSERT_EQ(b().engine.ErrorCode(), 0);
  EXPECT_EQ(TrimRight(b().NTS.NOTE.str()), "Hello");

  // Another station changes the text alone while the note is open here.
  b().NTS.NOTE = "Changed over there";
  b().NTS.Put();
  RunOpen(NoteForm(a()), 2, "{Enter}X{Ctrl-Enter}");
  EXPECT_TRUE(Contains(a_.screen().Row(ScreenRow(3)), "Changed By Another Station!"));
  EXPECT_TRUE(Contains(a_.screen().Text(), "Changed over there"));
  b().NTS.Set(b().NTS.COMKEY);
  b().NTS.Next();
  EXPECT_EQ(TrimRight(b().NTS.NOTE.str()), "Changed over there");
}

TEST_F(FormTest, ChangeMeanwhileIsShownAndNothingWritten) {
  const int32_t number = AddCompany("Jones", "Acme");
  ASSERT_TRUE(ReadCompany(a(), number));
  ASSERT_TRUE(ReadCompany(b(), number));
  b().COM.LASTNAME = "Brown";
  b().COM.Put();

  std::string seen;
  int held = -1;
  int cursor_row = 0;
  auto look = [&](Form&) {
    seen = a_.screen().Text();
    cursor_row = a_.screen().cursor_row();
    ReadCompany(b(), number);
    // The lock was let go: another station can hold the record.
    b().COM.Hold();
    b().COM.Get(b().COM.Pointer());
    held = b().engine.ErrorCode();
    b().COM.Release();
  };
  Run(ContactForm(a(), look), 2, "{Up}{Up}{Up}{Home}X{Ctrl-Enter}{F9}{Home}Z{Ctrl-Enter}");
  EXPECT_TRUE(Contains(seen, "Changed By Another Station!"));
  EXPECT_EQ(a_.screen().beeps(), 1);
  EXPECT_EQ(cursor_row, ScreenRow(5));
  EXPECT_EQ(held, 0);
  EXPECT_TRUE(Contains(seen, "Last Name: Brown"));
  EXPECT_FALSE(Contains(seen, "XJones"));
  // Saving again goes from the other station's values.
  EXPECT_EQ(a().ACTION, 0);
  ASSERT_TRUE(ReadCompany(b(), number));
  EXPECT_EQ(b().COM.LASTNAME.str(), "ZBrown");
}

TEST_F(FormTest, ChangeOfARecordDeletedMeanwhileAddsItAgain) {
  AddDescription("Widgets");
  a().DSC.Set(a().DSC.DESCKEY);
  a().DSC.Next();
  b().DSC.Set(b().DSC.DESCKEY);
  b().DSC.Next();
  b().DSC.Delete();
  ASSERT_EQ(b().DSC.Records(), 0);
  Run(DescriptionForm(a()), 2, "{Home}X{Ctrl-Enter}");
  EXPECT_EQ(a().ACTION, 0);
  EXPECT_EQ(b().DSC.Records(), 1);
  EXPECT_EQ(FirstDescription(b()), "XWidgets");
}

TEST_F(FormTest, DeleteOfARecordDeletedMeanwhileCompletesWithoutWriting) {
  AddDescription("Widgets");
  AddDescription("Gadgets");
  a().DSC.Set(a().DSC.DESCKEY);
  a().DSC.Next();  // Gadgets
  b().DSC.Set(b().DSC.DESCKEY);
  b().DSC.Next();
  b().DSC.Delete();
  Run(DescriptionForm(a()), 3, "{Enter}");
  EXPECT_EQ(a().ACTION, 0);
  EXPECT_EQ(b().DSC.Records(), 1);
  EXPECT_EQ(FirstDescription(b()), "Widgets");
}

TEST_F(FormTest, DeleteOfARecordChangedMeanwhile) {
  // The warning showed a record that is no longer on file: nothing is
  // deleted, the record as it now is goes back to the pause, and only a
  // second confirmation deletes that.
  AddDescription("Widgets");
  a().DSC.Set(a().DSC.DESCKEY);
  a().DSC.Next();
  b().DSC.Set(b().DSC.DESCKEY);
  b().DSC.Next();
  b().DSC.DESCRIPTION = "Sprockets";
  b().DSC.Put();
  RunOpen(DescriptionForm(a()), 3, "{Enter}");
  EXPECT_TRUE(Contains(a_.screen().Row(ScreenRow(3)), "Changed By Another Station!"));
  EXPECT_TRUE(Contains(a_.screen().Row(ScreenRow(5)), "Sprockets"));
  EXPECT_EQ(b().DSC.Records(), 1);

  b().DSC.DESCRIPTION = "Cogs";
  b().DSC.Put();
  Run(DescriptionForm(a()), 3, "{Enter}{Enter}");
  EXPECT_EQ(a().ACTION, 0);
  EXPECT_EQ(b().DSC.Records(), 0);
}

TEST_F(FormTest, DeleteWarningWithoutFieldsDeletesNothingUnseen) {
  b().CON.Clear();
  b().CON.LASTNAME = "Miller";
  ASSERT_TRUE(files::AddOtherContact(b().files));
  a().CON.NUMBER = b().CON.NUMBER.get();
  a().CON.Get(a().CON.NUMBERKEY);
  b().CON.COMMENT = "changed over there";
  b().CON.Put();
  // Enter on the warning meets the change; Esc then leaves it standing.
  Run(OtherContactDeleteForm(a()), 3, "{Enter}{Esc}");
  EXPECT_EQ(a().ACTION, 3);
  EXPECT_EQ(a_.screen().beeps(), 1);
  EXPECT_EQ(b().CON.Records(), 1);
  // The buffer holds the record as it now is: a warning on that deletes it.
  Run(OtherContactDeleteForm(a()), 3, "{Enter}");
  EXPECT_EQ(a().ACTION, 0);
  EXPECT_EQ(b().CON.Records(), 0);
}

TEST_F(FormTest, ReAddKeepsItsNumberUnlessItWasGivenOut) {
  for (const bool taken : {false, true}) {
    b().COM.Empty();
    // Jones, the highest number, is stored first, so that the contact given
    // its number afterwards is stored elsewhere in the file.
    b().COM.Clear();
    b().COM.LASTNAME = "Jones";
    b().COM.NUMBER = 2;
    b().COM.Add();
    b().COM.Clear();
    b().COM.LASTNAME = "Smith";
    b().COM.NUMBER = 1;
    b().COM.Add();
    ASSERT_TRUE(ReadCompany(a(), 2));
    ASSERT_TRUE(ReadCompany(b(), 2));
    b().COM.Delete();
    if (taken) {
      ASSERT_EQ(AddCompany("Brown", "Other"), 2);
    }

    Run(ContactForm(a()), 2, "{Up}{Up}{Up}{Home}X{Ctrl-Enter}");
    EXPECT_EQ(a().ACTION, 0) << taken;
    const int32_t readded = taken ? 3 : 2;
    EXPECT_EQ(a().MESSAGE, taken ? U"Added Again as Number 3" : U"") << taken;
    ASSERT_TRUE(ReadCompany(b(), readded)) << taken;
    EXPECT_EQ(b().COM.LASTNAME.str(), "XJones");
    if (taken) {
      ASSERT_TRUE(ReadCompany(b(), 2));
      EXPECT_EQ(b().COM.LASTNAME.str(), "Brown");
    }
    EXPECT_EQ(b().COM.Records(), taken ? 3 : 2);
  }
}

TEST_F(FormTest, ReAddWhoseNumberIsGivenOutAfterTheLookUpIsNumberedAnew) {
  // Contact 2 is deleted over there and its number given out again; the
  // member's number look-up goes by last name, so it misses the new holder,
  // as a look-up made just before another station's add would.
  for (const char* last : {"Jones", "Smith"}) {
    b().COM.Clear();
    b().COM.LASTNAME = last;
    ASSERT_TRUE(files::AddContact(b().files));
  }
  ASSERT_TRUE(ReadCompany(a(), 2));
  ASSERT_TRUE(ReadCompany(b(), 2));
  b().COM.Delete();
  // As a station of an earlier release does, which keeps no numbers given.
  b().COM.SetMark(files::kNumbersGivenMark, "");
  ASSERT_EQ(AddCompany("Brown", "Other"), 2);

  FormMember member = ContactForm(a());
  member.numbering->key = [](Program& p) -> const record::Key& { return p.COM.LASTKEY; };
  Run(member, 2, "{Up}{Up}{Up}{Home}X{Ctrl-Enter}");
  EXPECT_EQ(a().ACTION, 0);
  EXPECT_EQ(a().MESSAGE, U"Added Again as Number 3");
  ASSERT_TRUE(ReadCompany(b(), 3));
  EXPECT_EQ(b().COM.LASTNAME.str(), "XSmith");
}

TEST_F(FormTest, ARecordWhosePlaceWasTakenCountsAsDeleted) {
  // Another station deletes the other contact and adds a new one, which may
  // be stored under the same record number: it must not be deleted here.
  b().CON.Clear();
  b().CON.LASTNAME = "Miller";
  ASSERT_TRUE(files::AddOtherContact(b().files));
  a().CON.NUMBER = b().CON.NUMBER.get();
  a().CON.Get(a().CON.NUMBERKEY);
  b().CON.Delete();
  b().CON.Clear();
  b().CON.LASTNAME = "Newman";
  b().CON.NUMBER = 7;
  b().CON.Add();
  Run(OtherContactDeleteForm(a()), 3, "{Enter}");
  EXPECT_EQ(a().ACTION, 0);
  EXPECT_EQ(a_.screen().beeps(), 0);
  EXPECT_EQ(b().CON.Records(), 1);
}

TEST_F(FormTest, DuplicateKeyReturnsToTheFirstFieldAndLetsGo) {
  const int32_t first = AddCompany("Jones", "Acme");
  const int32_t second = AddCompany("Smith", "Beta");
  ASSERT_TRUE(ReadCompany(a(), second));

  std::string seen;
  int cursor_row = 0;
  int held = -1;
  auto look = [&](Form&) {
    seen = a_.screen().Text();
    cursor_row = a_.screen().cursor_row();
    ReadCompany(b(), second);
    b().COM.Hold();
    b().COM.Get(b().COM.Pointer());
    held = b().engine.ErrorCode();
    b().COM.Release();
  };
  // The number of the first contact typed over the second's.
  Run(ContactForm(a(), look), 2,
      "{Up}{Del}" + std::to_string(first) + "{Ctrl-Enter}{F9}{Ctrl-Esc}{Ctrl-Esc}");
  EXPECT_TRUE(Contains(seen, "CREATES DUPLICATE KEY"));
  EXPECT_EQ(cursor_row, ScreenRow(5));
  EXPECT_EQ(held, 0);
  EXPECT_EQ(a().ACTION, 2);
  ASSERT_TRUE(ReadCompany(b(), second));
  EXPECT_EQ(b().COM.LASTNAME.str(), "Smith");

  // An add that duplicates the number is refused the same way.
  a().COM.Clear();
  a().COM.LASTNAME = "Green";
  a().COM.NUMBER = first;
  RunOpen(ContactForm(a()), 1, "{Ctrl-Enter}");
  EXPECT_TRUE(Contains(a_.screen().Row(ScreenRow(3)), "CREATES DUPLICATE KEY"));
  EXPECT_EQ(a_.screen().cursor_row(), ScreenRow(5));
  EXPECT_EQ(b().COM.Records(), 2);

  // A member that names the field that resolves a duplicate gets the
  // cursor there.
  FormMember numbered = ContactForm(a());
  numbered.duplicate_field = a().COM.NUMBER;
  a().COM.Clear();
  a().COM.LASTNAME = "Green";
  a().COM.NUMBER = first;
  RunOpen(numbered, 1, "{Ctrl-Enter}");
  EXPECT_TRUE(Contains(a_.screen().Row(ScreenRow(3)), "CREATES DUPLICATE KEY"));
  EXPECT_EQ(a_.screen().cursor_row(), ScreenRow(7));
  EXPECT_EQ(b().COM.Records(), 2);
}

TEST_F(FormTest, RecordHeldElsewhereKeepsTheEditsForAnotherTry) {
  const int32_t number = AddCompany("Jones", "Acme");
  ASSERT_TRUE(ReadCompany(a(), number));
  ASSERT_TRUE(ReadCompany(b(), number));
  b().COM.Hold();
  b().COM.Get(b().COM.Pointer());
  ASSERT_EQ(b().engine.ErrorCode(), 0);

  std::string seen;
  auto release = [&](Form&) {
    seen = a_.screen().Text();
    b().COM.Release();
  };
  Run(ContactForm(a(), release), 2, "{Up}{Up}{Up}{Home}X{Ctrl-Enter}{F9}{Ctrl-Enter}");
  EXPECT_TRUE(Contains(seen, "RECORD IS ALREADY HELD"));
  EXPECT_TRUE(Contains(seen, "XJones"));
  EXPECT_EQ(a().ACTION, 0);
  ASSERT_TRUE(ReadCompany(b(), number));
  EXPECT_EQ(b().COM.LASTNAME.str(), "XJones");
}

}  // namespace
}  // namespace brinmore::form
