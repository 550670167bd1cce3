/*
 * Holds the shell's dialogs and notices, and the path by which an unexpected file error ends the
 * program. One-line notices go through StatusScreen, which shows the shared STATUS_TEXT in row 25;
 * the pause messages and the wait for other stations both use it. CHKERR turns the engine's error
 * into a fixed-size entry, appends that to ERROR.LOG, shows the error window and exits, so the
 * code after a CHKERR call runs only when there was no error.
 */
#include "shell/prompts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "record/record.h"
#include "text/dates.h"
#include "text/text.h"
#include "shell/program.h"

namespace brinmore {

using screen::Border;
using screen::Window;

// Returns "S" to save and quit, "Y" to quit and lose the changes, "N" to go on editing.
std::string ABORTEDITYN_(Program& p) {
  Window win(p.screen, {.row = 18, .col = 20, .rows = 8, .cols = 43, .attr = screen::kBlackOnCyan,
                        .border = Border::kDouble, .help = "ABORT"});
  win.Write(2, 16, U"Lose Changes?");
  win.Write(4, 4, U"Ctrl-Esc");
  win.Write(4, 16, U"Quit (and Lose Changes)");
  win.Write(5, 4, U"Ctrl-Enter");
  win.Write(5, 16, U"Quit after Saving Changes");
  win.Write(7, 10, U"Any other key to continue");
  win.HideCursor();
  for (;;) {
    p.screen.Refresh();
    screen::KeyCode key = p.screen.WaitKey();
    if (key == screen::kCtrlEnter) return "S";
    if (key == screen::kCtrlEsc) return "Y";
    // Esc alone is no answer here: the dialog stays open and waits for another key.
    if (key == screen::kEsc) continue;
    return "N";
  }
}

std::u32string ACTIONMSG_(const Program& p) {
  switch (p.ACTION) {
    case 1: return U"Record will be Added";
    case 2: return U"Record will be Changed";
    case 3: return U"Press Enter to Delete";
    case 4: return U"Press <Enter> to Continue";
    // Any ACTION outside 1 to 4 gives the text "0", not an empty one.
    default: return U"0";
  }
}

StatusScreen::StatusScreen(Program& p)
    : p_(p), window_(p.screen, {.row = 25, .col = 1, .rows = 1, .cols = 80, .attr = screen::kBlackOnGrey,
                                .help = "STATUS"}) {
  // The display is bound to the Program's variable, so Show only has to change the variable and
  // display again.
  window_.AddDisplay(1, 1, screen::Picture::String(80), screen::Binding(p.STATUS_TEXT, 80));
}

void StatusScreen::Show(std::u32string_view text) {
  // STATUS_TEXT is shared by all status windows; the text put here replaces the earlier one, which
  // is not restored when the window closes.
  p_.STATUS_TEXT = Center(text, 80);
  window_.Display();
  p_.screen.Refresh();
}

void ShowWaitsForOtherStations(Program& p) {
  // Both handlers hold the same slot, so the bar that the first one opens is the one the second
  // closes.
  auto shown = std::make_shared<std::unique_ptr<StatusScreen>>();
  p.engine.SetWaitHandler({
      .waiting =
          [&p, shown](int) {
            // Called repeatedly during one wait; only the first call opens the bar.
            if (!*shown) {
              *shown = std::make_unique<StatusScreen>(p);
              (*shown)->Show(U"Waiting for another station ... Ctrl-Esc gives up");
            }
            // Returning false gives up the wait, so a station that is being ended does not hang on
            // another's lock.
            if (p.screen.EndingRequested()) return false;
            // Peeking leaves other keys in place for the form that is waiting; only Ctrl-Esc is
            // taken out.
            if (p.screen.PeekKey() == screen::kCtrlEsc) {
              p.screen.WaitKey();
              return false;
            }
            return true;
          },
      .done =
          [&p, shown] {
            // A wait may finish before any bar was opened, and then there is nothing to redraw.
            if (!*shown) return;
            shown->reset();
            p.screen.Refresh();
          },
  });
}

screen::KeyCode PAUSEMSG_(Program& p, std::u32string_view text, std::optional<int> beep) {
  StatusScreen status(p);
  status.Show(text);
  // No value and 0 both mean silence.
  if (beep && *beep != 0) p.screen.Beep();
  // The bar stays up until a key is pressed and goes when status leaves scope on return.
  return p.screen.WaitKey();
}

void NORECS(Program& p) { PAUSEMSG_(p, U"No Records Available!", 1); }

// Drops the folders and everything from the first dot: "src/shell/prompts.cc" with 42 gives
// "PROMPTS 42".
std::string PositionText(std::string_view file, int line) {
  std::size_t slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::size_t dot = file.find('.');
  if (dot != std::string_view::npos) file = file.substr(0, dot);
  std::string module = Upper(file);
  return module + " " + std::to_string(line);
}

namespace {

void PutFixed(std::string& out, std::string_view text, std::size_t width) {
  // Byte widths: the log is a binary file of fixed entries. Text that would
  // not fit is cut at a character boundary and padded.
  std::size_t n = 0;
  while (n < text.size() && n < width) {
    unsigned char c = static_cast<unsigned char>(text[n]);
    // The first byte of a UTF-8 character tells its length. Two 2-byte characters in a width of 3
    // give the first one and a padding blank, never half of the second.
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    if (n + len > width) break;
    n += len;
  }
  out.append(text.substr(0, n));
  out.append(width - n, ' ');
}

std::string TwoDigits(int v) {
  char buf[4];
  // Years keep their last two digits: 2024 gives "24".
  std::snprintf(buf, sizeof buf, "%02d", v % 100);
  return buf;
}

}  // namespace

// The parts have fixed widths and no separators: 8 for the date, 5 for the time, 2 for the code,
// 40 for the message and 15 for the position, 70 bytes in all. Changing one width breaks the grid
// of the log.
std::string ErrorLogEntry(int32_t today, int32_t time_of_day, int code, std::string_view message,
                          std::string_view position) {
  std::string out;
  out.reserve(kErrorLogEntrySize);
  out += TwoDigits(dates::Year(today)) + "/" + TwoDigits(dates::Month(today)) + "/" +
         TwoDigits(dates::Day(today));
  int hours = dates::Hours(time_of_day);
  int minutes = dates::Minutes(time_of_day);
  out += TwoDigits(hours) + ":" + TwoDigits(minutes);
  uint16_t c = static_cast<uint16_t>(code);
  // The code is stored as two bytes, low byte first, whatever the machine's own order: 300 becomes
  // 44 and then 1.
  out.push_back(static_cast<char>(c & 0xFF));
  out.push_back(static_cast<char>(c >> 8));
  PutFixed(out, message, 40);
  PutFixed(out, position, 15);
  return out;
}

namespace {

// STOP! in block letters, five rows.
constexpr const char32_t* kStopLetters[5] = {
    U"█████ █████ █████ █████ █",
    U"█       █   █   █ █   █ █",
    U"█████   █   █   █ █████ █",
    U"    █   █   █   █ █      ",
    U"█████   █   █████ █     █",
};

void AppendToErrorLog(Program& p, const std::string& entry) {
  // Whatever happens here, the error window follows: a log that cannot be
  // written must not hide the error itself.
  std::string path = (p.directory() / "ERROR.LOG").string();
  // O_APPEND puts each write at the current end of the file, even when several stations log at
  // once. O_NOFOLLOW makes the open fail if ERROR.LOG is a symbolic link, and then no entry is
  // written.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, record::NewFileMode(p.directory()));
  if (fd < 0) return;
  // A part of an entry (a full disk) would shift every later entry off the
  // 70-byte grid that readers of the log count on: it is taken back.
  off_t before = ::lseek(fd, 0, SEEK_END);
  std::size_t done = 0;
  while (done < entry.size()) {
    ssize_t n = ::write(fd, entry.data() + done, entry.size() - done);
    // A signal that interrupts the write before any byte went out is no failure, so the write is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done != entry.size() && before >= 0) {
    int ignored = ::ftruncate(fd, before);
    (void)ignored;
  }
  ::close(fd);
}

}  // namespace

// With no error it returns at once, so it can follow any file operation; with one it never returns
// normally.
void CHKERR(Program& p, std::string_view position) {
  int code = p.engine.ErrorCode();
  if (code == 0) return;
  std::string message = p.engine.Error();
  // A database server that cannot be reached: what the server said is what
  // the user's support person needs, more than where the program was.
  if (code == record::kConnectionLost && !p.engine.server_reason().empty()) position = p.engine.server_reason();
  // Logged before the window opens, so the entry is there even if the program is ended while the
  // window waits for a key.
  AppendToErrorLog(p, ErrorLogEntry(p.Today(), p.TimeOfDay(), code, message, position));

  Window win(p.screen, {.row = 2, .col = 18, .rows = 23, .cols = 48, .attr = screen::kWhiteOnRed,
                        .border = Border::kDouble, .shadow = true, .help = "STOP"});
  win.SetColor(screen::kBlackOnCyan);
  win.Blank(3, 5, 9, 42);
  for (int r = 0; r < 5; ++r) win.Write(4 + r, 12, std::u32string_view(kStopLetters[r]));
  win.SetColor(screen::kWhiteOnRed);
  win.Write(11, 4, U"An unexpected error has occurred.  Write");
  win.Write(12, 4, U"down the information contained in the");
  win.Write(13, 4, U"box below and call your support person");
  win.Write(14, 4, U"as soon as possible.");
  win.SetColor(screen::kBlackOnGrey);
  win.Blank(16, 5, 19, 42);
  win.Box(16, 5, 19, 42, Border::kSingle);
  const uint8_t blue_on_grey = screen::Attr(screen::kBlue, screen::kLightGrey);
  win.Write(17, 9, Fit(FromUtf8(message), 30), blue_on_grey);
  // The window has room for 30 characters of the position, the log for 15 bytes, so a long server
  // reason is shown further here than it is logged.
  win.Write(18, 9, Fit(FromUtf8(position), 30), blue_on_grey);
  win.SetColor(screen::kWhiteOnRed);
  win.Write(21, 9, U"Press any key to exit to DOS...");
  win.HideCursor();
  p.screen.Refresh();
  for (int i = 0; i < 3; ++i) p.screen.Beep();
  p.screen.WaitKey();
  p.Exit(1);
}

}  // namespace brinmore
