// Bytes from a terminal to the program's key codes.
//
// One table-driven decoder for every form the common terminals send: plain
// bytes and UTF-8 text, CSI and SS3 cursor and function keys (`CSI n~`,
// `CSI n;m~`, `CSI 1;mX`, `SS3 X`), the Linux console's `CSI [A`..`CSI [E`,
// xterm modifyOtherKeys `CSI 27;m;c~` and the kitty / CSI-u form `CSI c;m u`.
// It is pure: it keeps only the bytes of an unfinished sequence, so a sequence
// or a UTF-8 character split across reads decodes exactly as if it had come
// in one piece.
//
// Rules the rest of the program can rely on:
// - Enter is CR. LF is Ctrl-J, which like Alt-Enter acts as Ctrl-Enter; Ctrl-]
//   and F12 act as Ctrl-Esc; Alt-M acts as Ctrl-M. These fallbacks are always
//   on, for terminals that send the same bytes for Enter and Ctrl-Enter or for
//   Esc and Ctrl-Esc.
// - Ctrl with a letter (bytes 1..26) is 512 + the letter, except Ctrl-H
//   (byte 8, Backspace on many terminals), Ctrl-I (Tab), Ctrl-J (above) and
//   Ctrl-M (Enter). A terminal that reports them apart (kitty,
//   modifyOtherKeys) gives Ctrl-H, Ctrl-I and Ctrl-M their own codes.
// - Backspace is 127 or 8.
// - A key with a modifier the program has no code for (Ctrl-Up, Shift-F1,
//   Alt with a letter other than M, ...) is swallowed, as is any sequence the
//   decoder does not know: neither ever reaches a field as text. Shift alone
//   does not change a cursor or editing key (Shift-Home is Home).
// - A lone Esc becomes the Esc key only when no further byte follows within
//   the Esc delay (the caller reports that with Expire); Esc followed at once
//   by another byte is the start of a sequence or Alt with that key. Where
//   the terminal answered that the kitty protocol is on (`CSI ? flags u`),
//   the Esc key comes as `CSI 27 u` and a lone Esc byte is always the start
//   of a sequence: kitty_keys() tells the caller never to expire it.
// - A character that takes one terminal cell is its key code (KeyOfChar).
//   Any other character (control, combining, double width) is reported as
//   kRefusedKey, so that the backend can beep instead of passing it on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "screen/keys.h"

namespace brinmore::screen {

// A typed character the program cannot take (not one cell wide). Never a
// key code: the backend beeps and drops it.
constexpr KeyCode kRefusedKey = -1;

// How long a lone Esc waits for the rest of a sequence unless ESCDELAY (in
// milliseconds, as curses programs read it) says otherwise: long enough for
// a sequence split by a slow link.
constexpr int kDefaultEscDelayMs = 100;

class KeyDecoder {
 public:
  // Decodes bytes and appends the keys they complete to out (kRefusedKey
  // included, kNoKey never). An unfinished sequence at the end of bytes is
  // kept for the next call.
  void Feed(std::string_view bytes, std::vector<KeyCode>& out);
  // No byte arrived for the Esc delay. A waiting lone Esc is the Esc key and
  // is appended to out; any other unfinished sequence is dropped.
  void Expire(std::vector<KeyCode>& out);
  // True while the bytes of an unfinished sequence wait for more input; the
  // caller then calls Expire once the Esc delay has passed without a byte,
  // unless kitty_keys().
  bool Pending() const { return state_ != State::kGround || utf8_left_ > 0; }
  // The terminal reported the kitty protocol's disambiguation on: every key
  // that begins with Esc comes whole, the Esc key itself as `CSI 27 u`.
  bool kitty_keys() const { return (kitty_flags_ & 1) != 0; }

 private:
  enum class State { kGround, kEsc, kCsi, kSs3, kLinuxFunction };

  void Byte(unsigned char b, std::vector<KeyCode>& out);
  void Ground(unsigned char b, std::vector<KeyCode>& out);
  void Utf8(unsigned char b, std::vector<KeyCode>& out);
  void Final(char final_byte, std::vector<KeyCode>& out);
  void Reset();

  State state_ = State::kGround;
  std::string params_;      // parameter and intermediate bytes of a CSI or SS3
  bool overlong_ = false;   // the parameters ran past any real sequence
  bool alt_ = false;        // an Esc came right before this character
  char32_t code_point_ = 0;  // UTF-8 character being assembled
  char32_t utf8_min_ = 0;   // smallest code point of its length (overlong check)
  int utf8_left_ = 0;       // continuation bytes still expected
  long kitty_flags_ = 0;    // from the terminal's answer `CSI ? flags u`
};

// Name of a key for the screen: "Ctrl-Enter", "F1", "Ctrl-C", "'a'", ...
std::string KeyName(KeyCode key);

}  // namespace brinmore::screen
