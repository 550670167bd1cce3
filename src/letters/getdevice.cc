#include "letters/getdevice.h"

#include <string>
#include <vector>

#include "files/output_guard.h"
#include "screen/screen.h"
#include "text/text.h"
#include "shell/program.h"

namespace brinmore::letters {
namespace {

using screen::KeyCode;

constexpr int kMessageWidth = 30;
constexpr int kNameWidth = 28;
constexpr int kDeviceWidth = 30;

const std::vector<std::u32string> kPorts = {U"LPT1", U"LPT2", U"LPT3", U"LPT4"};

// A data file is its ".DAT" file and the files the record engine keeps
// beside it while it is open; output written over any of them loses data.
bool EndsInDat(std::u32string_view name) {
  const std::u32string upper = Upper(TrimRight(name));
  for (std::u32string_view end : {U".DAT", U".DAT-WAL", U".DAT-SHM", U".DAT-JOURNAL"}) {
    if (upper.size() >= end.size() && upper.compare(upper.size() - end.size(), end.size(), end) == 0) return true;
  }
  return false;
}

// A name that reaches a file of the data set another way: a link, another
// spelling of the path (the "+" of an append aside).
bool LeadsToDataFile(Program& p, std::u32string_view typed) {
  std::string name = Trim(ToUtf8(typed));
  if (!name.empty() && name.front() == '+') name = Trim(std::string_view(name).substr(1));
  return !name.empty() && files::WritesOverDataSet(p.directory(), name);
}

}  // namespace

void GETDEVICE_(Program& p, uint8_t& screen_flag, MailChoice* mail) {
  // The choices take effect only when the user confirms: a cancelled dialog
  // leaves the caller's flag and destination as they were.
  uint8_t flag = screen_flag;
  std::u32string device = p.RPT_DEVICE;
  std::u32string file_name;
  std::u32string message_shown;
  // The message line speaks of this dialog only: what an earlier screen
  // left in MESSAGE (a form's "Record will be Changed" when a letter is
  // printed from it, a list's refusal) is no news about the destination.
  p.MESSAGE.clear();

  screen::Window win(p.screen, {.row = 9, .col = 17, .rows = 7, .cols = 50,
                                .attr = screen::Attr(screen::kLightGrey, screen::kBlue),
                                .border = screen::Border::kDouble, .shadow = true,
                                .help = "GETDEVICE_"});
  win.Write(1, 3, U"Please choose a destination for the report");
  win.Write(3, 5, U"Destination:");
  win.Write(4, 7, U"Name");
  win.Write(4, 16, U":");

  const int first = win.AddHidden(2, 2);
  const int message = win.AddDisplay(2, 10, screen::Picture::String(kMessageWidth),
                                     screen::Binding(message_shown, kMessageWidth));
  std::vector<std::u32string> destinations = {U"Printer", U"Screen", U"Disk"};
  if (mail != nullptr) destinations.push_back(U"Mail");
  // With "Mail" at column 46 the bars are as wide as their items: a bar as
  // wide as "Printer" under "Disk" would cover the start of "Mail".
  const int destination = win.AddMenu(3, 26, destinations, {},
                                      {.horizontal = true, .own_widths = mail != nullptr, .help = "GETDEVICE_DEST",
                                       .columns = {26, 34, 41, 46}});
  // The port menu and the file-name entry share row 4; the port items have
  // no text (and the menu no bar) until "Printer" is chosen.
  const int port = win.AddMenu(4, 26, {}, {}, {.horizontal = true, .width = 4, .gap = 1, .help = "GETDEVICE_PORT"});
  const int name = win.AddEntry(4, 17, screen::Picture::String(kNameWidth),
                                screen::Binding(file_name, kNameWidth), {.help = "GETDEVICE_FILE"});
  // Mail: send, or write the messages as files to look at first; the items
  // have no text until "Mail" is chosen.
  const int mail_mode = win.AddMenu(4, 26, {}, {}, {.horizontal = true, .gap = 2, .help = "GETDEVICE_MAIL"});
  const int prompt = win.AddPause(5, 14, U"Press <Enter> to begin", {.help = "GETDEVICE_GO"});
  (void)first;

  enum class Mode { kNone, kPrinter, kScreen, kDisk, kMail } mode = Mode::kNone;
  MailChoice mail_choice = MailChoice::kNone;
  // Empties row 4: blank items, a blank name; the entry's blanks cover the
  // port menu's place.
  auto clear_row = [&] {
    win.SetMenuItems(port, {});
    win.SetMenuItems(mail_mode, {});
    file_name.clear();
    win.Display(name);
  };
  // The field the cursor goes back to from field f (Esc, Up, Shift-Tab).
  auto before = [&](int f) {
    if (f == prompt) {
      if (mode == Mode::kPrinter) return port;
      if (mode == Mode::kDisk) return name;
      if (mode == Mode::kMail) return mail_mode;
    }
    return destination;
  };

  bool completing = false;  // Ctrl-Enter is passing through the fields
  win.Select(destination);
  for (;;) {
    message_shown = Center(Fit(p.MESSAGE, kMessageWidth), kMessageWidth);
    win.Display(message);
    p.MESSAGE.clear();

    win.ClearAlerts();
    win.Alert({screen::kCtrlEsc, screen::kCtrlEnter, screen::kEsc, screen::kUp, screen::kShiftTab});
    win.Accept();
    const KeyCode key = win.key();
    const int field = win.field();
    if (key != screen::kNoKey) completing = false;

    if (key == screen::kCtrlEsc) return;
    if (key == screen::kCtrlEnter) {
      completing = true;
      win.CompleteRemaining();
      continue;
    }
    if (key == screen::kEsc || key == screen::kUp || key == screen::kShiftTab) {
      if (field == destination || field == first) {
        if (key == screen::kEsc) return;
        win.Select(destination);
      } else {
        win.Select(before(field));
      }
      continue;
    }

    if (field == first) {
      win.Select(destination);
    } else if (field == destination) {
      switch (win.choice(destination)) {
        case 1:
          mode = Mode::kPrinter;
          flag = 0;
          file_name.clear();
          win.Display(name);
          win.SetMenuItems(port, kPorts);
          win.Select(port);
          break;
        case 2:
          mode = Mode::kScreen;
          clear_row();
          flag = 1;
          device = U"CON";
          win.Select(prompt);
          break;
        case 3:
          mode = Mode::kDisk;
          clear_row();
          flag = 0;
          win.Select(name);
          break;
        default:
          mode = Mode::kMail;
          clear_row();
          win.SetMenuItems(mail_mode, {U"Send", U"Test run"});
          win.Select(mail_mode);
          break;
      }
    } else if (field == mail_mode) {
      mail_choice = win.choice(mail_mode) == 2 ? MailChoice::kTestRun : MailChoice::kSend;
      win.Select(prompt);
    } else if (field == port) {
      const int pick = win.choice(port);
      device = kPorts[static_cast<std::size_t>(pick >= 1 && pick <= 4 ? pick - 1 : 0)];
      win.Select(prompt);
    } else if (field == name) {
      const std::u32string typed = TrimRight(file_name);
      if (EndsInDat(typed) || LeadsToDataFile(p, typed)) {
        p.MESSAGE = FromUtf8(files::kDataFileRefused);
        p.screen.Beep();
        win.Select(name);
      } else if (typed.empty()) {
        // Output needs somewhere to go: a blank name is not a file.
        p.MESSAGE = U"Please type a file name";
        p.screen.Beep();
        win.Select(name);
      } else {
        device = typed.substr(0, kDeviceWidth);
        win.Select(prompt);
      }
    } else if (field == prompt) {
      if (key == screen::kEnter || (key == screen::kNoKey && completing)) {
        p.ACTION = 0;
        if (mail != nullptr) *mail = mode == Mode::kMail ? mail_choice : MailChoice::kNone;
        if (mode == Mode::kMail) return;
        screen_flag = flag;
        p.RPT_DEVICE = device;
        return;
      }
      p.screen.Beep();
      win.Select(prompt);
    }
  }
}

}  // namespace brinmore::letters
