#include "screen/decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brinmore::screen {
namespace {

using Keys = std::vector<KeyCode>;

Keys Decode(std::string_view bytes) {
  KeyDecoder d;
  Keys out;
  d.Feed(bytes, out);
  return out;
}

struct Case {
  const char* family;
  std::string bytes;
  Keys keys;
};

// What each terminal family sends for the keys the program reads.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases{
      {"any", "\r", {kEnter}},
      {"any", "\n", {kCtrlEnter}},  // Ctrl-J fallback
      {"any", "\t", {kTab}},
      {"any", "\x7f", {kBackspace}},
      {"any", "\x08", {kBackspace}},
      {"any", "\x03", {CtrlKey('C')}},
      {"any", "\x13", {CtrlKey('S')}},
      {"any", "\x1a", {CtrlKey('Z')}},
      {"any", "\x1d", {kCtrlEsc}},  // Ctrl-] fallback
      {"any", "\x1b\r", {kCtrlEnter}},  // Alt-Enter fallback
      {"any", "\x1bm", {CtrlKey('M')}},  // Alt-M fallback
      {"any", "\x1bM", {CtrlKey('M')}},
      {"any", "\x1bx", {}},  // Alt-x: no key of the program
      {"any", "aZ ~", {'a', 'Z', ' ', '~'}},
      {"any", "\xc3\xa9", {233}},
      {"any", "\xe2\x82\xac", {KeyOfChar(U'\u20ac')}},
      {"any", "\xe4\xb8\xad", {kRefusedKey}},  // double width
      {"any", "e\xcc\x81", {'e', kRefusedKey}},  // combining accent
      {"any", "\xc2\x85", {kRefusedKey}},  // C1 control
      {"any", std::string(1, '\0'), {}},
      {"xterm", "\x1b[A\x1b[B\x1b[C\x1b[D", {kUp, kDown, kRight, kLeft}},
      {"xterm", "\x1bOA\x1bOD", {kUp, kLeft}},  // application cursor mode
      {"xterm", "\x1b[H\x1b[F", {kHome, kEnd}},
      {"xterm", "\x1b[1;5H\x1b[1;5F", {kCtrlHome, kCtrlEnd}},
      {"xterm", "\x1b[1;5D\x1b[1;5C", {kCtrlLeft, kCtrlRight}},
      {"xterm", "\x1b[5;5~\x1b[6;5~", {kCtrlPgUp, kCtrlPgDn}},
      {"xterm", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {kIns, kDel, kPgUp, kPgDn}},
      {"xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", {kF1, kF2, kF3, kF4}},
      {"xterm", "\x1b[15~\x1b[17~\x1b[21~", {kF5, kF6, kF10}},
      {"xterm", "\x1b[24~", {kCtrlEsc}},  // F12 fallback
      {"xterm", "\x1b[23~", {}},  // F11
      {"xterm", "\x1b[Z", {kShiftTab}},
      {"xterm", "\x1b[1;2A", {kUp}},  // Shift does not change a cursor key
      {"xterm", "\x1b[1;5A", {}},  // Ctrl-Up has no code
      {"xterm", "\x1b[1;2P", {}},  // Shift-F1 has no code
      {"xterm", "\x1b[27;5;13~", {kCtrlEnter}},  // modifyOtherKeys
      {"xterm", "\x1b[27;5;27~", {kCtrlEsc}},
      {"xterm", "\x1b[27;5;109~", {CtrlKey('M')}},
      {"xterm", "\x1b[27;2;9~", {kShiftTab}},
      {"xterm", "\x1b[27;3;13~", {kCtrlEnter}},
      {"VTE", "\x1b[1;5H\x1b[5;5~", {kCtrlHome, kCtrlPgUp}},
      {"VTE", "\x1bOH\x1bOF", {kHome, kEnd}},
      {"Konsole", "\x1b[1;5F\x1b[6;5~", {kCtrlEnd, kCtrlPgDn}},
      {"kitty", "\x1b[13;5u", {kCtrlEnter}},
      {"kitty", "\x1b[27u", {kEsc}},
      {"kitty", "\x1b[27;5u", {kCtrlEsc}},
      {"kitty", "\x1b[13~", {kF3}},
      {"kitty", "\x1b[109;5u", {CtrlKey('M')}},
      {"kitty", "\x1b[99;5u", {CtrlKey('C')}},
      {"kitty", "\x1b[106;5u", {kCtrlEnter}},  // Ctrl-J
      {"kitty", "\x1b[93;5u", {kCtrlEsc}},  // Ctrl-]
      {"kitty", "\x1b[9;2u", {kShiftTab}},
      {"kitty", "\x1b[13;3u", {kCtrlEnter}},  // Alt-Enter
      {"kitty", "\x1b[57414u", {kEnter}},  // keypad Enter
      {"kitty", "\x1b[57419u\x1b[57421;5u", {kUp, kCtrlPgUp}},  // keypad, Num Lock off
      {"kitty", "\x1b[109;69u", {CtrlKey('M')}},  // Caps Lock on
      {"kitty", "\x1b[13;5:3u", {}},  // key release
      {"kitty", "\x1b[97;9u", {}},  // Super-a
      {"kitty", "\x1b[99;7u", {}},  // Ctrl-Alt-c
      {"WezTerm", "\x1b[13;5u\x1b[1;5C", {kCtrlEnter, kCtrlRight}},
      {"foot", "\x1b[27;5;13~\x1b[27;5u", {kCtrlEnter, kCtrlEsc}},
      {"Alacritty", "\x1b[13;5u\x1b[1;5H", {kCtrlEnter, kCtrlHome}},
      {"Windows Terminal", "\x1b[Z\x1bOP\x1b[5;5~", {kShiftTab, kF1, kCtrlPgUp}},
      {"Linux console", "\x1b[[A\x1b[[B\x1b[[E", {kF1, kF2, kF5}},
      {"Linux console", "\x1b[1~\x1b[4~", {kHome, kEnd}},
      {"Linux console", "\x1b[17~\x1b[24~", {kF6, kCtrlEsc}},
      {"tmux", "\x1b[13;5u\x1b[27;5u", {kCtrlEnter, kCtrlEsc}},
      {"tmux", "\x1b[5;5~\x1bOP\x1b[Z", {kCtrlPgUp, kF1, kShiftTab}},
      {"rxvt", "\x1b[5^\x1b[7^\x1bOd", {kCtrlPgUp, kCtrlHome, kCtrlLeft}},
      {"unknown", "\x1b[999~\x1b[?1u\x1b[>4;2m\x1b[1;2;3;4;5;6A", {}},
      {"unknown", "\x1b[1 q", {}},
      {"burst", "ab\x1b[Acd", {'a', 'b', kUp, 'c', 'd'}},
  };
  return cases;
}

TEST(KeyDecoder, EachTerminalFamilysBytesGiveTheirKeys) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(testing::Message() << c.family << " " << testing::PrintToString(c.bytes));
    EXPECT_EQ(Decode(c.bytes), c.keys);
  }
}

TEST(KeyDecoder, EverySplitPointDecodesTheSame) {
  for (const Case& c : Cases()) {
    for (std::size_t at = 1; at < c.bytes.size(); ++at) {
      SCOPED_TRACE(testing::Message() << c.family << " " << testing::PrintToString(c.bytes)
                                      << " split at " << at);
      KeyDecoder d;
      Keys out;
      d.Feed(std::string_view(c.bytes).substr(0, at), out);
      d.Feed(std::string_view(c.bytes).substr(at), out);
      EXPECT_EQ(out, c.keys);
    }
    // And one byte per read, as a slow link delivers them.
    KeyDecoder d;
    Keys out;
    for (char b : c.bytes) d.Feed(std::string_view(&b, 1), out);
    EXPECT_EQ(out, c.keys) << c.family << " byte by byte";
  }
}

TEST(KeyDecoder, LoneEscIsAKeyOnlyAfterTheTimeout) {
  KeyDecoder d;
  Keys out;
  d.Feed("\x1b", out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.Pending());
  d.Expire(out);
  EXPECT_EQ(out, Keys{kEsc});
  EXPECT_FALSE(d.Pending());

  // Esc, the timeout, then a letter: two keys.
  out.clear();
  d.Feed("\x1b", out);
  d.Expire(out);
  d.Feed("q", out);
  EXPECT_EQ(out, (Keys{kEsc, 'q'}));

  // Esc and a letter before the timeout: Alt with the letter, which the
  // program has no key for; Alt-M is Ctrl-M.
  out.clear();
  d.Feed("\x1b", out);
  d.Feed("q", out);
  d.Feed("\x1b", out);
  d.Feed("m", out);
  EXPECT_EQ(out, Keys{CtrlKey('M')});
  EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoder, EscHeldDownGivesOneEscEach) {
  KeyDecoder d;
  Keys out;
  d.Feed("\x1b\x1b\x1b", out);
  d.Expire(out);
  EXPECT_EQ(out, (Keys{kEsc, kEsc, kEsc}));
}

TEST(KeyDecoder, UnfinishedSequenceIsDroppedNotTyped) {
  KeyDecoder d;
  Keys out;
  d.Feed("\x1b[1;5", out);
  d.Expire(out);
  d.Feed("A", out);
  EXPECT_EQ(out, Keys{'A'});

  // A lost tail must not swallow the Enter or the Esc typed after it.
  out.clear();
  d.Feed("\x1b[1;5\r\x1b[", out);
  d.Feed("\x1b[A", out);
  EXPECT_EQ(out, (Keys{kEnter, kUp}));

  // A runaway parameter string is swallowed whole, then typing goes on.
  out.clear();
  d.Feed("\x1b[" + std::string(500, '1') + "~x", out);
  EXPECT_EQ(out, Keys{'x'});
}

TEST(KeyDecoder, BrokenUtf8IsDroppedAndTheNextByteStillCounts) {
  KeyDecoder d;
  Keys out;
  d.Feed("\xc3", out);
  EXPECT_TRUE(d.Pending());
  d.Feed("a", out);  // the character was cut off
  d.Feed("\xc0\xaf", out);  // overlong '/'
  d.Feed("\xed\xa0\x80", out);  // surrogate
  d.Feed("\x80\xbf", out);  // stray continuations
  d.Feed("\xe2\x82", out);
  d.Expire(out);
  d.Feed("b", out);
  EXPECT_EQ(out, (Keys{'a', 'b'}));
}

TEST(KeyName, NamesTheKeysTheScreenShows) {
  const std::vector<std::pair<KeyCode, std::string>> names{
      {kCtrlEnter, "Ctrl-Enter"}, {kCtrlEsc, "Ctrl-Esc"}, {kShiftTab, "Shift-Tab"},
      {kCtrlPgUp, "Ctrl-PgUp"},   {kF1, "F1"},            {kF10, "F10"},
      {CtrlKey('M'), "Ctrl-M"},   {CtrlKey('A'), "Ctrl-A"}, {' ', "Space"},
      {'a', "'a'"},               {233, "'\xc3\xa9'"},    {KeyOfChar(U'\u20ac'), "'\xe2\x82\xac'"},
      {3000, "Unknown"},
  };
  for (const auto& [key, name] : names) EXPECT_EQ(KeyName(key), name) << key;
}

}  // namespace
}  // namespace brinmore::screen
