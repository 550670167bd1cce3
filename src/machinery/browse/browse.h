// The browse machinery every list runs on. A list is a BrowseMember (a plain
// description filled with designated initialisers) handed to RunBrowse; the
// engine does paging, one-line scrolling, the locator, the action keys,
// numbering and pre-adding, and the dependents cascade. A member's own rules
// come in through its hooks; its on_key hook hands back the keys it does not
// handle, and the engine acts on those.
//
//   void NOTETABLE(Program& p) {
//     RunBrowse(p, {
//         .file = &p.NTS, .key = &p.NTS.COMKEY,
//         .window = browse::ActivityPane("T15"),
//         .list = {.row = 2, .col = 8, .rows = 5, .width = 66},
//         .columns = {{.col = 9, .width = 11, .text = [](Program& p) { ... }},
//                     {.col = 23, .width = 50, .text = [](Program& p) { ... }}},
//         .range = RangeEquals(p.NTS.COMNUMBER, p.COM.NUMBER),
//         .form = [](Program& p) { p.Call(proc::UPDATENOTE); }});
//   }
//
// Coordinates are window rows and columns (1-based, the border included).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <optional>
#include <string>
#include <vector>

#include "record/record.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "machinery/action.h"
#include "machinery/numbering.h"
#include "shell/program.h"

namespace brinmore::browse {

class Browse;

using Hook = std::function<void(Program&)>;

// A page-table column: text computed from the record in the buffer, shown
// `width` wide from window column `col`.
struct Column {
  int col = 1;
  int width = 1;
  std::function<std::u32string(Program&)> text;
};

// The column that shows a string field of the record as it is stored:
// ColumnOf(p.COM.CITY, 40, 18).
Column ColumnOf(const record::StrField& field, int col, int width);

// The Activity pane: the window a contact's lists of notes, other contacts,
// history and follow-ups open in, across the bottom seven rows of the
// screen below the contact form, with the list's own help name.
inline screen::WindowOptions ActivityPane(std::string help) {
  return {.row = 19, .rows = 7, .cols = 80, .border = screen::Border::kDouble, .help = std::move(help)};
}

// Only the records whose leading key field lies in a range are listed. The
// bounds are read once, when the list opens (Browse::ReloadRange reads them
// again). A LONG field uses low/high (high empty: equal to low); a string
// field uses text.
struct RangeLimit {
  record::Field* field = nullptr;  // the order key's first component; null: no range
  std::function<int32_t(Program&)> low;
  std::function<int32_t(Program&)> high;
  std::function<std::u32string(Program&)> text;
  explicit operator bool() const { return field != nullptr; }
};

// The leading key field equals the value `value` holds when the list opens.
RangeLimit RangeEquals(record::LongField& field, const record::LongField& value);
RangeLimit RangeEquals(record::LongField& field, int32_t value);
RangeLimit RangeEquals(record::StrField& field, std::u32string value);
// The leading key field (a date) lies within RANGE_FROM .. RANGE_TO.
RangeLimit DateRange(record::LongField& field);

struct ListLayout {
  int row = 5;    // first list row
  int col = 5;    // the selector bar's first column
  int rows = 17;
  int width = 71;
  uint8_t bar_attr = screen::kBlackOnGrey;
};

struct Locator {
  int width = 0;  // 0: the list has no locator
  int row = 3;
  int col = 12;
  record::StrField* field = nullptr;  // what the typed text goes into
  uint8_t attr = screen::kYellowOnBlue;
};

struct Text {
  int row = 1;
  int col = 1;
  std::u32string text;
};

struct BrowseMember {
  record::File* file = nullptr;
  const record::Key* key = nullptr;  // the list order

  screen::WindowOptions window;
  std::u32string title;  // centred on window row 2; empty: none
  std::vector<Text> texts;           // fixed texts of the window
  std::vector<int> separators;       // rows with a separator line
  int hidden_row = 3;                // the two hidden fields
  int hidden_col = 27;
  // A list with a message line of its own shows MESSAGE there (30 wide,
  // centred) on every turn, so a refused key says why it beeped; row 0:
  // none, and MESSAGE waits for the next form.
  int message_row = 0;
  int message_col = 0;
  ListLayout list;
  std::vector<Column> columns;
  Locator locator;
  RangeLimit range;

  bool can_add = true;
  // false: Enter and Ctrl-Enter open the form to view the record (ACTION 4).
  bool can_change = true;
  bool can_delete = true;
  screen::KeyCode copy_key1 = 0;  // copy the highlighted record; 0: none
  // Add from the last record saved in this list (a blank record before the
  // first); 0: none.
  screen::KeyCode copy_key2 = 0;
  bool f2 = true;                 // F2 opens POPCAL

  // The forms, called with the record in the file's buffer and ACTION set;
  // each returns ACTION 0 when it did its work. insert_form empty: form.
  // No form at all: Enter (outside lookup), Ctrl-Enter and Del only load
  // the record.
  Hook form;         // change (2) and view (4); also insert unless insert_form is set
  Hook insert_form;  // insert (1, or 5 for a pre-added record)
  Hook delete_form;  // delete (3)
  // Members over COMPANY and CONTACT number their new records and add them
  // before the form opens (the form then completes them with ACTION 5):
  // machinery::ContactNumbering() / OtherContactNumbering().
  std::optional<machinery::Numbering> numbering;
  // Run after a confirmed delete, and after a pre-added record is deleted
  // again, with that record (at least its number) in the buffer.
  Hook after_delete;
  // Files whose buffers are cleared before every form is called.
  std::vector<record::File*> clear_before_form;

  // Run each time the list is entered from its first field, the first time
  // included (counts, date ranges shown in the window).
  std::function<void(Program&, Browse&)> on_enter;
  // A key in the list that is the member's own: returns screen::kNoKey when
  // it handled it, otherwise the key for the engine to act on.
  std::function<screen::KeyCode(Program&, Browse&, screen::KeyCode)> on_key;
  // Keys of the member's own that the list does not end on by itself (Ctrl
  // with a letter): alerted in the list, so that they reach on_key.
  std::vector<screen::KeyCode> own_keys;
  // Run on a copy key's template in the buffer before it is numbered and
  // added: blanks what a copy must not carry (a contact's selection mark).
  Hook on_copy;
  // Fields of the member's own between the hidden fields and the list (the
  // activity menu above the history by activity): own_fields adds them to
  // the window in order as it opens, and the user passes through them on the
  // way to the list and backs into them from it. A turn that ends in one of
  // them goes to on_field with its place among them (1 for the first) and
  // the key that ended it (kNoKey during Ctrl-Enter's pass); a choice that
  // changes the range calls ReloadRange and FirstPage there. Bind them to
  // the member's own variables, not to the file's buffer, which every page
  // build clears.
  std::function<void(Program&, screen::Window&)> own_fields;
  std::function<void(Program&, Browse&, int own_field, screen::KeyCode)> on_field;
};

// F3 in the list opens the Find screen, unless the list is a pick list a
// form opened (lookup mode), whose buffers a hit's form would overwrite; the
// page is read again on the way back. The member's own on_key comes first.
void AddFindKey(BrowseMember& m);

// Runs the list until the user leaves it. ACTION 4 on entry is lookup mode:
// Enter returns ACTION 0 with the chosen record in the buffer; leaving
// otherwise returns ACTION as it was on entry.
void RunBrowse(Program& p, const BrowseMember& member);

// One page-table entry: the row's text, the key's values and the record.
struct Entry {
  std::u32string text;
  std::vector<std::u32string> strings;  // key components, in order (strings)
  std::vector<int32_t> longs;           // key components, in order (LONGs)
  int64_t record = 0;
};

// The engine of one running list; hooks receive it to act on the page.
class Browse {
 public:
  Browse(Program& p, const BrowseMember& member);
  ~Browse();
  Browse(const Browse&) = delete;
  Browse& operator=(const Browse&) = delete;

  void Run();

  // Loads the highlighted record into the buffer; false (nothing reported)
  // when another station deleted it.
  [[nodiscard]] bool LoadCurrent();
  void FirstPage();
  void LastPage();
  // The last page with the bar on its last entry.
  void LastPageOnLastEntry();
  // Rebuilds the page around the record in the buffer (or the given record
  // number, with the buffer's key fields), the bar on it.
  void PageAround(int64_t record);
  void SamePage();
  void ReloadRange();
  void Close() { open_ = false; }

  screen::Window& window() { return *window_; }
  const std::vector<Entry>& page() const { return table_; }
  int row() const { return row_; }
  bool lookup() const { return entry_action_ == action::kLookup; }
  const std::u32string& locator_text() const { return locator_text_; }

  // Locator searches run, and record-file calls made (positioning, reads,
  // gets), for the benchmarks: a burst of typing costs one search.
  int64_t searches() const { return searches_; }
  int64_t file_calls() const { return file_calls_; }

 private:
  enum class Template { kBlank, kCopy };
  // -1 below the range, 0 inside, 1 above.
  int RangeSide() const;
  void PutRange(bool highest);
  bool InRange() const { return RangeSide() == 0; }
  bool ReadForward();
  bool ReadBackward();
  bool Step(int direction);
  Entry MakeEntry();
  void RestoreKey(const Entry& e);
  void FillForward();
  void PreviousPage();
  void Redraw();
  void PositionAfterPage();
  void PositionBeforePage();
  void SetToStart();
  void SetToEnd();
  bool GiveWay();
  bool IsLocateKey(screen::KeyCode k) const;
  void ShowLocator();
  void ForgetLocator();
  // Returns the key still to act on (kNoKey when it was a locate key).
  screen::KeyCode Locate(screen::KeyCode k);
  // Whether the buffer still holds the record current in the file (the
  // one numbered remembered_), read again to compare.
  bool BufferHoldsCurrentRecord();
  void Search();
  void ActOn(screen::KeyCode k);
  void Insert(Template t, bool from_empty);
  void DeletePreAdded(int32_t number);
  // After a record-file call: true at the end of the list (the engine's
  // "not available", cleared); any other error goes to CHKERR.
  bool AtEnd(std::source_location where = std::source_location::current());
  void Change();
  void Delete();
  void SettleUnfinishedWrites();
  void RecordWasDeleted();
  void LineDown();
  void LineUp();
  void ClearForms();

  Program& p_;
  const BrowseMember& m_;
  record::File& file_;
  const record::Key& key_;
  std::unique_ptr<screen::Window> window_;
  int first_ = 0, second_ = 0, list_ = 0;
  std::vector<Entry> table_;
  int32_t row_ = 1;
  int64_t remembered_ = 0;
  std::u32string locator_text_;
  bool typing_ = false;
  bool cut_short_ = false;  // the last search's page gave way to typing
  bool has_records_ = true;
  bool open_ = true;
  bool chosen_ = false;
  record::Image copy_;
  bool copy_valid_ = false;
  int16_t entry_action_ = 0;
  int64_t pre_added_ = 0;
  record::KeyRange range_;  // the member's range as it was read last
  int64_t searches_ = 0;
  int64_t file_calls_ = 0;
};

// As RunBrowse, handing the engine to on_close as the list closes, for
// tests and benchmarks that look at what it did.
using BrowseObserver = std::function<void(Browse&)>;
void RunBrowse(Program& p, const BrowseMember& member, const BrowseObserver& on_close);

}  // namespace brinmore::browse
