/*
 * Runs a full-screen search that follows the typing: an edit to the text searches the data files
 * again and repaints the list, and Enter opens the selected record in the form for its kind. Keys
 * go from the loop in Run either to the text, which leads to Search and ShowHits, or to Move and
 * Open. Searching and opening both overwrite the record buffers that the whole program shares, so
 * each is wrapped in a KeepBuffers that puts them back. Search replaces the hits without touching
 * the selection, so its callers must bring that back into range before painting.
 */
#include "home/find_screen.h"

#include <algorithm>
#include <string>
#include <vector>

#include "find/find.h"
#include "machinery/action.h"
#include "machinery/expect.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "shell/prompts.h"
#include "text/dates.h"
#include "text/text.h"

namespace brinmore {
namespace {

using find::Hit;
using find::Kind;

// The window: the whole screen. Row 2 the entry, rows 4 .. 22 the hits,
// row 24 the count and the keys.
constexpr int kEntryRow = 2;
constexpr int kEntryCol = 9;
// One column wider than the text ShowEntry puts in it, so the cursor has a place after the last
// character.
constexpr int kEntryWidth = 68;
constexpr int kFirstHitRow = 4;
constexpr int kHitRows = 19;
constexpr int kInfoRow = 24;
// The columns of a hit's line (window columns).
constexpr int kKindCol = 2, kKindWidth = 9;
constexpr int kNameCol = 12, kNameWidth = 18;
constexpr int kCompanyCol = 31, kCompanyWidth = 16;
constexpr int kDateCol = 48, kDateWidth = 8;
// Also the context width asked of the search, so a hit's text is made for this column; it ends at
// column 78, inside the right border.
constexpr int kTextCol = 57, kTextWidth = 22;

constexpr uint8_t kText = screen::kYellowOnBlue;
constexpr uint8_t kMatch = screen::Attr(screen::kWhite, screen::kBlue);
constexpr uint8_t kBar = screen::kBlackOnGrey;
constexpr uint8_t kBarMatch = screen::Attr(screen::kWhite, screen::kLightGrey);

// The files the hits come from and what they read, kept around the search so
// that the list the Find was opened over finds its buffers as they were.
class KeepBuffers {
 public:
  // Images are taken in the order of p.files.order and restored by position, so that list must
  // stay the same while this object lives.
  explicit KeepBuffers(Program& p) : p_(p) {
    for (record::File* f : p.files.order) images_.push_back(f->Snapshot());
  }
  ~KeepBuffers() {
    size_t i = 0;
    for (record::File* f : p_.files.order) f->Restore(images_[i++]);
  }

 private:
  Program& p_;
  std::vector<record::Image> images_;
};

// While there are hits, selected_ stays within top_ .. top_ + 18, so the bar is on the screen;
// with no hits both callers of Search leave selected_ at 0.
class FindScreen {
 public:
  explicit FindScreen(Program& p)
      : p_(p),
        window_(p.screen, {.row = 1, .col = 1, .rows = 25, .cols = 80, .attr = kText,
                           .border = screen::Border::kDouble, .title = U" Find ", .help = "FIND"}) {}

  void Run() {
    Paint();
    while (true) {
      ShowEntry();
      screen::KeyCode k = p_.screen.WaitKey();
      bool changed = false;
      // A burst of keys (typing, a paste) runs one search.
      while (true) {
        if (screen::IsPrintable(k)) {
          // Past 200 characters a key is dropped without a beep.
          if (text_.size() < 200) text_ += screen::CharOfKey(k);
          changed = true;
        } else if (k == screen::kBackspace) {
          if (!text_.empty()) text_.pop_back();
          changed = true;
        } else if (k == screen::CtrlKey('Y')) {
          text_.clear();
          changed = true;
        } else {
          break;
        }
        // The burst ends either here, with k set to kNoKey so that nothing is left to act on, or
        // at the first key that does not edit, which stays in k and is handled below.
        if (!p_.screen.KeyWaiting()) {
          k = screen::kNoKey;
          break;
        }
        k = p_.screen.WaitKey();
      }
      // Searching comes before k is acted on, so an Enter typed right behind the text opens a hit
      // of the new list, not of the old one.
      if (changed) {
        Search();
        selected_ = 0;
        top_ = 0;
        ShowHits();
      }
      if (k == screen::kNoKey) continue;
      if (k == screen::kEsc || k == screen::kCtrlEsc) return;
      if (!Move(k)) {
        if (k == screen::kEnter && !hits_.empty()) Open();
        else if (k != screen::kNoKey) p_.screen.Beep();
      }
    }
  }

 private:
  void Paint() {
    window_.Write(kEntryRow, 2, U"Find :");
    window_.Separator(3);
    window_.Separator(23);
    ShowHits();
  }

  void ShowEntry() {
    std::u32string shown = text_;
    // Long text shows its tail: of 100 characters the last 67 appear, and the cursor stands in
    // column 76, the last of the field.
    if (shown.size() > static_cast<size_t>(kEntryWidth - 1)) shown = shown.substr(shown.size() - (kEntryWidth - 1));
    window_.Write(kEntryRow, kEntryCol, Fit(shown, kEntryWidth), kMatch);
    window_.ShowCursor(kEntryRow, kEntryCol + static_cast<int>(shown.size()));
  }

  void Search() {
    hits_.clear();
    const find::Query q = find::ParseQuery(text_);
    // An empty query leaves the list empty and returns before any buffer is copied or any file
    // read.
    if (q.empty()) return;
    KeepBuffers keep(p_);
    std::string error;
    hits_ = find::Find(p_.files, q, {.limit = 500, .context_width = kTextWidth}, error);
    // The reason is already in error; the engine's own is cleared so that later file calls do not
    // start with it.
    p_.engine.ClearError();
    if (!error.empty()) {
      hits_.clear();
      message_ = FromUtf8(error);
    }
  }

  bool Move(screen::KeyCode k) {
    const int n = static_cast<int>(hits_.size());
    // With an empty list these four keys are taken silently; the Ctrl keys get Run's beep.
    if (n == 0) return k == screen::kUp || k == screen::kDown || k == screen::kPgUp || k == screen::kPgDn;
    int s = selected_;
    if (k == screen::kUp) s -= 1;
    else if (k == screen::kDown) s += 1;
    else if (k == screen::kPgUp) s -= kHitRows;
    else if (k == screen::kPgDn) s += kHitRows;
    else if (k == screen::kCtrlPgUp || k == screen::kCtrlHome) s = 0;
    else if (k == screen::kCtrlPgDn || k == screen::kCtrlEnd) s = n - 1;
    else return false;
    s = std::clamp(s, 0, n - 1);
    if (s == selected_) p_.screen.Beep();
    selected_ = s;
    if (selected_ < top_) top_ = selected_;
    if (selected_ >= top_ + kHitRows) top_ = selected_ - kHitRows + 1;
    // Paging snaps the list to whole pages: from hit 5, PgDn selects 24 and top_ becomes 24 - 24 %
    // 19 = 19. Arrow keys scroll just far enough to keep the bar visible.
    if (k == screen::kPgUp || k == screen::kPgDn) top_ = std::clamp(selected_ - selected_ % kHitRows, 0, std::max(0, n - 1));
    ShowHits();
    return true;
  }

  void ShowHits() {
    window_.Blank(kFirstHitRow, 2, kFirstHitRow + kHitRows - 1, 79);
    for (int row = 0; row < kHitRows; ++row) {
      const int i = top_ + row;
      if (i >= static_cast<int>(hits_.size())) break;
      ShowHit(kFirstHitRow + row, hits_[static_cast<size_t>(i)], i == selected_);
    }
    std::u32string info;
    // A message takes the place of the count for one paint, then is gone.
    if (!message_.empty()) {
      info = message_;
      message_.clear();
    } else if (!find::ParseQuery(text_).empty()) {
      const size_t n = hits_.size();
      // Search asks for at most 500 hits, so "500 hits" can mean that more records match.
      info = n == 0 ? U"Nothing found" : FromUtf8(std::to_string(n) + (n == 1 ? " hit" : " hits"));
    }
    window_.Write(kInfoRow, 2, Fit(info, 30));
    window_.Write(kInfoRow, 36, U"Enter Open   Esc Back   PgUp PgDn Page");
  }

  void ShowHit(int row, const Hit& h, bool bar) {
    const uint8_t text_attr = bar ? kBar : kText;
    const uint8_t match_attr = bar ? kBarMatch : kMatch;
    window_.Write(row, 2, std::u32string(78, U' '), text_attr);
    window_.Write(row, kKindCol, Fit(FromUtf8(find::KindName(h.kind)), kKindWidth), text_attr);
    window_.Write(row, kNameCol, Fit(h.name, kNameWidth), text_attr);
    window_.Write(row, kCompanyCol, Fit(h.company, kCompanyWidth), text_attr);
    window_.Write(row, kDateCol, FromUtf8(dates::FormatDate(h.date)), text_attr);
    const std::u32string context = Fit(h.context, kTextWidth);
    window_.Write(row, kTextCol, context, text_attr);
    // Marks count from the start of h.context, so they are clipped to what was fitted: in 22
    // characters a mark 18..25 is repainted as 18..22, and one starting at 22 or later is skipped.
    for (auto [b, e] : h.marks) {
      if (b >= context.size()) continue;
      e = std::min(e, context.size());
      window_.Write(row, kTextCol + static_cast<int>(b), context.substr(b, e - b), match_attr);
    }
  }

  // Reads the hit's record as it now is into its file's buffer, with the
  // records its form shows beside it; false when another station deleted it.
  bool Load(const Hit& h) {
    record::File& f = FileOf(h.kind);
    f.Get(h.record);
    if (machinery::Expect(p_, {record::kRecordNotFound}) != 0) return false;
    switch (h.kind) {
      case Kind::kContact:
        return true;
      case Kind::kOther:
        // The result is ignored on purpose here and below: a hit still opens when the contact it
        // belongs to cannot be found.
        LoadContact(p_.CON.COMNUMBER.get());
        return true;
      case Kind::kNote:
        // A note with a CONNUMBER belongs to an other contact, which is read as well; FormOf tests
        // the same field to choose the form.
        if (p_.NTS.CONNUMBER.get() != 0) {
          p_.CON.Clear();
          p_.CON.NUMBER = p_.NTS.CONNUMBER.get();
          p_.CON.Get(p_.CON.NUMBERKEY);
          (void)machinery::Expect(p_, {record::kRecordNotFound});
        }
        LoadContact(p_.NTS.COMNUMBER.get());
        return true;
      case Kind::kHistory:
        LoadContact(p_.HIS.COMNUMBER.get());
        return true;
      case Kind::kFollowUp:
        LoadContact(p_.FOL.COMNUMBER.get());
        return true;
      case Kind::kAppt:
      case Kind::kPersonal:
        return true;
    }
    return true;
  }

  bool LoadContact(int32_t number) {
    // Zero stands for no contact: nothing is read and the COM buffer stays as it was.
    if (number == 0) return false;
    p_.COM.Clear();
    p_.COM.NUMBER = number;
    p_.COM.Get(p_.COM.NUMBERKEY);
    return machinery::Expect(p_, {record::kRecordNotFound}) == 0;
  }

  record::File& FileOf(Kind kind) {
    switch (kind) {
      case Kind::kContact: return p_.COM;
      case Kind::kOther: return p_.CON;
      case Kind::kNote: return p_.NTS;
      case Kind::kHistory: return p_.HIS;
      case Kind::kFollowUp: return p_.FOL;
      case Kind::kAppt: return p_.APP;
      case Kind::kPersonal: return p_.PER;
    }
    return p_.COM;
  }

  // For a note the choice depends on the NTS buffer, not on the hit, so Load must have read the
  // record first.
  static ProcName FormOf(const Hit& h, const Program& p) {
    switch (h.kind) {
      case Kind::kContact: return proc::UPDATECLIENT;
      case Kind::kOther: return proc::UPDATCONTACT;
      case Kind::kNote: return p.NTS.CONNUMBER.get() != 0 ? proc::CON_UP_NOTE : proc::UPDATENOTE;
      case Kind::kHistory: return proc::UPD_HIS2;
      case Kind::kFollowUp: return proc::FU_UPDATE;
      case Kind::kAppt: return proc::APPT_FRM2;
      case Kind::kPersonal: return proc::PER_UPDATE;
    }
    return proc::UPDATECLIENT;
  }

  // The hit's record in its own form, as the hot list opens its sources;
  // the list is searched again on the way back, so a record changed or
  // deleted meanwhile shows as it now is or not at all.
  void Open() {
    const Hit h = hits_[static_cast<size_t>(selected_)];
    {
      // The inner block ends before Search below, so the buffers are back as they were when Search
      // takes its own copy.
      KeepBuffers keep(p_);
      if (!Load(h)) {
        PAUSEMSG_(p_, U"Record Was Deleted!", 1);
      } else {
        const machinery::KeepAction keep_action(p_, action::kChange);
        p_.Call(FormOf(h, p_));
      }
    }
    Search();
    // The selection is kept by position, not by record: if the last of 20 hits is deleted,
    // selected_ goes from 19 to 18. The size is cast to int before the subtraction, so an empty
    // list gives 0.
    selected_ = std::min(selected_, std::max(0, static_cast<int>(hits_.size()) - 1));
    if (selected_ < top_) top_ = selected_;
    ShowHits();
  }

  Program& p_;
  screen::Window window_;
  std::u32string text_;
  std::u32string message_;
  std::vector<Hit> hits_;
  int selected_ = 0;
  int top_ = 0;
};

}  // namespace

// The screen object lives for one call, so each Find starts with no text and no hits; control
// returns on Esc or Ctrl-Esc.
void FIND(Program& p) {
  FindScreen screen(p);
  screen.Run();
}

}  // namespace brinmore
