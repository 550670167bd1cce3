#include "machinery/browse/browse.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "files/files.h"
#include "common/contact.h"
#include "text/text.h"
#include "shell/prompts.h"
#include "support/contacts.h"
#include "support/station.h"

namespace brinmore::browse {
namespace {

using screen::CtrlKey;
using testing::Station;
using testing::TempDir;

// The program's last-name list (common::ContactList): window rows 4 to
// 25, the list on screen rows 8 to 24, the bar from column 5.
constexpr int kFirstListRow = 8;
constexpr int kRows = 17;

// What a form saw when the browse called it.
struct FormCall {
  int action;
  std::string lastname;
  int32_t number;
  std::vector<std::string> list;  // the name column of every list row shown
  int bar;                        // list row of the selector bar, 0: none
  std::string locator;
};

class BrowseTest : public ::testing::Test {
 protected:
  BrowseTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    s_.OpenAll();
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }

  void AddContacts(Program& p, const std::vector<std::string>& names) {
    for (const std::string& n : names) testing::AddTestContact(p, {n, "Ann", n + " Ltd"});
  }
  static std::vector<std::string> Numbered(int n) {
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) names.push_back("N" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    return names;
  }

  FormCall Look(Program& p, screen::HeadlessBackend& scr) {
    FormCall c{p.ACTION, p.COM.LASTNAME.str(), p.COM.NUMBER.get(), {}, 0, {}};
    for (int r = 0; r < kRows; ++r) {
      const std::u32string row = FromUtf8(scr.Row(kFirstListRow + r));
      const std::string name = row.size() > 5 ? ToUtf8(TrimRight(row.substr(5, 32))) : "";
      if (!name.empty()) c.list.push_back(name.substr(0, name.find(',')));
      if (scr.AttrAt(kFirstListRow + r, 5) == screen::kBlackOnGrey) c.bar = r + 1;
    }
    const std::u32string loc = FromUtf8(scr.Row(6));
    c.locator = loc.size() > 11 ? ToUtf8(TrimRight(loc.substr(11, 15))) : "";
    return c;
  }

  // The program's last-name list over COMPANY with probes for its forms.
  // The change form records what it saw and gives up (the page stays); the
  // insert form saves or gives up as save_insert says, after running
  // extra_in_form; the delete form deletes.
  BrowseMember Client(Program& p, screen::HeadlessBackend& scr) {
    BrowseMember m = common::ContactList(p);
    m.form = [this, &scr](Program& p) {
      calls.push_back(Look(p, scr));
      if (rename_to.empty()) return;
      p.COM.LASTNAME = rename_to;
      p.COM.Put();
      CHKERR(p, BRINMORE_HERE);
      p.ACTION = 0;
    };
    m.insert_form = [this, &scr](Program& p) {
      inserts.push_back(Look(p, scr));
      if (extra_in_form) extra_in_form(p);
      if (!save_insert) return;
      p.COM.LASTNAME = "Newman";
      p.COM.Put();
      CHKERR(p, BRINMORE_HERE);
      p.ACTION = 0;
    };
    m.delete_form = [](Program& p) {
      p.COM.Delete();
      CHKERR(p, BRINMORE_HERE);
      p.ACTION = 0;
    };
    return m;
  }

  void Run(const BrowseMember& m) {
    RunBrowse(p(), m, [this](Browse& b) { searches = b.searches(); });
  }
  std::vector<std::string> Names(const FormCall& c) { return c.list; }

  TempDir dir_;
  Station s_;
  std::vector<FormCall> calls;
  std::vector<FormCall> inserts;
  std::string rename_to;
  bool save_insert = false;
  std::function<void(Program&)> extra_in_form;
  int64_t searches = 0;
};

std::vector<std::string> Range(int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i) v.push_back("N" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  return v;
}

TEST_F(BrowseTest, PagingAndOneLineScrollingAtBothEnds) {
  AddContacts(p(), Numbered(40));
  // Each {Enter} opens the change form on the highlighted record, which
  // records the page; the form gives up, so the page stays as it was.
  screen().Type("{Enter}");                                 // first page
  screen().Type("{Up}{Enter}");                             // Up on the first row of the first page
  screen().Type("{End}{Down}{Enter}");                      // one-line scroll down
  screen().Type("{Home}{Up}{Enter}");                       // and back up
  screen().Type("{PgDn}{Enter}");                           // next page
  screen().Type("{PgDn}{Enter}");                           // the rest: the bar on the last entry
  screen().Type("{Home}{PgDn}{Enter}");                     // PgDn on the last page
  screen().Type("{Down}{Enter}");                           // Down on the last row of the last page
  screen().Type("{Home}{Up}{Enter}");                       // scroll up from the last page
  screen().Type("{Ctrl-PgUp}{Enter}{Ctrl-PgDn}{Enter}{PgUp}{Enter}{Esc}");
  Run(Client(p(), screen()));

  struct Expect {
    std::vector<std::string> page;
    int bar;
    const char* chosen;
  };
  const std::vector<Expect> want = {
      {Range(1, 17), 1, "N01"},  {Range(1, 17), 1, "N01"},  {Range(2, 18), 17, "N18"},
      {Range(1, 17), 1, "N01"},  {Range(18, 34), 1, "N18"}, {Range(24, 40), 17, "N40"},
      {Range(24, 40), 17, "N40"}, {Range(24, 40), 17, "N40"}, {Range(23, 39), 1, "N23"},
      {Range(1, 17), 1, "N01"},  {Range(24, 40), 17, "N40"}, {Range(7, 23), 17, "N23"},
  };
  ASSERT_EQ(calls.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(calls[i].list, want[i].page) << "step " << i;
    EXPECT_EQ(calls[i].bar, want[i].bar) << "step " << i;
    EXPECT_EQ(calls[i].lastname, want[i].chosen) << "step " << i;
    EXPECT_EQ(calls[i].action, 2);
  }
  EXPECT_EQ(p().ACTION, 0);
}

TEST_F(BrowseTest, Locator) {
  AddContacts(p(), {"Adams", "Baker", "Barnes", "Barton", "Smitherz", "Smithera", "Smith", "Zimmer",
                    "Łoś", "Żak"});
  struct Case {
    const char* keys;
    const char* found;
    const char* locator;
    int searches;
  };
  const std::vector<Case> cases = {
      {"bar", "Barnes", "bar", 1},
      {"Bax{Backspace}", "Baker", "Ba", 1},  // three letters, then Backspace: searched by two, once
      {"smi", "Smith", "smi", 1},            // lower case finds the capitalised name
      {"Smitherazzzzzzzq", "Smitherz", "Smitherazzzzzzz", 1},  // the 16th character is ignored
      {"Smithera", "Smitherz", "Smithera", 1},  // the key holds 7 letters: the 8th positions no further
      {"ł", "Łoś", "ł", 1},                     // a character above 255
      {"zimmer", "Zimmer", "zimmer", 1},
      {"żz", "Żak", "żz", 1},                   // past the last entry: the last one
      {"smi{Pause}{Tab}ba", "Baker", "ba", 2},  // any other key empties the locator
      // ... also the keys the list handles itself, and F2 with its calendar
      {"ba{Pause}{Down}{Pause}r", "Smith", "r", 2},
      {"ba{Pause}{Right}{Left}{Pause}r", "Smith", "r", 2},
      {"ba{Pause}{F2}{Esc}{Pause}r", "Smith", "r", 2},
      {"s{Pause}m{Pause}i", "Smith", "smi", 3},
  };
  for (const Case& c : cases) {
    calls.clear();
    screen().Type(c.keys);
    screen().Type("{Pause}{Enter}{Esc}");
    Run(Client(p(), screen()));
    ASSERT_EQ(calls.size(), 1u) << c.keys;
    EXPECT_EQ(calls[0].lastname, c.found) << c.keys;
    EXPECT_EQ(calls[0].locator, c.locator) << c.keys;
    EXPECT_EQ(calls[0].list[static_cast<std::size_t>(calls[0].bar - 1)], c.found) << c.keys;
    EXPECT_EQ(searches, c.searches) << c.keys;
  }
}

// Keys typed while a search is filling its page: the fill stops at once and
// the next search builds the page; a page left empty that way is not an
// empty list (which would open the insert form).
TEST_F(BrowseTest, FillGivesWayToKeysTypedMeanwhile) {
  AddContacts(p(), Numbered(40));
  BrowseMember m = Client(p(), screen());
  int made = 0;
  bool typed = false;
  m.columns[0].text = [&](Program& p) {
    ++made;
    if (!typed && screen().keys_left() == 0) {  // inside the search for "n"
      typed = true;
      screen().Type("2{Pause}{Enter}{Esc}");
    }
    return common::ContactName(p.COM);
  };
  screen().Type("n");
  Run(m);
  EXPECT_TRUE(inserts.empty());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].lastname, "N20");
  EXPECT_EQ(calls[0].list, Range(18, 34));  // the page starts two entries before it
  EXPECT_EQ(calls[0].bar, 3);
  EXPECT_EQ(calls[0].locator, "n2");
  EXPECT_EQ(searches, 2);
  // The first page, then one entry for each search's first row, and only
  // the second search's fill.
  EXPECT_EQ(made, kRows + 1 + 1 + kRows);
}

TEST_F(BrowseTest, EmptyListInsertsAtOnceAndAbandoningLeavesNothing) {
  // A note filed for an unrelated number must survive.
  p().NTS.Clear();
  p().NTS.COMNUMBER = 7;
  p().NTS.Add();
  // While the form is open its menus file a note, a history entry and an
  // other contact under the new number.
  extra_in_form = [](Program& p) {
    const int32_t n = p.COM.NUMBER.get();
    p.NTS.Clear();
    p.NTS.COMNUMBER = n;
    p.NTS.Add();
    p.HIS.Clear();
    p.HIS.COMNUMBER = n;
    p.HIS.Add();
    p.CON.Clear();
    p.CON.COMNUMBER = n;
    ASSERT_TRUE(files::AddOtherContact(p.files));
  };
  Run(Client(p(), screen()));  // no key: the form opens at once, and the browse closes
  ASSERT_EQ(inserts.size(), 1u);
  EXPECT_EQ(inserts[0].action, 5);
  EXPECT_EQ(inserts[0].number, 1);
  EXPECT_EQ(p().COM.Records(), 0);
  EXPECT_EQ(p().HIS.Records(), 0);
  EXPECT_EQ(p().CON.Records(), 0);
  EXPECT_EQ(p().NTS.Records(), 1);
  EXPECT_EQ(p().ACTION, 0);
  // The next contact gets the same number and inherits nothing.
  save_insert = true;
  extra_in_form = nullptr;
  screen().Type("{Enter}{Esc}");
  Run(Client(p(), screen()));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].list, std::vector<std::string>{"Newman"});
  EXPECT_EQ(calls[0].number, 1);
  p().NTS.Clear();
  p().NTS.COMNUMBER = 1;
  p().NTS.Get(p().NTS.COMKEY);
  EXPECT_EQ(p().engine.ErrorCode(), record::kRecordNotFound);
}

TEST_F(BrowseTest, EmptyListWithoutAddingShowsNoRecords) {
  BrowseMember m = Client(p(), screen());
  m.can_add = false;
  screen().Type("{Esc}");  // the key that ends "No Records Available!"
  Run(m);
  EXPECT_TRUE(inserts.empty());
  EXPECT_EQ(screen().beeps(), 1);
  EXPECT_EQ(screen().keys_left(), 0);
}

TEST_F(BrowseTest, InsertChangeCopyAndDelete) {
  AddContacts(p(), {"Adams", "Baker", "Cole", "Dunn", "Eve"});
  for (int32_t n : {2, 3, 4}) {  // dependents of Baker, Cole and Dunn
    p().NTS.Clear();
    p().NTS.COMNUMBER = n;
    p().NTS.Add();
    p().FOL.Clear();
    p().FOL.COMNUMBER = n;
    p().FOL.Add();
  }
  save_insert = true;
  // Ins saves "Newman" (number 6); the bar follows it.
  screen().Type("{Ins}{Enter}");
  // Ctrl-C on Adams: a new record carrying Adams's fields, number 7; abandoned.
  screen().Type("{Ctrl-PgUp}{Ctrl-C}");
  // Delete Cole on row 3: the bar stays on row 3, now Dunn.
  screen().Type("{Ctrl-PgUp}{Down}{Down}{Del}{Enter}{Esc}");
  BrowseMember m = Client(p(), screen());
  int copies = 0;
  m.insert_form = [&](Program& p) {
    inserts.push_back(Look(p, screen()));
    if (++copies == 1) {
      p.COM.LASTNAME = "Newman";
      p.COM.Put();
      p.ACTION = 0;
    }
  };
  Run(m);
  ASSERT_EQ(inserts.size(), 2u);
  EXPECT_EQ(inserts[0].action, 5);
  EXPECT_EQ(inserts[0].number, 6);
  EXPECT_EQ(inserts[0].lastname, "");
  EXPECT_EQ(inserts[1].number, 7);
  EXPECT_EQ(inserts[1].lastname, "Adams");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].lastname, "Newman");
  EXPECT_EQ(calls[0].list, (std::vector<std::string>{"Adams", "Baker", "Cole", "Dunn", "Eve", "Newman"}));
  EXPECT_EQ(calls[0].bar, 6);
  EXPECT_EQ(calls[1].lastname, "Dunn");
  EXPECT_EQ(calls[1].bar, 3);
  EXPECT_EQ(calls[1].list, (std::vector<std::string>{"Adams", "Baker", "Dunn", "Eve", "Newman"}));
  EXPECT_EQ(p().COM.Records(), 5);
  // Cole's dependents went; its neighbours' stayed.
  EXPECT_EQ(p().NTS.Records(), 2);
  EXPECT_EQ(p().FOL.Records(), 2);
  for (files::FollowupFile* f : {&p().FOL}) {
    f->Set(f->COMKEY);
    f->Next();
    EXPECT_EQ(f->COMNUMBER.get(), 2);
    f->Next();
    EXPECT_EQ(f->COMNUMBER.get(), 4);
  }
}

TEST_F(BrowseTest, ChangeMovesTheListToTheRecordsNewPlace) {
  AddContacts(p(), Numbered(30));
  rename_to = "Zed";
  BrowseMember m = Client(p(), screen());
  screen().Type("{Down}{Enter}");  // N02 becomes Zed
  m.form = [&, first = true](Program& p) mutable {
    calls.push_back(Look(p, screen()));
    if (!first) return;
    first = false;
    p.COM.LASTNAME = "Zed";
    p.COM.Put();
    p.ACTION = 0;
  };
  screen().Type("{Enter}{Esc}");
  Run(m);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].lastname, "Zed");
  EXPECT_EQ(calls[1].list.back(), "Zed");
  EXPECT_EQ(calls[1].bar, static_cast<int>(calls[1].list.size()));
}

// A list that may not change its records opens the form to view them; a
// view is not a save, so the page stays as it was.
TEST_F(BrowseTest, WithoutChangingEnterViews) {
  AddContacts(p(), Numbered(3));
  for (const bool can_change : {true, false}) {
    calls.clear();
    BrowseMember m = Client(p(), screen());
    m.can_change = can_change;
    screen().Type("{Down}{Enter}{Ctrl-Enter}{Esc}");
    Run(m);
    ASSERT_EQ(calls.size(), 2u);
    for (const FormCall& c : calls) {
      EXPECT_EQ(c.action, can_change ? 2 : 4);
      EXPECT_EQ(c.lastname, "N02");
    }
  }
}

// The second copy key adds from the last record saved in the list, a blank
// record before the first one; each copy gets a number of its own.
TEST_F(BrowseTest, CopyKeyTwoStartsFromTheLastRecordSaved) {
  AddContacts(p(), {"Adams"});
  save_insert = true;
  BrowseMember m = Client(p(), screen());
  m.copy_key2 = CtrlKey('M');
  int saved = 0;
  m.insert_form = [&](Program& p) {
    inserts.push_back(Look(p, screen()));
    p.COM.LASTNAME = "Copy" + std::to_string(++saved);
    p.COM.CITY = "Leeds";
    p.COM.Put();
    p.ACTION = 0;
  };
  screen().Type("{Ctrl-M}{Ctrl-M}{Ctrl-M}{Esc}");
  Run(m);
  ASSERT_EQ(inserts.size(), 3u);
  EXPECT_EQ(inserts[0].lastname, "");
  EXPECT_EQ(inserts[1].lastname, "Copy1");
  EXPECT_EQ(inserts[2].lastname, "Copy2");
  EXPECT_EQ(inserts[0].number, 2);
  EXPECT_EQ(inserts[1].number, 3);
  EXPECT_EQ(inserts[2].number, 4);
  EXPECT_EQ(p().COM.Records(), 4);
}

// on_enter runs as the list opens and again each time the user comes back
// to it from its first field (a count shown in the window is redone).
TEST_F(BrowseTest, OnEnterRunsOnOpeningAndOnEachReturnFromTheFirstField) {
  AddContacts(p(), Numbered(3));
  BrowseMember m = Client(p(), screen());
  int entered = 0;
  m.on_enter = [&](Program&, Browse& b) {
    ++entered;
    b.window().Write(2, 60, FromUtf8(std::to_string(entered)));
  };
  screen().Type("{Shift-Tab}{Enter}{Esc}");  // Shift-Tab in the list backs up to the first field
  Run(m);
  EXPECT_EQ(entered, 2);
  EXPECT_EQ(FromUtf8(screen().Row(5)).substr(59, 1), U"2");  // window row 2, column 60
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].lastname, "N01");
}

TEST_F(BrowseTest, NotAllowedActionsBeepAndSaySo) {
  AddContacts(p(), {"Adams"});
  BrowseMember m = Client(p(), screen());
  m.can_add = false;
  m.can_delete = false;
  screen().Type("{Ins}{Esc}");
  Run(m);
  EXPECT_EQ(Trim(ToUtf8(p().MESSAGE)), "You may not add records!");
  screen().Type("{Ctrl-C}{Del}{Esc}");
  Run(m);
  EXPECT_EQ(Trim(ToUtf8(p().MESSAGE)), "You may not delete records!");
  EXPECT_EQ(screen().beeps(), 3);
  EXPECT_TRUE(inserts.empty());
  EXPECT_EQ(p().COM.Records(), 1);
}

TEST_F(BrowseTest, LookupModeReturnsTheChosenRecordOrTheEntryAction) {
  AddContacts(p(), Numbered(30));
  BrowseMember m = Client(p(), screen());
  // Opened at the record the caller left current, bar on it.
  p().COM.Clear();
  p().COM.NUMBER = 25;
  p().COM.Get(p().COM.NUMBERKEY);
  p().ACTION = 4;
  screen().Type("{Down}{Enter}");
  Run(m);
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(p().COM.LASTNAME.str(), "N26");
  EXPECT_TRUE(calls.empty());
  // With no record current, at the first key value >= the buffer's.
  p().COM.Get(int64_t{0});
  p().COM.Clear();
  p().COM.LASTNAME = "N095";
  p().ACTION = 4;
  screen().Type("{Enter}");
  Run(m);
  EXPECT_EQ(p().COM.LASTNAME.str(), "N10");
  // Esc returns the entry value.
  p().ACTION = 4;
  screen().Type("{Esc}");
  Run(m);
  EXPECT_EQ(p().ACTION, 4);
}

TEST_F(BrowseTest, ActionIsResetEveryTurnAndF2KeepsIt) {
  AddContacts(p(), {"Adams", "Baker"});
  std::vector<int> popcal;
  p().Register(proc::POPCAL, [&](Program& p) {
    popcal.push_back(p.ACTION);
    p.ACTION = 99;
  });
  p().ACTION = 7;
  screen().Type("{Down}{F2}{Enter}{Esc}");
  Run(Client(p(), screen()));
  EXPECT_EQ(popcal, std::vector<int>{7});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].action, 2);
  EXPECT_EQ(calls[0].lastname, "Baker");  // the same page, the bar where it was
  EXPECT_EQ(p().ACTION, 7);
}

// ---- Range-limited members -----------------------------------------------------

// The other contacts of contact 5 (CON:COMKEY), 5 list rows, numbering and
// pre-adding other contacts.
class RangeTest : public BrowseTest {
 protected:
  void AddOthers(int32_t company, int count) {
    for (int i = 1; i <= count; ++i) {
      p().CON.Clear();
      p().CON.COMNUMBER = company;
      p().CON.LASTNAME = "C" + std::to_string(company) + "_" + std::to_string(i);
      ASSERT_TRUE(files::AddOtherContact(p().files));
    }
  }
  BrowseMember Others() {
    return {
        .file = &p().CON,
        .key = &p().CON.COMKEY,
        .window = {.row = 19, .rows = 7, .cols = 80, .help = "T16"},
        .list = {.row = 2, .col = 8, .rows = 5, .width = 66},
        .columns = {{.col = 9, .width = 35, .text = [](Program& p) { return FromUtf8(p.CON.LASTNAME.str()); }}},
        .range = RangeEquals(p().CON.COMNUMBER, p().COM.NUMBER),
        .form = [this](Program& p) { seen.push_back(Shown(p)); },
        .insert_form = [this](Program& p) {
          seen.push_back(Shown(p));
          range_in_form = p.CON.COMNUMBER.get();
          p.CON.LASTNAME = "C5_new";
          p.CON.Put();
          p.ACTION = 0;
        },
        .delete_form = [](Program& p) {
          p.CON.Delete();
          p.ACTION = 0;
        },
        .numbering = machinery::OtherContactNumbering(),
        .after_delete = common::RemoveNotesOfOtherContact,
    };
  }
  // The names on the five list rows (screen rows 20 to 24) and the current one.
  std::vector<std::string> Shown(Program& p) {
    std::vector<std::string> v;
    for (int r = 20; r <= 24; ++r) {
      const std::string row = Trim(screen().Row(r));
      if (!row.empty()) v.push_back(row);
    }
    v.push_back("@" + p.CON.LASTNAME.str());
    return v;
  }
  std::vector<std::vector<std::string>> seen;
  int32_t range_in_form = -1;
};

TEST_F(RangeTest, ValueRangeNeverShowsARecordOutsideIt) {
  AddOthers(4, 6);
  AddOthers(6, 6);
  AddOthers(5, 7);
  p().COM.NUMBER = 5;
  screen().Type("{Enter}{Up}{Enter}{Ctrl-PgDn}{Enter}{Down}{Enter}{PgDn}{Enter}");
  screen().Type("{Home}{Up}{Enter}{Ctrl-PgUp}{PgUp}{Enter}{Ins}{Enter}{Esc}");
  Run(Others());
  using V = std::vector<std::string>;
  const std::vector<V> want = {
      {"C5_1", "C5_2", "C5_3", "C5_4", "C5_5", "@C5_1"},
      {"C5_1", "C5_2", "C5_3", "C5_4", "C5_5", "@C5_1"},
      {"C5_3", "C5_4", "C5_5", "C5_6", "C5_7", "@C5_7"},
      {"C5_3", "C5_4", "C5_5", "C5_6", "C5_7", "@C5_7"},
      {"C5_3", "C5_4", "C5_5", "C5_6", "C5_7", "@C5_7"},
      {"C5_2", "C5_3", "C5_4", "C5_5", "C5_6", "@C5_2"},
      {"C5_1", "C5_2", "C5_3", "C5_4", "C5_5", "@C5_1"},
      {"C5_1", "C5_2", "C5_3", "C5_4", "C5_5", "@"},  // the insert form, on the pre-added record
      {"C5_4", "C5_5", "C5_6", "C5_7", "C5_new", "@C5_new"},  // saved: the bar on it
  };
  EXPECT_EQ(seen, want);
  EXPECT_EQ(range_in_form, 5);
  EXPECT_EQ(p().CON.Records(), 20);
}

// A page built around the range's first record starts three records back,
// among the records of the contact before; those are passed over, and the
// page still fills from the range's start with the bar on the record.
TEST_F(RangeTest, APageAroundTheFirstRecordPassesOverTheNearSide) {
  AddOthers(4, 6);
  AddOthers(5, 7);
  AddOthers(6, 2);
  p().COM.NUMBER = 5;
  BrowseMember m = Others();
  m.form = [this, saved = false](Program& p) mutable {
    seen.push_back(Shown(p));
    if (saved) return;
    saved = true;
    p.CON.Put();  // saved unchanged: the page is built around it again
    p.ACTION = 0;
  };
  screen().Type("{Enter}{Enter}{Up}{Enter}{Esc}");
  Run(m);
  using V = std::vector<std::string>;
  const std::vector<V> want = {
      {"C5_1", "C5_2", "C5_3", "C5_4", "C5_5", "@C5_1"},
      {"C5_1", "C5_2", "C5_3", "C5_4", "C5_5", "@C5_1"},
      {"C5_1", "C5_2", "C5_3", "C5_4", "C5_5", "@C5_1"},  // Up at the range's start goes nowhere
  };
  EXPECT_EQ(seen, want);
}

TEST_F(RangeTest, DateRangeMemberAndAnEmptyRange) {
  const int32_t today = p().Today();
  for (int d = -3; d <= 10; ++d) {
    p().HOT.Clear();
    p().HOT.DATE = today + d;
    p().HOT.NAME = "D" + std::to_string(d);
    p().HOT.Add();
  }
  std::vector<std::string> rows;
  BrowseMember m{
      .file = &p().HOT,
      .key = &p().HOT.DATEKEY,
      .window = {.row = 4, .rows = 22, .cols = 80, .help = "HOT_TBL"},
      .title = U"Hot List",
      .list = {.row = 5, .col = 3, .rows = 3, .width = 76},
      .columns = {{.col = 3, .width = 20, .text = [](Program& p) { return FromUtf8(p.HOT.NAME.str()); }}},
      .range = DateRange(p().HOT.DATE),
      .can_add = false,
      .form = [&](Program& p) {
        for (int r = 8; r <= 10; ++r) rows.push_back(Trim(screen().Row(r)));
        rows.push_back("@" + p.HOT.NAME.str());
      },
  };
  p().RANGE_FROM = today;
  p().RANGE_TO = today + 7;
  screen().Type("{Up}{Enter}{Ctrl-PgDn}{Down}{Enter}{PgUp}{PgUp}{Up}{Enter}{Ins}{Esc}");
  Run(m);
  EXPECT_EQ(rows, (std::vector<std::string>{"D0", "D1", "D2", "@D0", "D5", "D6", "D7", "@D7",
                                            "D0", "D1", "D2", "@D0"}));
  EXPECT_EQ(Trim(ToUtf8(p().MESSAGE)), "You may not add records!");
  // A range with nothing in it: "No Records Available!" and the list closes.
  p().RANGE_FROM = today + 20;
  p().RANGE_TO = today + 30;
  screen().Type("{Esc}");
  rows.clear();
  Run(m);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(screen().keys_left(), 0);
}

// A field of the member's own before the list: an activity menu whose choice
// limits the history shown. Nothing is listed until an activity is chosen;
// backing out of the list into the menu and choosing again refills it.
TEST_F(RangeTest, MemberFieldBeforeTheListChoosesTheRange) {
  for (const char* a : {"Phone:P1", "Letter:L1", "Phone:P2", "Appoint:A1", "Letter:L2", "Phone:P3"}) {
    const std::string text = a;
    p().HIS.Clear();
    p().HIS.ACTIVITY = text.substr(0, text.find(':'));
    p().HIS.ACTION = text.substr(text.find(':') + 1);
    p().HIS.DATE = p().Today();
    p().HIS.Add();
  }
  std::u32string activity;
  std::vector<std::string> rows;
  auto list_rows = [&] {
    for (int r = 10; r <= 12; ++r) rows.push_back(Trim(screen().Row(r)));
  };
  BrowseMember m{
      .file = &p().HIS,
      .key = &p().HIS.ACTIVITYKEY,
      .window = {.row = 4, .rows = 22, .cols = 80, .help = "T99A"},
      .title = U"History by Activity",
      .texts = {{.row = 4, .col = 2, .text = U"Select Activity:"}},
      .list = {.row = 7, .col = 3, .rows = 3, .width = 76},
      .columns = {{.col = 3, .width = 20, .text = [](Program& p) { return FromUtf8(p.HIS.ACTION.str()); }}},
      .range = {.field = &p().HIS.ACTIVITY, .text = [&](Program&) { return activity; }},
      .can_add = false,
      .form = [&](Program& p) {
        list_rows();
        rows.push_back("@" + p.HIS.ACTION.str());
      },
      .own_fields = [&](Program&, screen::Window& w) {
        w.AddMenu(4, 19, {U"Appoint", U"Phone", U"Letter"}, activity, {.horizontal = true});
      },
      .on_field = [&](Program&, Browse& b, int own, screen::KeyCode k) {
        ASSERT_EQ(own, 1);
        if (k != screen::kEnter) return;
        list_rows();
        b.ReloadRange();
        b.FirstPage();
      },
  };
  screen().Type("{Right}{Enter}{Down}{Enter}{Esc}{Right}{Enter}{Enter}{Esc}{Esc}");
  Run(m);
  EXPECT_EQ(rows, (std::vector<std::string>{"", "", "",                  // before a choice
                                            "P1", "P2", "P3", "@P2",      // Phone
                                            "P1", "P2", "P3",             // back in the menu
                                            "L1", "L2", "", "@L1"}));     // Letter
  EXPECT_EQ(screen().keys_left(), 0);
}

// ---- Two stations --------------------------------------------------------------

class TwoStationTest : public BrowseTest {
 protected:
  TwoStationTest() : b_(dir_.path()) {
    for (record::File* f : p().files.order) f->Close();
    for (Station* s : {&s_, &b_}) {
      s->p().multi_user = 'M';
      for (record::File* f : s->p().files.order) f->Share();
    }
  }
  Station b_;
};

TEST_F(TwoStationTest, AnotherStationDeletesTheHighlightedRecord) {
  AddContacts(p(), {"Adams", "Baker", "Cole"});
  BrowseMember m = Client(p(), screen());
  // Station B deletes the highlighted record just before A acts on it.
  m.on_key = [this](Program&, Browse& b, screen::KeyCode k) {
    if (k != screen::kPgDn) return k;
    b_.p().COM.Get(b.page()[static_cast<std::size_t>(b.row() - 1)].record);
    b_.p().COM.Delete();
    return screen::kEnter;
  };
  screen().Type("{Down}{PgDn}{Pause}{Esc}{Enter}{Esc}");
  Run(m);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].list, (std::vector<std::string>{"Adams", "Cole"}));
  EXPECT_EQ(calls[0].bar, 1);
  EXPECT_EQ(screen().beeps(), 1);

  // The message itself, while it waits for its key.
  screen().Type("{PgDn}");
  EXPECT_THROW(Run(m), screen::KeyScriptExhausted);
  EXPECT_EQ(Trim(screen().Row(25)), "Record Was Deleted!");
}

TEST_F(TwoStationTest, BothInsertAtOnceAndGetTwoNumbers) {
  AddContacts(p(), {"Adams"});
  save_insert = true;
  // While A's new record is open, B adds one through its own list.
  extra_in_form = [this](Program&) {
    std::vector<FormCall> b_inserts;
    BrowseMember mb = Client(b_.p(), b_.screen());
    mb.insert_form = [&](Program& p) {
      b_inserts.push_back(Look(p, b_.screen()));
      p.COM.LASTNAME = "FromB";
      p.COM.Put();
      p.ACTION = 0;
    };
    mb.form = nullptr;
    b_.screen().Type("{Ins}{Esc}");
    RunBrowse(b_.p(), mb);
    ASSERT_EQ(b_inserts.size(), 1u);
    EXPECT_EQ(b_inserts[0].number, 3);
  };
  screen().Type("{Ins}{Esc}");
  Run(Client(p(), screen()));
  ASSERT_EQ(inserts.size(), 1u);
  EXPECT_EQ(inserts[0].number, 2);
  std::vector<int32_t> numbers;
  p().COM.Set(p().COM.NUMBERKEY);
  for (p().COM.Next(); p().engine.ErrorCode() == 0; p().COM.Next()) numbers.push_back(p().COM.NUMBER.get());
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(TwoStationTest, PreAddedRecordRemovedByAnotherStationIsNotFatal) {
  AddContacts(p(), {"Adams"});
  extra_in_form = [this](Program& p) {
    b_.p().COM.Get(p.COM.Pointer());
    b_.p().COM.Delete();
    p.NTS.Clear();
    p.NTS.COMNUMBER = p.COM.NUMBER.get();
    p.NTS.Add();
  };
  screen().Type("{Ins}{Enter}{Esc}");
  Run(Client(p(), screen()));
  EXPECT_EQ(p().COM.Records(), 1);
  EXPECT_EQ(p().NTS.Records(), 0);  // the note filed under the lost number went too
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].list, std::vector<std::string>{"Adams"});
}

}  // namespace
}  // namespace brinmore::browse
