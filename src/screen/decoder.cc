#include "screen/decoder.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

#include "text/text.h"

namespace brinmore::screen {
namespace {

// F11 and F12 have no code of the program's own; they exist here only until
// the modifiers are applied (F12 becomes Ctrl-Esc, F11 is swallowed).
constexpr KeyCode kF11 = 2059;
constexpr KeyCode kF12 = 2060;

// Modifier bits of the xterm / kitty modifier parameter (value - 1).
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kLockBits = 64 | 128;  // Caps Lock, Num Lock: never change a key

// The parameter cap: no real key sequence comes near it, so a longer one is
// noise (or a reply we never asked for) and is swallowed whole.
constexpr std::size_t kMaxParams = 32;

struct Entry {
  int number;
  KeyCode key;
};

// CSI n ~ (VT220 style, also rxvt's CSI n ^ with Ctrl). 1/7 and 4/8 are Home
// and End on the Linux console and rxvt; 11..15 are F1..F5 on rxvt and old
// xterms; 13 is also F3 on kitty.
constexpr std::array kTilde{
    Entry{1, kHome},  Entry{2, kIns},   Entry{3, kDel},   Entry{4, kEnd},  Entry{5, kPgUp},
    Entry{6, kPgDn},  Entry{7, kHome},  Entry{8, kEnd},   Entry{11, kF1},  Entry{12, kF2},
    Entry{13, kF3},   Entry{14, kF4},   Entry{15, kF5},   Entry{17, kF6},  Entry{18, kF7},
    Entry{19, kF8},   Entry{20, kF9},   Entry{21, kF10},  Entry{23, kF11}, Entry{24, kF12},
};

// CSI [1;m] X and SS3 [m] X with a letter final.
constexpr std::array kLetterFinal{
    Entry{'A', kUp},  Entry{'B', kDown}, Entry{'C', kRight}, Entry{'D', kLeft},
    Entry{'H', kHome}, Entry{'F', kEnd}, Entry{'P', kF1},    Entry{'Q', kF2},
    Entry{'R', kF3},  Entry{'S', kF4},  Entry{'Z', kShiftTab},
};

// Keypad in application mode (SS3 j..y, X, M): the characters they stand for.
constexpr std::array kSs3Keypad{
    Entry{'j', '*'}, Entry{'k', '+'}, Entry{'l', ','}, Entry{'m', '-'}, Entry{'n', '.'},
    Entry{'o', '/'}, Entry{'p', '0'}, Entry{'q', '1'}, Entry{'r', '2'}, Entry{'s', '3'},
    Entry{'t', '4'}, Entry{'u', '5'}, Entry{'v', '6'}, Entry{'w', '7'}, Entry{'x', '8'},
    Entry{'y', '9'}, Entry{'X', '='}, Entry{'M', kEnter},
};

// kitty's own numbers for keys with no Unicode code point: the keypad (sent
// apart from the main keys) and F1..F12 as CSI u.
constexpr std::array kKittyFunctional{
    Entry{57364, kF1},  Entry{57365, kF2},  Entry{57366, kF3},   Entry{57367, kF4},
    Entry{57368, kF5},  Entry{57369, kF6},  Entry{57370, kF7},   Entry{57371, kF8},
    Entry{57372, kF9},  Entry{57373, kF10}, Entry{57374, kF11},  Entry{57375, kF12},
    Entry{57399, '0'},  Entry{57400, '1'},  Entry{57401, '2'},   Entry{57402, '3'},
    Entry{57403, '4'},  Entry{57404, '5'},  Entry{57405, '6'},   Entry{57406, '7'},
    Entry{57407, '8'},  Entry{57408, '9'},  Entry{57409, '.'},   Entry{57410, '/'},
    Entry{57411, '*'},  Entry{57412, '-'},  Entry{57413, '+'},   Entry{57414, kEnter},
    Entry{57415, '='},  Entry{57416, ','},  Entry{57417, kLeft}, Entry{57418, kRight},
    Entry{57419, kUp},  Entry{57420, kDown}, Entry{57421, kPgUp}, Entry{57422, kPgDn},
    Entry{57423, kHome}, Entry{57424, kEnd}, Entry{57425, kIns}, Entry{57426, kDel},
};

template <std::size_t N>
std::optional<KeyCode> Find(const std::array<Entry, N>& table, int number) {
  for (const Entry& e : table) {
    if (e.number == number) return e.key;
  }
  return std::nullopt;
}

bool IsLetter(KeyCode k) { return (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z'); }

// The key a control or ASCII byte stands for on its own.
KeyCode ByteKey(unsigned char b) {
  switch (b) {
    case 8:
    case 127: return kBackspace;
    case 9: return kTab;
    case 10: return kCtrlEnter;  // Ctrl-J
    case 13: return kEnter;
    case 29: return kCtrlEsc;  // Ctrl-]
    default: break;
  }
  if (b >= 1 && b <= 26) return CtrlKey(static_cast<char>('A' + b - 1));
  if (b >= 32 && b < 127) return b;
  return kNoKey;  // NUL, Ctrl-\, Ctrl-^, Ctrl-_: no key of the program
}

// A character typed as text: its key if it takes one cell.
KeyCode CharKey(char32_t c) {
  if (c < 32 || c == 127) return ByteKey(static_cast<unsigned char>(c));
  return IsOneCell(c) ? KeyOfChar(c) : kRefusedKey;
}

// Applies the modifiers of a wire value (1 = none) to a key. Combinations the
// program has no code for give kNoKey.
KeyCode Modified(KeyCode key, int wire) {
  int bits = wire > 1 ? (wire - 1) & ~kLockBits : 0;
  if (key == kF12) return kCtrlEsc;  // the fallback, whatever is held with it
  if (key == kF11) return kNoKey;
  if (bits & ~(kShift | kAlt | kCtrl)) return kNoKey;  // Super, Hyper, Meta
  const bool shift = bits & kShift, alt = bits & kAlt, ctrl = bits & kCtrl;
  if (ctrl && alt) return kNoKey;
  if (ctrl) {
    switch (key) {
      case kEsc: return kCtrlEsc;
      case kEnter: return kCtrlEnter;
      case kHome: return kCtrlHome;
      case kEnd: return kCtrlEnd;
      case kPgUp: return kCtrlPgUp;
      case kPgDn: return kCtrlPgDn;
      case kLeft: return kCtrlLeft;
      case kRight: return kCtrlRight;
      case ']': return kCtrlEsc;
      case '[': return kEsc;
      default: break;
    }
    if (IsLetter(key)) {
      KeyCode k = CtrlKey(static_cast<char>(key));
      return k == CtrlKey('J') ? kCtrlEnter : k;
    }
    return kNoKey;
  }
  if (alt) {
    if (key == kEnter) return kCtrlEnter;
    if (key == 'm' || key == 'M') return CtrlKey('M');
    return kNoKey;
  }
  if (shift) {
    if (key == kTab) return kShiftTab;
    if (key >= kF1 && key <= kF10) return kNoKey;
    if (IsPrintable(key)) return KeyOfChar(UpperChar(CharOfKey(key)));
  }
  return key;
}

// The key of a code point reported in a kitty CSI u or modifyOtherKeys
// sequence, before modifiers.
KeyCode ReportedKey(long code) {
  switch (code) {
    case 8:
    case 127: return kBackspace;
    case 9: return kTab;
    case 13: return kEnter;
    case 27: return kEsc;
    default: break;
  }
  if (auto k = Find(kKittyFunctional, static_cast<int>(code))) return *k;
  if (code < 32 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kNoKey;
  return CharKey(static_cast<char32_t>(code));
}

// The numeric parameters of a CSI: the first sub-parameter of each field
// (kitty adds ":alternates" and ":event type"), -1 where a field is empty.
struct Params {
  std::array<long, 4> value{-1, -1, -1, -1};
  std::array<long, 4> second{-1, -1, -1, -1};  // second sub-parameter
  int count = 0;
  bool ok = true;
  long Get(int i, long fallback) const { return i < count && value[i] >= 0 ? value[i] : fallback; }
};

Params ParseParams(std::string_view s) {
  Params p;
  if (s.empty()) return p;
  int field = 0, sub = 0;
  p.count = 1;
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ';') {
      if (++field >= static_cast<int>(p.value.size())) { p.ok = false; return p; }
      p.count = field + 1;
      sub = 0;
      ++i;
    } else if (c == ':') {
      ++sub;
      ++i;
    } else if (c >= '0' && c <= '9') {
      long v = 0;
      auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v);
      if (ec != std::errc()) { p.ok = false; return p; }
      if (sub == 0) p.value[field] = v;
      else if (sub == 1) p.second[field] = v;
      i = static_cast<std::size_t>(end - s.data());
    } else {
      p.ok = false;  // private markers (<, =, >, ?) and intermediates: replies, not keys
      return p;
    }
  }
  return p;
}

}  // namespace

void KeyDecoder::Reset() {
  state_ = State::kGround;
  params_.clear();
  overlong_ = false;
  alt_ = false;
  utf8_left_ = 0;
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<KeyCode>& out) {
  for (char c : bytes) Byte(static_cast<unsigned char>(c), out);
}

void KeyDecoder::Expire(std::vector<KeyCode>& out) {
  if (state_ == State::kEsc && utf8_left_ == 0) out.push_back(kEsc);
  Reset();
}

void KeyDecoder::Byte(unsigned char b, std::vector<KeyCode>& out) {
  switch (state_) {
    case State::kGround:
      Ground(b, out);
      return;
    case State::kEsc:
      if (b == '[') {
        state_ = State::kCsi;
      } else if (b == 'O') {
        state_ = State::kSs3;
      } else if (b == 0x1b) {
        out.push_back(kEsc);  // Esc twice (or held down): the first is a key
      } else {
        state_ = State::kGround;
        alt_ = true;
        Ground(b, out);
      }
      return;
    case State::kCsi:
    case State::kSs3:
      if (state_ == State::kCsi && b == '[' && params_.empty() && !overlong_) {
        state_ = State::kLinuxFunction;
      } else if (b >= 0x20 && b <= 0x3f) {
        if (params_.size() < kMaxParams) params_.push_back(static_cast<char>(b));
        else overlong_ = true;
      } else if (b >= 0x40 && b <= 0x7e) {
        Final(static_cast<char>(b), out);
        Reset();
      } else {
        // A control or non-ASCII byte cannot be part of the sequence: what
        // came so far is dropped and the byte counts on its own (a lost tail
        // must not eat the Enter typed after it).
        Reset();
        Ground(b, out);
      }
      return;
    case State::kLinuxFunction:
      Reset();
      if (b >= 'A' && b <= 'E') out.push_back(kF1 + (b - 'A'));
      else if (b < 0x20 || b > 0x7e) Ground(b, out);
      return;
  }
}

void KeyDecoder::Ground(unsigned char b, std::vector<KeyCode>& out) {
  if (utf8_left_ > 0) {
    Utf8(b, out);
    return;
  }
  if (b == 0x1b) {
    state_ = State::kEsc;
    return;
  }
  if (b < 0x80) {
    KeyCode k = ByteKey(b);
    if (alt_) k = k == kCtrlEnter || k == kNoKey ? kNoKey : Modified(k, 1 + kAlt);
    alt_ = false;
    if (k != kNoKey) out.push_back(k);
    return;
  }
  if (b >= 0xc2 && b <= 0xdf) {
    code_point_ = b & 0x1f; utf8_left_ = 1; utf8_min_ = 0x80;
  } else if (b >= 0xe0 && b <= 0xef) {
    code_point_ = b & 0x0f; utf8_left_ = 2; utf8_min_ = 0x800;
  } else if (b >= 0xf0 && b <= 0xf4) {
    code_point_ = b & 0x07; utf8_left_ = 3; utf8_min_ = 0x10000;
  } else {
    alt_ = false;  // a stray continuation or a byte UTF-8 never uses
  }
}

void KeyDecoder::Utf8(unsigned char b, std::vector<KeyCode>& out) {
  if ((b & 0xc0) != 0x80) {
    // The character was cut off: drop it and read the byte afresh.
    utf8_left_ = 0;
    alt_ = false;
    Ground(b, out);
    return;
  }
  code_point_ = (code_point_ << 6) | (b & 0x3f);
  if (--utf8_left_ > 0) return;
  const bool alt = alt_;
  alt_ = false;
  if (code_point_ < utf8_min_ || code_point_ > 0x10ffff ||
      (code_point_ >= 0xd800 && code_point_ <= 0xdfff)) {
    return;  // not a character
  }
  if (alt) return;  // Alt with a non-ASCII character: no key of the program
  out.push_back(CharKey(code_point_));
}

void KeyDecoder::Final(char final_byte, std::vector<KeyCode>& out) {
  if (overlong_) return;
  if (final_byte == 'u' && !params_.empty() && params_[0] == '?') {
    // The answer to the query for the kitty protocol's flags: no key.
    const Params flags = ParseParams(std::string_view(params_).substr(1));
    if (flags.ok) kitty_flags_ = flags.Get(0, 0);
    return;
  }
  const Params p = ParseParams(params_);
  if (!p.ok) return;
  KeyCode key = kNoKey;
  if (state_ == State::kSs3) {
    // SS3 X, and the old xterm SS3 m X with a modifier digit.
    const long mods = p.count > 1 ? p.Get(1, 1) : p.Get(0, 1);
    if (auto k = Find(kLetterFinal, final_byte)) {
      key = Modified(*k, static_cast<int>(mods));
    } else if (auto pad = Find(kSs3Keypad, final_byte)) {
      key = *pad;
    } else if (final_byte == 'c' || final_byte == 'd') {
      key = final_byte == 'c' ? kCtrlRight : kCtrlLeft;  // rxvt
    }
  } else if (final_byte == '~' || final_byte == '^') {
    const long n = p.Get(0, -1);
    long mods = p.Get(1, 1);
    if (final_byte == '^') mods = 1 + kCtrl;  // rxvt: Ctrl held
    if (n == 27 && final_byte == '~') {
      // xterm modifyOtherKeys: CSI 27 ; modifiers ; code ~
      key = Modified(ReportedKey(p.Get(2, -1)), static_cast<int>(mods));
    } else if (auto k = Find(kTilde, static_cast<int>(n))) {
      key = Modified(*k, static_cast<int>(mods));
    }
  } else if (final_byte == 'u') {
    // kitty / CSI u: CSI code ; modifiers[:event] u. Event 3 is a release.
    if (p.count > 1 && p.second[1] == 3) return;
    key = Modified(ReportedKey(p.Get(0, -1)), static_cast<int>(p.Get(1, 1)));
  } else if (auto k = Find(kLetterFinal, final_byte)) {
    // CSI X or CSI 1 ; m X. The first field is 1 (or empty) for a key.
    if (p.Get(0, 1) != 1) return;
    key = Modified(*k, static_cast<int>(p.Get(1, 1)));
  }
  if (key != kNoKey) out.push_back(key);
}

std::string KeyName(KeyCode key) {
  static constexpr std::array<std::pair<KeyCode, const char*>, 33> kNames{{
      {kEsc, "Esc"},         {kEnter, "Enter"},       {kBackspace, "Backspace"},
      {kTab, "Tab"},         {kHome, "Home"},         {kUp, "Up"},
      {kPgUp, "PgUp"},       {kLeft, "Left"},         {kRight, "Right"},
      {kEnd, "End"},         {kDown, "Down"},         {kPgDn, "PgDn"},
      {kIns, "Ins"},         {kDel, "Del"},           {kShiftTab, "Shift-Tab"},
      {kCtrlEsc, "Ctrl-Esc"}, {kCtrlEnter, "Ctrl-Enter"}, {kCtrlHome, "Ctrl-Home"},
      {kCtrlPgUp, "Ctrl-PgUp"}, {kCtrlLeft, "Ctrl-Left"}, {kCtrlRight, "Ctrl-Right"},
      {kCtrlEnd, "Ctrl-End"}, {kCtrlPgDn, "Ctrl-PgDn"}, {kF1, "F1"},
      {kF2, "F2"},           {kF3, "F3"},             {kF4, "F4"},
      {kF5, "F5"},           {kF6, "F6"},             {kF7, "F7"},
      {kF8, "F8"},           {kF9, "F9"},             {kF10, "F10"},
  }};
  for (const auto& [code, name] : kNames) {
    if (code == key) return name;
  }
  if (key >= CtrlKey('A') && key <= CtrlKey('Z')) {
    return std::string("Ctrl-") + static_cast<char>('A' + (key - CtrlKey('A')));
  }
  if (key == ' ') return "Space";
  if (IsPrintable(key)) {
    // Built up step by step: GCC 12 reports a false -Wrestrict on "'" + s + "'".
    std::string quoted(1, '\'');
    quoted += ToUtf8(CharOfKey(key));
    quoted += '\'';
    return quoted;
  }
  return "Unknown";
}

}  // namespace brinmore::screen
