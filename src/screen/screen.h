// The screen engine: an 80 x 25 grid of cells with DOS colour attributes,
// windows that save and restore what is under them, fields numbered 1..n per
// window and the edit loop (Accept) that procedures run on them.
//
// A procedure is shaped like this:
//
//   Window win(screen, {.row = 4, .rows = 22, .cols = 80, .attr = 0x1e,
//                       .border = Border::kDouble, .help = "T1"});
//   win.Center(2, U"Contact by Last Name");
//   int first = win.AddHidden(3, 27);
//   ...
//   int list = win.AddList(5, 5, {.rows = 17, .width = 71}, row);
//   for (;;) {
//     win.ClearAlerts();
//     win.Alert({kCtrlEsc, kCtrlEnter, kF2});
//     win.Accept();
//     switch (win.key()) { ... }        // keys that act in every field
//     if (win.field() == first) ...     // then by field
//   }
//
// The window closes (restoring the screen beneath) when the Window object
// goes out of scope, as the procedure that opened it returns.
//
// Coordinates: rows and columns are 1-based. Window operations speak rows
// and columns relative to the window (row 1, column 1 is its top-left cell,
// the border included); Screen operations and Window::FieldRow/FieldCol speak
// screen positions.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "screen/backend.h"
#include "screen/binding.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/picture.h"

namespace brinmore::screen {

// DOS colours: an attribute is background * 16 + foreground.
enum Color : uint8_t {
  kBlack = 0, kBlue, kGreen, kCyan, kRed, kMagenta, kBrown, kLightGrey,
  kDarkGrey, kLightBlue, kLightGreen, kLightCyan, kLightRed, kLightMagenta, kYellow, kWhite,
};
constexpr uint8_t Attr(uint8_t fg, uint8_t bg) { return static_cast<uint8_t>((bg << 4) | (fg & 0x0f)); }
constexpr uint8_t kYellowOnBlue = 0x1e;
constexpr uint8_t kBlackOnCyan = 0x30;
constexpr uint8_t kWhiteOnRed = 0x47;
constexpr uint8_t kBlackOnGrey = 0x70;  // selector bars, the status line
constexpr uint8_t kShadowAttr = 0x08;

// Relative field numbers: the current field, the one before, the one after.
constexpr int kCurrentField = -16384;
constexpr int kPreviousField = -16384 - 1;
constexpr int kNextField = -16384 + 1;

enum class Border { kNone, kSingle, kDouble };

struct WindowOptions {
  int row = 1;  // screen position of the top-left cell
  int col = 1;
  int rows = kRows;
  int cols = kCols;
  uint8_t attr = kYellowOnBlue;
  Border border = Border::kNone;
  std::optional<uint8_t> border_attr;  // default: attr
  std::u32string title;                // centred in the top border
  bool shadow = false;                 // two columns right, offset one row down
  bool shadow_below = true;            // with shadow: also the row below
  std::string help;                    // help name of the window
};

struct EntryOptions {
  std::string help;
  std::optional<uint8_t> attr;  // default: the window's colour of later writes
};

struct MenuOptions {
  bool horizontal = false;
  int width = 0;   // width of each item's bar; 0: the longest item
  // Each item's bar as wide as its own text, for items at fixed places
  // (columns) too close together for bars of one width.
  bool own_widths = false;
  int gap = 2;     // blank columns between the items of a horizontal menu
  uint8_t bar_attr = kBlackOnGrey;
  std::string help;
  std::optional<uint8_t> attr;
  // Window column of each item, for menus whose items stand at fixed places
  // ({26, 34, 41}). Items past the end of the list follow the last placed one
  // (horizontal: width + gap further on; vertical: the field's column).
  // Empty: every item follows the rule after the field's column.
  std::vector<int> columns;
  // Window row of each item of a vertical menu whose items do not stand on
  // consecutive rows ({5, 9, 10}); items past the end follow the last one.
  std::vector<int> rows;
};

struct ListOptions {
  int rows = 1;
  int width = 1;
  uint8_t bar_attr = kBlackOnGrey;
  std::string help;
  std::optional<uint8_t> attr;
};

struct TextOptions {
  int lines = 1;     // lines of the memo
  int width = 1;     // characters per line
  int box_rows = 1;  // rows shown; the box scrolls over longer memos
  std::string help;
  std::optional<uint8_t> attr;
};

class Window;

class Screen {
 public:
  // REQUIRES: backend outlives the Screen.
  explicit Screen(Backend& backend);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Today's day number: the two-digit-year window of date entries is read
  // around its year. Until set, the system clock's date is used.
  void SetToday(int32_t day);
  int32_t today() const { return today_; }

  // The help file as the program names it ("C:\ZEL\ORV.HLP"): the engine
  // reads the file of the same base name in the help directory, which is the
  // directory of the running binary unless SetHelpDirectory names another.
  void SetHelpFile(std::string_view dos_name);
  void SetHelpDirectory(std::string directory);
  // The file F1 reads; empty when no help file was set.
  std::string HelpPath() const;
  // The help texts the program carries in itself, read when the help file
  // cannot be (a binary copied without it); the file, when present, wins.
  void SetBuiltInHelp(std::string_view text) { built_in_help_ = text; }
  // The help F1 shows: the file, else the built-in texts; nullopt when no
  // help file was set, or neither can be had.
  std::optional<HelpText> LoadHelp() const;
  // Shows the help text of name (as F1 does) and waits for Esc or Enter.
  // F1 inside a help window opens the page of the keys of every screen
  // (help name KEYS, where the fallback bindings are named); from a memo
  // field it opens the memo's keys (MEMO) first.
  void ShowHelp(std::string_view name);

  const Grid& grid() const { return grid_; }
  Backend& backend() { return backend_; }

  // Drawing at screen positions. Characters that do not take one cell are
  // shown as '?' so that a row never shifts. Cells outside the screen are
  // skipped.
  void WriteAt(int row, int col, std::u32string_view text, uint8_t attr);
  void Blank(int top, int left, int bottom, int right, uint8_t attr);
  // Scrolls the rectangle up (lines > 0) or down (lines < 0); the rows that
  // come free are blank in attr.
  void Scroll(int top, int left, int bottom, int right, int lines, uint8_t attr);
  char32_t CharAt(int row, int col) const;
  uint8_t AttrAt(int row, int col) const;
  // Background colour (0..15) of a cell; 0 outside the screen.
  int BackgroundAt(int row, int col) const;

  void ShowCursor(int row, int col, CursorShape shape = CursorShape::kInsert);
  void HideCursor();
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  CursorShape cursor_shape() const { return cursor_shape_; }
  // Whether typing into a text or number entry inserts at the cursor (the
  // default) or goes over the character there; Ins in such an entry toggles
  // it, for every entry of the screen.
  bool insert_mode() const { return insert_; }

  // Keys. WaitKey reads one keystroke (F1 shows help of the top window unless
  // that window alerted F1, and is not returned). KeyWaiting tells whether a
  // key has been typed and not read; PeekKey returns it without reading it
  // (kNoKey when none is waiting). The fallback Ctrl-J arrives as Ctrl-Enter.
  KeyCode WaitKey();
  bool KeyWaiting();
  KeyCode PeekKey();

  void Beep();
  bool EndingRequested() { return backend_.EndingRequested(); }
  // Sends the grid and the cursor to the backend.
  void Refresh();
  // Hands the terminal to a child process / takes it back, repainting all.
  void Suspend();
  void Resume();

  // The open windows, innermost last.
  Window* top() const { return windows_.empty() ? nullptr : windows_.back(); }
  int depth() const { return static_cast<int>(windows_.size()); }

 private:
  friend class Window;
  KeyCode ReadRaw();
  bool Refused(KeyCode k);
  void HelpFor(const Window* win, std::string_view field_help);
  int CurrentYear() const;

  Backend& backend_;
  Grid grid_{};
  int32_t today_ = 0;
  std::string help_name_;
  std::string help_dir_;
  bool help_dir_set_ = false;
  std::string_view built_in_help_;
  bool cursor_visible_ = false;
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  CursorShape cursor_shape_ = CursorShape::kInsert;
  bool insert_ = true;
  KeyCode pending_ = kNoKey;  // a key read ahead by PeekKey
  std::vector<Window*> windows_;
};

class Window {
 public:
  // Opens the window on the screen: saves what is under it (shadow included)
  // and draws its background, border, title and shadow. A window that does
  // not fit at its position is centred in the direction it overflows; one
  // larger than the screen is cut to it.
  Window(Screen& screen, const WindowOptions& options);
  // Closes the window: restores what was under it and the cursor as it was.
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  Screen& screen() { return screen_; }
  // Screen position and size as placed.
  int row() const { return row_; }
  int col() const { return col_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  const std::string& help() const { return options_.help; }

  // ---- Drawing, in window coordinates --------------------------------
  // The colour of later writes (initially the window's colour).
  void SetColor(uint8_t attr) { color_ = attr; }
  uint8_t color() const { return color_; }
  void Write(int row, int col, std::u32string_view text);
  void Write(int row, int col, std::string_view utf8);
  void Write(int row, int col, std::u32string_view text, uint8_t attr);
  // A value through a picture.
  void Write(int row, int col, const Picture& picture, int64_t value);
  void Write(int row, int col, const Picture& picture, std::u32string_view text);
  // Text centred across the inside of the window (between the borders).
  void Center(int row, std::u32string_view text);
  void Box(int top, int left, int bottom, int right, Border border,
           std::u32string_view title = {});
  // A horizontal line across the window joining its side borders.
  void Separator(int row, Border border = Border::kSingle);
  void Blank(int top, int left, int bottom, int right);
  void Scroll(int top, int left, int bottom, int right, int lines);
  void ShowCursor(int row, int col) { screen_.ShowCursor(row_ + row - 1, col_ + col - 1); }
  void HideCursor() { screen_.HideCursor(); }

  // ---- Fields: each Add returns the new field's number (1, 2, ...) ----
  // An invisible one-character field that only catches keys: entered going
  // forward it completes at once; backed into (Esc, Up, Shift-Tab) it ends
  // the edit and reports that key; started in after Select it reports the
  // last key code.
  int AddHidden(int row, int col, std::string help = {});
  // REQUIRES: picture.editable().
  int AddEntry(int row, int col, const Picture& picture, Binding var, EntryOptions options = {});
  // An entry narrower than its text: `width` cells show part of a text of
  // picture.width() characters, and the text scrolls within them so that the
  // cursor is always in view (an e-mail address of 254 characters in a row
  // of 40). It edits as a String entry does (insert / overwrite, Home, End,
  // Ctrl-Y, the first character typed taking it whole); out of focus it
  // shows the start of its text.
  // REQUIRES: picture.kind() == Picture::Kind::kString, width >= 2.
  int AddScrollEntry(int row, int col, int width, const Picture& picture, Binding var,
                     EntryOptions options = {});
  int AddDisplay(int row, int col, const Picture& picture, Binding var,
                 std::optional<uint8_t> attr = {});
  // The variable receives the chosen item's text when the menu completes.
  int AddMenu(int row, int col, std::vector<std::u32string> items, Binding var,
              MenuOptions options = {});
  // A block of rows with a selector bar; row_var holds the bar's row
  // (1..rows) and setting it moves the bar at the next Display or Accept.
  int AddList(int row, int col, ListOptions options, Binding row_var);
  // A prompt that waits for a key and hands every key back.
  int AddPause(int row, int col, std::u32string prompt, EntryOptions options = {});
  // A memo edited as fixed lines; memo is a run of lines * width characters.
  int AddText(int row, int col, TextOptions options, Binding memo);
  int field_count() const { return static_cast<int>(fields_.size()); }

  // Menu items set at run time; the bar stays on its item number when it
  // still exists. The places of the old items are blanked first, so shorter
  // or fewer items leave nothing of the old ones behind.
  void SetMenuItems(int field, std::vector<std::u32string> items);
  // List contents: row texts (cut / padded to the list's width), the number
  // of filled rows being the highest row set. SetListRows replaces them all.
  void SetListRow(int field, int row, std::u32string_view text);
  void SetListRows(int field, const std::vector<std::u32string>& rows);
  void ClearList(int field);
  // Moves the list's rows up (lines > 0, the first rows fall off) or down.
  void ScrollList(int field, int lines);
  int list_filled(int field) const;

  // ---- The edit loop -----------------------------------------------------
  // Lets the user work in the fields until one is completed forward (Enter,
  // Tab, Down), the edit is backed out of into a hidden field or out of the
  // first field (Esc, Up, Shift-Tab), a menu, list or pause field hands a key
  // back, or an alerted key is pressed wherever the cursor is. field() and
  // key() then tell where and how. Backing out into a field that is not
  // hidden goes on editing there. A field completed forward stores its
  // value; the next Accept starts in the field after it (the last field
  // stays current). A date, time or number that does not read is refused
  // with a beep and keeps the cursor. F1 shows help unless alerted.
  // A window without fields waits for one key and reports it as field 0.
  void Accept();
  int field() const { return field_; }
  KeyCode key() const { return key_; }
  // 1 when the last edit completed a field forward, 0 otherwise.
  bool edited() const { return edited_; }
  // Whether the last edit changed a field's content.
  bool changed() const { return changed_; }
  // Forgets the last key code.
  void ClearKey() { key_ = kNoKey; }
  // The field the next Accept starts in; kCurrentField, kPreviousField and
  // kNextField are relative to field(). During a pass-through, selecting a
  // field after the current one skips forward; any other selection ends it.
  void Select(int field);
  int selected() const { return next_; }
  // Pass-through: the following Accepts complete the current field and every
  // one after it in turn, each with no key (key() is kNoKey), so that every
  // field rule runs; it ends after the last field, at a Select back, or at a
  // field whose text does not read (beep, the user edits it).
  void CompleteRemaining();
  bool passing_through() const { return pass_; }

  void Alert(KeyCode key) { alerts_.insert(key); }
  void Alert(std::initializer_list<KeyCode> keys) { alerts_.insert(keys.begin(), keys.end()); }
  void AlertRange(KeyCode first, KeyCode last);
  void ClearAlerts() { alerts_.clear(); }
  bool alerted(KeyCode key) const { return alerts_.count(key) != 0; }

  // Called with every key the edit loop reads and the field it was pressed
  // in, before the field acts on it (alerted keys included), so that a
  // procedure keeping state across keys hears also of those a field handles
  // itself (the bar moving inside a list). The cursor as it was when Accept
  // began comes back when Accept ends.
  void WatchKeys(std::function<void(int field, KeyCode key)> watch) { watch_ = std::move(watch); }

  // Variables to screen / screen to variables for a field range (first..last;
  // Display() and Update() do all). A field number may be relative.
  // Update stores only what the user changed since the last Display; it
  // returns false when a changed field's text does not read (that variable
  // keeps its value).
  void Display(int first = 0, int last = 0);
  bool Update(int first = 0, int last = 0);

  // Item number of the menu's bar / the list's bar row (0 for other kinds).
  int choice(int field = kCurrentField) const;
  // Screen row / column of a field's first cell.
  int FieldRow(int field) const;
  int FieldCol(int field) const;

 // The engine's own description of a field; opaque to procedures.
  struct Field;

 private:
  friend class Screen;
  // The next field from `from` in direction +1 / -1 that can take the
  // cursor (display fields cannot); 0 when there is none.
  int Step(int from, int direction) const;
  Field* At(int field);
  const Field* At(int field) const;
  int Resolve(int field) const;
  void Draw(Field& f, bool focused);
  void Load(Field& f);
  bool Store(Field& f);
  // A date's year typed on is what its last two slots show.
  static bool YearShown(const Field& f);
  bool EditKey(Field& f, KeyCode k);  // true: the key changed the field
  std::u32string Refusal(const Field& f) const;
  int FirstRow() const;

  enum class Entry { kForward, kBackward, kSelected };
  void Report(int field, KeyCode key, bool edited);
  int AddField(std::unique_ptr<Field> f);

  Screen& screen_;
  WindowOptions options_;
  int row_, col_, rows_, cols_;
  uint8_t color_;
  // What was under the window (shadow included).
  int save_top_, save_left_, save_rows_, save_cols_;
  std::vector<Cell> saved_;
  bool saved_cursor_visible_;
  int saved_cursor_row_, saved_cursor_col_;
  CursorShape saved_cursor_shape_;

  std::vector<std::unique_ptr<Field>> fields_;
  std::set<KeyCode> alerts_;
  std::function<void(int, KeyCode)> watch_;
  int field_ = 0;
  KeyCode key_ = kNoKey;
  bool edited_ = false;
  bool changed_ = false;
  int next_ = 1;
  Entry entry_ = Entry::kSelected;
  bool pass_ = false;
  int resume_ = 0;  // the field the last edit left on an alerted key
  std::u32string resume_text_;  // and what that field showed then
};

}  // namespace brinmore::screen
