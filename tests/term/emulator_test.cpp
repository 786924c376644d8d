#include "term/emulator.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "screen_text.hpp"

namespace term {
namespace {

using testing::for_every_split;
using testing::row_text;
using testing::screen_text;


TEST(Emulator, TextAndAttributesReachTheScreen) {
  Emulator e(4, 20);
  e.feed("plain \x1b[1mbold\x1b[0m \x1b[2mdim\x1b[22m \x1b[3;4mit\x1b[0m\r\n");
  e.feed("\x1b[31mr\x1b[38;5;196mx\x1b[38;2;1;2;3my\x1b[7mv\x1b[0m\x1b[44m \x1b[0m");
  const Screen& s = e.screen();
  EXPECT_EQ(row_text(s, 0), "plain bold dim it");
  EXPECT_EQ(s.at(0, 0).attrs, 0);
  EXPECT_EQ(s.at(0, 6).attrs, kBold);
  EXPECT_EQ(s.at(0, 11).attrs, kDim);
  EXPECT_EQ(s.at(0, 15).attrs, kItalic | kUnderline);
  EXPECT_EQ(s.at(1, 0).fg, Color::indexed(1));
  EXPECT_EQ(s.at(1, 1).fg, Color::indexed(196));
  EXPECT_EQ(s.at(1, 2).fg, Color::rgb(1, 2, 3));
  EXPECT_EQ(s.at(1, 3).attrs, kInverse);
  EXPECT_TRUE(s.at(1, 4).blank());
  EXPECT_EQ(s.at(1, 4).bg, Color::indexed(4));
  EXPECT_TRUE(s.at(1, 5).fg.is_default() && s.at(1, 5).bg.is_default());
  EXPECT_EQ(s.cursor, (Cursor{1, 5}));
}

TEST(Emulator, WideAndCombiningCharacters) {
  Emulator e(2, 10);
  e.feed("a\xe4\xb8\xad" "b e\xcc\x81");
  const Screen& s = e.screen();
  EXPECT_TRUE(s.at(0, 1).wide);
  EXPECT_EQ(s.at(0, 1).str(), "\xe4\xb8\xad");
  EXPECT_TRUE(s.at(0, 2).wide_cont);
  EXPECT_EQ(s.at(0, 3).str(), "b");
  EXPECT_EQ(s.at(0, 5).str(), "e\xcc\x81");
  EXPECT_EQ(row_text(s, 0), "a\xe4\xb8\xad" "b e\xcc\x81");
}

TEST(Emulator, FaintTextFollowsEveryFormOfSgr) {
  struct Case {
    const char* input;
    bool dim;
  } cases[] = {
      {"\x1b[2mX", true},
      {"\x1b[1;2mX", true},
      {"\x1b[2;0mX", false},
      {"\x1b[2;22mX", false},
      {"\x1b[2m\x1b[mX", false},
      {"\x1b[2m\x1b[22mX", false},
      {"\x1b[38;2;2;2;2mX", false},   // 2s as colour values
      {"\x1b[38;5;2mX", false},
      {"\x1b[48:2::2:2:2mX", false},  // colon form
      {"\x1b[38;5;2;2mX", true},
      {"\x1b[?2mX", false},           // not SGR
      {"\x1b]0;\x1b[2m\x07X", true},   // ESC ends the title string and starts the SGR
      {"\x1b]0;2m\x07X", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.input)));
    for_every_split(c.input, [&](Emulator& e, std::size_t cut) {
      const Cell& x = e.screen().at(0, e.cursor().col - 1);
      EXPECT_EQ(x.str(), "X") << "cut " << cut;
      EXPECT_EQ((x.attrs & kDim) != 0, c.dim) << "cut " << cut;
    });
  }
}

TEST(Emulator, InputModesSurviveSplitSequences) {
  const std::string on = "ab\x1b[?1;2004hcd\x1b]2;title\x1b\\ef";
  for_every_split(on, [](Emulator& e, std::size_t cut) {
    EXPECT_TRUE(e.modes().app_cursor) << cut;
    EXPECT_TRUE(e.modes().bracketed_paste) << cut;
  });
  for_every_split(on + "\x1b[?1l", [](Emulator& e, std::size_t cut) {
    EXPECT_FALSE(e.modes().app_cursor) << cut;
    EXPECT_TRUE(e.modes().bracketed_paste) << cut;
  });
  for_every_split(on + "\x1b" "c", [](Emulator& e, std::size_t cut) {
    EXPECT_FALSE(e.modes().app_cursor) << cut;
    EXPECT_FALSE(e.modes().bracketed_paste) << cut;
  });
  // Inside strings, cancelled or unrelated sequences nothing changes.
  for_every_split("\x1b]0;[?1h\x07\x1bP[?1h\x1b\\\x1b[?1\x18h\x1b[1h\x1b[>1h", [](Emulator& e, std::size_t cut) {
    EXPECT_FALSE(e.modes().app_cursor) << cut;
  });
}

TEST(Emulator, C1ControlsWrittenInUtf8ActLikeTheir7BitForms) {
  for_every_split("\xc2\x9b?1;2004h\xc2\x9d" "0;title\xc2\x9c\xc2\xa9x", [](Emulator& e, std::size_t cut) {
    EXPECT_TRUE(e.modes().app_cursor) << cut;
    EXPECT_TRUE(e.modes().bracketed_paste) << cut;
    EXPECT_EQ(row_text(e.screen(), 0), "\xc2\xa9x") << cut;  // an ordinary 0xC2 character is kept
  });
}

TEST(Emulator, EveryModeOfAPrivateModeSequenceApplies) {
  for_every_split("\x1b[?1;1049;2004;25hx", [](Emulator& e, std::size_t cut) {
    EXPECT_EQ(e.modes(), (Modes{true, true, true, true})) << cut;
  });
  for_every_split("\x1b[?1;1049;2004;25hx\x1b[?1049;25;1l", [](Emulator& e, std::size_t cut) {
    EXPECT_EQ(e.modes(), (Modes{false, true, false, false})) << cut;
  });
}

TEST(Emulator, ScrollbackKeepsLinesThatScrollOff) {
  Emulator e(3, 10, 50);
  for (int i = 0; i < 100; ++i) e.feed("line " + std::to_string(i) + "\r\n");
  // 100 lines and the empty cursor line: the last two numbered lines are on screen.
  EXPECT_EQ(screen_text(e.screen()), "line 98\nline 99\n");
  EXPECT_EQ(e.scrollback_len(), 50u);
  e.set_scroll_offset(2);
  EXPECT_EQ(screen_text(e.screen()), "line 96\nline 97\nline 98\n");
  EXPECT_EQ(e.screen().scroll_offset, 2u);
  e.set_scroll_offset(1000);
  EXPECT_EQ(e.scroll_offset(), 50u);
  EXPECT_EQ(row_text(e.screen(), 0), "line 48");
  e.set_scroll_offset(-3);
  EXPECT_EQ(e.scroll_offset(), 0u);
  // While scrolled back, new output does not move the lines being read.
  e.set_scroll_offset(3);
  std::string before = screen_text(e.screen());
  e.feed("more\r\n");
  EXPECT_EQ(screen_text(e.screen()), before);
  EXPECT_EQ(e.scroll_offset(), 4u);
}

TEST(Emulator, ScrollbackRingWrapsAndTakesWiderLines) {
  // Five lines of history: older lines give way in order; lines of a screen
  // made wider since keep their full width and their combining marks.
  Emulator e(2, 10, 5);
  for (int i = 0; i < 8; ++i) e.feed("n" + std::to_string(i) + "\r\n");
  ASSERT_EQ(e.scrollback_len(), 5u);
  e.set_scroll_offset(5);
  EXPECT_EQ(screen_text(e.screen()), "n2\nn3\n");
  e.set_scroll_offset(0);
  e.resize(2, 40);
  const std::string wide = std::string(30, 'x') + "e\xcc\x81";
  e.feed(wide + "\r\nm0\r\nm1\r\nm2\r\n");
  ASSERT_EQ(e.scrollback_len(), 5u);
  e.set_scroll_offset(5);
  EXPECT_EQ(screen_text(e.screen()), "n6\nn7\n");
  e.set_scroll_offset(3);
  EXPECT_EQ(screen_text(e.screen()), wide + "\nm0\n");
  e.set_scroll_offset(1);
  EXPECT_EQ(screen_text(e.screen()), "m1\nm2\n");
}

TEST(Emulator, ScrollbackKeepsColoursAndStaysWhenTheScreenGrows) {
  Emulator e(2, 10);
  e.feed("\x1b[31mred\x1b[0m \xe4\xb8\xad\r\nb\r\nc");
  ASSERT_EQ(e.scrollback_len(), 1u);
  e.set_scroll_offset(1);
  const Screen& s = e.screen();
  EXPECT_EQ(row_text(s, 0), "red \xe4\xb8\xad");
  EXPECT_EQ(s.at(0, 0).fg, Color::indexed(1));
  EXPECT_TRUE(s.at(0, 4).wide);
  e.set_scroll_offset(0);
  // A taller screen gains rows at the bottom; history stays history.
  e.resize(4, 10);
  EXPECT_EQ(e.scrollback_len(), 1u);
  EXPECT_EQ(screen_text(e.screen()), "b\nc\n");
  e.set_scroll_offset(1);
  EXPECT_EQ(screen_text(e.screen()), "red \xe4\xb8\xad\nb\nc\n");
}

// Inputs (found by random testing) on which other engines write outside
// their memory or loop for ages: a wide character on one column, a cursor
// left above the screen, margins beyond it, huge repeats, C1 controls.
TEST(Emulator, HostileInputsLeaveAConsistentScreen) {
  struct Step {
    int rows, cols;  // resize first (0: none)
    const char* bytes;
  };
  const std::vector<std::vector<Step>> cases = {
      {{0, 0, "\xe4\x81\x9c"}, {25, 1, "\xe4\x81\x9c"}},                   // wide character, one column
      {{17, 20, "!1m\x95J]K\x81P\\6\xcc" "0\xf0" "5]\xad:P4P\n"},            // cursor left above the screen
       {0, 0, "\xf0?919[7a8?7?23\x81\xfb\xe0[rl\x1b"},
       {0, 0, "8"},
       {3, 50, "\x1b[J"}},
      {{0, 0, "\x1b[9r"}, {1, 56, "\n"}},                                      // margins beyond the screen
      {{0, 0, "\x1b[?69h\x1b[5;9s"}, {3, 4, "\nab\x1b[3@"}},                  // left/right margins too
      {{0, 0, "5\x9bK8\xeb\x81\xad\x1b[36b"}},                               // repeating a wide character
      {{0, 0, "x\x1b[2147483647b"}},                                           // repeating for ages
      {{0, 0, "\xc2\x9b\x1bH"}},                                                // C1 control written in UTF-8
      {{0, 0, "\xc2\x9d" "0;t\xc2\x9c\xc2\x90q\xc2"}, {0, 0, "\x9c\xc2"}, {0, 0, "\xa9"}},
      {{29, 44, "\x1b" "3\xe4\x0b" "9\r\x94\n1\t"},                           // growing after history
       {0, 0, "\t12KK4\xe4;\xed\xfd" "41l\x1b" "b?bu8Er\bP;7\x1b" "52l"},
       {0, 0, "\x91" "421:\x9b\n\n"},
       {3, 32, ""},
       {24, 39, "\x1b[J"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Emulator e(10, 23);
    for (const Step& step : cases[i]) {
      if (step.rows) e.resize(std::uint16_t(step.rows), std::uint16_t(step.cols));
      e.feed(step.bytes);
    }
    const Screen& s = e.screen();
    EXPECT_LT(s.cursor.row, s.rows) << i;
    EXPECT_LT(s.cursor.col, s.cols) << i;
  }
  // REP repeats the last character as many times as asked (within the
  // screen), a wide one too.
  Emulator e(3, 10);
  e.feed("ab\x1b[3b|\x1b[b");
  EXPECT_EQ(row_text(e.screen(), 0), "abbbb||");
  e.feed("\r\n\xe4\xb8\xad\x1b[2bz");
  EXPECT_EQ(row_text(e.screen(), 1), "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad" "z");
  e.feed("\x1b[H\x1b[2J\x1b[60000b");
  EXPECT_EQ(e.screen().cursor, (Cursor{2, 9}));
}

TEST(Emulator, AlternateScreenHasNoScrollback) {
  Emulator e(3, 10);
  for (int i = 0; i < 10; ++i) e.feed("x\r\n");
  EXPECT_GT(e.scrollback_len(), 0u);
  e.set_scroll_offset(2);
  e.feed("\x1b[?1049h\x1b[Hfull");
  EXPECT_TRUE(e.modes().alt_screen);
  EXPECT_EQ(e.scrollback_len(), 0u);
  EXPECT_EQ(e.scroll_offset(), 0u);
  EXPECT_EQ(screen_text(e.screen()), "full\n");
  e.feed("\x1b[?1049l");
  EXPECT_FALSE(e.modes().alt_screen);
  EXPECT_EQ(row_text(e.screen(), 0), "x");
}

TEST(Emulator, ResizeTakesBothScreens) {
  Emulator e(24, 80);
  e.feed("\x1b[?1049h");
  e.resize(10, 30);
  EXPECT_EQ(e.screen().rows, 10);
  EXPECT_EQ(e.screen().cols, 30);
  e.feed("\x1b[?1049l");
  EXPECT_EQ(e.rows(), 10);
  EXPECT_EQ(e.screen().cells.size(), 300u);
}

TEST(Emulator, CursorVisibilityAndReplies) {
  Emulator e(5, 10);
  e.feed("ab\x1b[?25l");
  EXPECT_FALSE(e.screen().modes.cursor_visible);
  e.feed("\x1b[6n");
  EXPECT_EQ(e.take_replies(), "\x1b[1;3R");
  EXPECT_EQ(e.take_replies(), "");
}

TEST(Emulator, TextBetweenFollowsTheView) {
  Emulator e(3, 10);
  e.feed("hello   \r\nworld\r\n\xe4\xb8\xad" "x");
  EXPECT_EQ(e.text_between(0, 1, 1, 3), "ello\nwor");
  EXPECT_EQ(e.text_between(0, 0, 2, 10), "hello\nworld\n\xe4\xb8\xad" "x");
  EXPECT_EQ(e.text_between(1, 2, 1, 2), "");
}

// The snapshot rebuilds only the rows the engine reports as changed; after any
// sequence of edits it must equal one built from scratch.
TEST(Emulator, PartialRebuildsMatchAFullOne) {
  const char* pieces[] = {"abc", "\r\n", "\x1b[2;5H", "\x1b[K", "\x1b[31mred\x1b[0m", "\x1b[1L", "\x1b[2M",
                          "\x1b[3@", "\x1b[2P", "\x1b[?1049h", "\x1b[?1049l", "\xe4\xb8\xad", "\x1b[S", "\x1b[T",
                          "\x1b[2J", "\x1b[3;4r\x1b[4H\n\n", "\x1b[r", "tail"};
  std::mt19937 rng(11);
  for (int round = 0; round < 50; ++round) {
    Emulator live(6, 12), once(6, 12);
    for (int k = 0; k < 40; ++k) {
      std::string p = pieces[rng() % std::size(pieces)];
      live.feed(p);
      once.feed(p);
      if (rng() % 3 == 0) live.screen();
      if (k == 20) {
        live.set_scroll_offset(1);
        live.screen();
        live.set_scroll_offset(0);
      }
    }
    EXPECT_EQ(live.screen().cells, once.screen().cells) << round;
    EXPECT_EQ(live.screen().cursor, once.screen().cursor);
  }
}

// Relayed output comes from another computer: any bytes, cut anywhere, mixed
// with resizes and scrolling, must leave a consistent screen (run under the
// sanitizers in CI), and its snapshot must still replay.
TEST(Emulator, SurvivesArbitraryInput) {
  std::mt19937 rng(5);
  const std::string alphabet = std::string("\x1b[]?;:0123456789hlmHJKPr\x07\x18\x1a\r\n\b\t ab\xe4\xb8\xad\xcc\x81\x9b\xff") +
                               std::string(1, '\0');
  for (int round = 0; round < 300; ++round) {
    Emulator e(std::uint16_t(1 + rng() % 30), std::uint16_t(1 + rng() % 60), 20);
    for (int k = 0; k < 30; ++k) {
      std::string piece;
      std::size_t n = rng() % 64;
      for (std::size_t i = 0; i < n; ++i)
        piece += rng() % 4 == 0 ? char(rng() % 256) : alphabet[rng() % alphabet.size()];
      e.feed(piece);
      switch (rng() % 6) {
        case 0: e.resize(std::uint16_t(1 + rng() % 30), std::uint16_t(1 + rng() % 60)); break;
        case 1: e.set_scroll_offset(std::int64_t(rng() % 40) - 5); break;
        case 2: (void)e.text_between(int(rng() % 40) - 5, int(rng() % 70) - 5, int(rng() % 40), int(rng() % 70)); break;
        default: break;
      }
      const Screen& s = e.screen();
      ASSERT_EQ(s.cells.size(), std::size_t(s.rows) * s.cols);
      ASSERT_LT(s.cursor.row, s.rows);
      ASSERT_LT(s.cursor.col, s.cols);
      for (const Cell& c : s.cells) ASSERT_LE(c.len, Cell::kMaxText);
    }
    e.take_replies();
    Emulator copy(e.rows(), e.cols());
    copy.feed(e.screen_bytes());
    e.set_scroll_offset(0);
    EXPECT_EQ(copy.screen().cursor, e.screen().cursor) << round;
  }
}

TEST(Emulator, SnapshotIsCachedUntilSomethingChanges) {
  Emulator e(3, 10);
  auto g = e.screen().generation;
  EXPECT_EQ(e.screen().generation, g);
  e.feed("x");
  EXPECT_NE(e.screen().generation, g);
  g = e.screen().generation;
  e.feed("");
  e.resize(3, 10);
  EXPECT_EQ(e.screen().generation, g);
}

}  // namespace
}  // namespace term
