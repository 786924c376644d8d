#include "term/replay.hpp"

#include <gtest/gtest.h>

#include <string>

#include "screen_text.hpp"
#include "term/emulator.hpp"

namespace term {
namespace {

// Replays `source`'s snapshot into a fresh emulator of the same size and
// compares every cell, the cursor and the modes; prints each differing cell.
void expect_replays(Emulator& source) {
  Emulator copy(source.rows(), source.cols());
  copy.feed(source.screen_bytes());
  source.set_scroll_offset(0);
  const Screen& a = source.screen();
  const Screen& b = copy.screen();
  ASSERT_EQ(a.rows, b.rows);
  ASSERT_EQ(a.cols, b.cols);
  int differing = 0;
  for (int r = 0; r < a.rows; ++r)
    for (int c = 0; c < a.cols; ++c)
      if (!(a.at(r, c) == b.at(r, c)) && ++differing <= 10)
        ADD_FAILURE() << "cell " << r << "," << c << ": '" << a.at(r, c).str() << "' attrs "
                      << int(a.at(r, c).attrs) << " vs '" << b.at(r, c).str() << "' attrs "
                      << int(b.at(r, c).attrs);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(a.cursor, b.cursor);
  EXPECT_EQ(a.modes, b.modes);
}

// The pen in force goes along: text written after the snapshot on both
// sides looks the same at (row, col).
void expect_pen_goes_along(Emulator& source, int row, int col) {
  Emulator copy(source.rows(), source.cols());
  copy.feed(source.screen_bytes());
  copy.feed("Q");
  source.feed("Q");
  EXPECT_EQ(copy.screen().at(row, col), source.screen().at(row, col));
}

TEST(Replay, RedrawsCellsAttributesCursorAndModes) {
  Emulator e(6, 24);
  e.feed("$ ls\r\n\x1b[1;34mdir\x1b[0m  \x1b[32mscript.sh\x1b[0m\r\n");
  e.feed("\x1b[2mfaint\x1b[22m \x1b[3;4;9mmix\x1b[0m \x1b[7minv\x1b[27m\r\n");
  e.feed("\x1b[38;5;208m\xe4\xb8\xad\xe6\x96\x87\x1b[48;2;10;20;30m bg \x1b[0m e\xcc\x81\r\n");
  e.feed("\x1b[44m\x1b[K\x1b[0m\r\n");  // a line filled with colour by erasing
  e.feed("\x1b[6;24Hz\x1b[3;10H\x1b[?1h\x1b[?2004h\x1b[?25l\x1b[1;31m");
  expect_replays(e);
  expect_pen_goes_along(e, 2, 9);
  EXPECT_EQ(e.screen().at(2, 9).attrs, kBold);
}

// Every attribute with two colours given in RGB takes 17 parameters, more
// than an emulator needs to take in one sequence: the replay stays within 16.
TEST(Replay, EveryAttributeWithTwoRgbColours) {
  Emulator e(3, 10);
  e.feed("\x1b[1;2;3;4;7;9m\x1b[38;2;1;2;3m\x1b[48;2;4;5;6mall\x1b[0mplain\x1b[1;2;3;4;7;9;38;2;7;8;9m\x1b[48;2;10;11;12m");
  ASSERT_EQ(e.screen().at(0, 0).bg, Color::rgb(4, 5, 6));
  expect_replays(e);
  expect_pen_goes_along(e, 0, 8);
  EXPECT_EQ(e.screen().at(0, 8).bg, Color::rgb(10, 11, 12));
}

TEST(Replay, AlternateScreenAndScrolledViews) {
  Emulator e(4, 12);
  for (int i = 0; i < 20; ++i) e.feed("history " + std::to_string(i) + "\r\n");
  e.set_scroll_offset(5);  // the snapshot is of the live screen, not the view
  expect_replays(e);
  e.feed("\x1b[?1049h\x1b[H\x1b[7m top \x1b[0m\x1b[4;1Hbottom");
  expect_replays(e);
}

TEST(Replay, ModeBytesAlone) {
  EXPECT_EQ(mode_bytes(Modes{true, true, false, false}), "\x1b[?1h\x1b[?2004h\x1b[?25l");
  Emulator e(2, 5);
  e.feed(mode_bytes(Modes{true, true, false, false}));
  EXPECT_EQ(e.modes(), (Modes{true, true, false, false}));
  EXPECT_EQ(e.mode_bytes(), "\x1b[?1h\x1b[?2004h\x1b[?25l");
}

TEST(Replay, SgrBytes) {
  EXPECT_EQ(sgr_bytes(Pen{}), "\x1b[0m");
  EXPECT_EQ(sgr_bytes(Pen{kBold | kInverse, Color::indexed(9), Color::rgb(1, 2, 3)}),
            "\x1b[0;1;7;38;5;9;48;2;1;2;3m");
}

}  // namespace
}  // namespace term
