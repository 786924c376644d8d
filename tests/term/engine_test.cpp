// The engine's editing behaviour, one table of (input, expected screen,
// expected cursor) on a 5x10 screen, each case also fed one byte at a time.
#include <gtest/gtest.h>

#include <string>

#include "screen_text.hpp"
#include "term/emulator.hpp"

namespace term {
namespace {

using testing::row_text;
using testing::screen_text;

// Feeds escape sequences to emulators and compares what they leave behind with literal
// expectations. The table covers what shows in text and cursor position. The tests after it cover
// what text can't show: replies and titles, cursor visibility, colours and attributes, and the
// history across clearing and resizing. No emulator is shared between tests, but within one test
// each feed builds on the state the earlier feeds left, so their order matters.
struct Case {
  const char* name;
  std::string input;
  std::string screen;  // rows joined with '\n', trailing blank rows dropped
  // Zero-based row and column, while positions inside the sequences count from one: "\x1b[1;6H"
  // puts the cursor at {0, 5}.
  Cursor cursor;
};

// Some literals are split, as in "\x1b" "7", because a hex escape takes in every hex digit after
// it and "\x1b7" would be read as one escape. Blank rows above text still count in the expected
// screen, so "\n  X\n" means row 1. To trace one case, inserting a line at row 1 turns a, b, c, d
// into a, blank, b, c, d; deleting row 3 then removes c and pulls d up, with the cursor back in
// column 0.
const Case kCases[] = {
    {"deferred wrap: the cursor stays on the last column", "0123456789", "0123456789\n", {0, 9}},
    {"deferred wrap: the next character wraps", "0123456789a", "0123456789\na\n", {1, 1}},
    {"deferred wrap: CR cancels it", "0123456789\rX", "X123456789\n", {0, 1}},
    {"no autowrap: the last column is overwritten", "\x1b[?7l0123456789abc", "012345678c\n", {0, 9}},
    {"wide character does not fit: wraps whole", "012345678\xe4\xb8\xad", "012345678\n\xe4\xb8\xad\n", {1, 2}},
    {"overwriting half a wide character blanks the other half", "\xe4\xb8\xad\xe4\xb8\xad\x1b[1;2Hx",
     " x\xe4\xb8\xad\n", {0, 2}},
    {"emoji take two cells", "\xf0\x9f\x99\x82\xf0\x9f\x8c\x80\xf0\x9f\x97\xbfx",
     "\xf0\x9f\x99\x82\xf0\x9f\x8c\x80\xf0\x9f\x97\xbfx\n", {0, 7}},
    {"an emoji that does not fit wraps whole", "012345678\xf0\x9f\x98\x80", "012345678\n\xf0\x9f\x98\x80\n",
     {1, 2}},
    {"a variation selector joins the character before, which keeps its width", "\xe2\x9d\xa4\xef\xb8\x8fx",
     "\xe2\x9d\xa4\xef\xb8\x8fx\n", {0, 2}},
    {"combining mark joins the cell before", "e\xcc\x81x", "e\xcc\x81x\n", {0, 2}},
    {"invalid UTF-8 becomes U+FFFD (an overlong form: one)", "a\xff\xc3(b\xe0\x80\x80",
     "a\xef\xbf\xbd\xef\xbf\xbd(b\xef\xbf\xbd\n", {0, 6}},
    {"a tab in the last column clears a pending wrap", "0123456789\tX\x1b[IY", "012345678Y\n", {0, 9}},
    {"a combining mark joins the last column's character; the wrap stays pending", "012345678e\xcc\x81X",
     "012345678e\xcc\x81\nX\n", {1, 1}},
    {"erasing half a wide character blanks both halves", "\xe4\xb8\xad\xe4\xb8\xad\x1b[1;1H\x1b[1K",
     "  \xe4\xb8\xad\n", {0, 0}},
    {"overwriting the second half of a wide character blanks the first", "\xe4\xb8\xad\xe4\xb8\xad\bx",
     "\xe4\xb8\xad x\n", {0, 4}},
    {"each screen keeps its own saved cursor", "\x1b[2;3H\x1b[?1049h\x1b[4;4H\x1b" "7\x1b[?1049lX", "\n  X\n",
     {1, 3}},
    {"tabs every eight columns, CHT and CBT", "a\tb\x1b[Zc\x1b[2Id", "a       cd\n", {0, 9}},
    {"tab stops set and cleared", "\x1b[3g\x1b[1;4H\x1bH\r\tx\tz", "   x     z\n", {0, 9}},
    {"scroll region: linefeed at its bottom scrolls it only",
     "1\r\n2\r\n3\r\n4\r\n5\x1b[2;4r\x1b[4;1H\nX", "1\n3\n4\nX\n5\n", {3, 1}},
    {"reverse index at the top margin scrolls down", "1\r\n2\r\n3\x1b[2;3r\x1b[2;1H\x1bMX", "1\nX\n2\n", {1, 1}},
    {"insert and delete lines within the region", "a\r\nb\r\nc\r\nd\x1b[2;1H\x1b[L\x1b[4;3H\x1b[M", "a\n\nb\nd\n", {3, 0}},
    {"insert and delete lines outside the region do nothing", "a\r\nb\x1b[3;4r\x1b[1;2H\x1b[L\x1b[M", "a\nb\n", {0, 1}},
    {"insert and delete characters act outside the region too", "abc\x1b[3;4r\x1b[1;1H\x1b[P\x1b[2@", "  bc\n", {0, 0}},
    {"insert and delete characters", "abcdef\x1b[1;2H\x1b[2@XY\x1b[1;6H\x1b[2P", "aXYbcf\n", {0, 5}},
    {"insert mode shifts the line", "abc\x1b[1;1H\x1b[4hX\x1b[4lY", "XYbc\n", {0, 2}},
    {"erase characters, line parts and display parts",
     "abcdefghij\r\nklmnopqrst\r\nuvwxyz\x1b[1;3H\x1b[2X\x1b[2;5H\x1b[1K\x1b[3;3H\x1b[J",
     "ab  efghij\n     pqrst\nuv\n", {2, 2}},
    {"erase uses the current background", "\x1b[41m\x1b[2J\x1b[0mx", "x\n", {0, 1}},
    {"origin mode: positions are relative to the region", "\x1b[2;4r\x1b[?6h\x1b[1;1HA\x1b[9;1HB",
     "\nA\n\nB\n", {3, 1}},
    {"cursor moves stop at the margins", "\x1b[2;4r\x1b[3;1H\x1b[9AX\x1b[9BY\x1b[9CZ", "\nX\n\n Y       Z\n", {3, 9}},
    {"DEC line drawing in G0 and through SO", "\x1b(0lqk\x1b(B q\x1b)0\x0emj\x0fx",
     "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 q\xe2\x94\x94\xe2\x94\x98x\n", {0, 8}},
    {"save and restore cursor with its pen", "\x1b[2;3H\x1b[1m\x1b" "7\x1b[0m\x1b[5;5H\x1b" "8X", "\n  X\n", {1, 3}},
    {"REP repeats the last character", "ab\x1b[3b", "abbbb\n", {0, 5}},
    {"DECALN fills the screen", "\x1b#8", "EEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE\n", {0, 0}},
    {"CSI with more parameters than kept", "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1mX",
     "X\n", {0, 1}},
    {"huge parameters are capped", "\x1b[99999999999;99999999999HX", "\n\n\n\n         X\n", {4, 9}},
    {"a long title is read and dropped", "\x1b]0;" + std::string(100000, 't') + "\x07ok", "ok\n", {0, 2}},
    {"DCS and APC strings are skipped", "a\x1bPq#0;1;2\x1b\\b\x1b_x\x1b\\c", "abc\n", {0, 3}},
    {"CAN cancels a sequence", "\x1b[3\x18" "1X", "1X\n", {0, 2}},
    {"alternate screen keeps the primary and the saved cursor",
     "main\x1b[?1049h\x1b[2Jalt\x1b[?1049l", "main\n", {0, 4}},
    {"soft reset keeps the screen", "ab\x1b[?7l\x1b[!pcdefghijkl", "abcdefghij\nkl\n", {1, 2}},
    {"full reset clears the screen", "ab\x1b" "c", "", {0, 0}},
};

TEST(Engine, EditingTable) {
  for (const Case& c : kCases) {
    // A failed EXPECT doesn't stop the loop, so the trace is what tells which case a failure
    // belongs to.
    SCOPED_TRACE(c.name);
    for (bool bytewise : {false, true}) {
      // Built anew for each pass: modes, margins, tab stops and saved cursors set by one input
      // would otherwise change the next result.
      Emulator e(5, 10);
      if (bytewise) {
        // Cuts every escape sequence and multi-byte character apart, so the emulator must carry
        // unfinished input from one feed to the next.
        for (char ch : c.input) e.feed(std::string_view(&ch, 1));
      } else {
        e.feed(c.input);
      }
      EXPECT_EQ(screen_text(e.screen()), c.screen) << (bytewise ? "byte by byte" : "whole");
      // Checked apart from the text, which drops trailing blanks and so can't show where the
      // cursor stopped.
      EXPECT_EQ(e.screen().cursor, c.cursor) << (bytewise ? "byte by byte" : "whole");
    }
  }
}

TEST(Engine, AnswersQueries) {
  Emulator e(5, 10);
  // The last two position queries run in origin mode with the region starting at row 2. The cursor
  // is then on screen row 3, but the replies count from the region's top and say row 2.
  e.feed("\x1b[c\x1b[>c\x1b[5n\x1b[3;4H\x1b[6n\x1b[2;5r\x1b[?6h\x1b[2;2H\x1b[6n\x1b[?6n");
  // One call returns the replies to all the queries, joined in the order they were asked.
  EXPECT_EQ(e.take_replies(), "\x1b[?62;22c\x1b[>1;10;0c\x1b[0n\x1b[3;4R\x1b[2;2R\x1b[?2;2R");
  e.feed("\x1b]2;my title\x1b\\");
  EXPECT_EQ(e.title(), "my title");
  // Titles are accepted with either ending: BEL here, ESC backslash above.
  e.feed("\x1b]0;other\x07");
  EXPECT_EQ(e.title(), "other");
}

TEST(Engine, CursorVisibilityIsNoPartOfTheSavedCursor) {
  Emulator e(5, 10);
  // Hides the cursor on the alternate screen; going back restores the saved cursor, yet the cursor
  // must stay hidden.
  e.feed("\x1b[?1049h\x1b[?25l\x1b[?1049l");
  EXPECT_FALSE(e.modes().cursor_visible);
  // The opposite direction: saved while hidden, then shown. Were visibility part of the saved
  // state, the restore would hide it again.
  e.feed("\x1b" "7\x1b[?25h\x1b" "8");
  EXPECT_TRUE(e.modes().cursor_visible);
}

TEST(Engine, ColoursAndAttributes) {
  Emulator e(2, 20);
  // Five codes undo six attributes, since 22 ends both bold and dim. The colon form of 38:2 has an
  // empty field before the red value, which must not be taken as a colour component.
  e.feed("\x1b[1;2;3;4;7;9m" "a\x1b[22;23;24;27;29m" "b\x1b[4:0;38:2::10:20:30;48:5:200m" "c"
         "\x1b[0;95;104m" "d\x1b[38;2;300;1;2m" "e\x1b[39;49m" "f");
  const Screen& s = e.screen();
  EXPECT_EQ(s.at(0, 0).attrs, kBold | kDim | kItalic | kUnderline | kInverse | kStrike);
  EXPECT_EQ(s.at(0, 1).attrs, 0);
  EXPECT_EQ(s.at(0, 2).fg, Color::rgb(10, 20, 30));
  EXPECT_EQ(s.at(0, 2).bg, Color::indexed(200));
  // The bright codes map to palette entries 8 to 15: 95 - 90 + 8 = 13, and for the background 104
  // - 100 + 8 = 12.
  EXPECT_EQ(s.at(0, 3).fg, Color::indexed(13));
  EXPECT_EQ(s.at(0, 3).bg, Color::indexed(12));
  // The red value 300 is capped at 255, not wrapped to 44.
  EXPECT_EQ(s.at(0, 4).fg, Color::rgb(255, 1, 2));
  EXPECT_TRUE(s.at(0, 5).fg.is_default() && s.at(0, 5).bg.is_default());
}

TEST(Engine, HistoryAndResize) {
  // Clearing the history (ED 3) leaves the screen; a shorter screen keeps the
  // cursor's line by moving the top lines into history.
  Emulator e(4, 10);
  // Six lines and the prompt need seven rows; on four, l0 to l2 scroll off into history.
  for (int i = 0; i < 6; ++i) e.feed("l" + std::to_string(i) + "\r\n");
  e.feed("prompt");
  EXPECT_EQ(e.scrollback_len(), 3u);
  e.feed("\x1b[3J");
  EXPECT_EQ(e.scrollback_len(), 0u);
  EXPECT_EQ(screen_text(e.screen()), "l3\nl4\nl5\nprompt\n");
  // Two rows fewer: l3 and l4 move into the emptied history, and the cursor goes from row 3 to row
  // 1, still on the prompt.
  e.resize(2, 10);
  EXPECT_EQ(screen_text(e.screen()), "l5\nprompt\n");
  EXPECT_EQ(e.cursor(), (Cursor{1, 6}));
  EXPECT_EQ(e.scrollback_len(), 2u);
  // Narrowing cuts lines instead of rewrapping them, so "prompt" becomes "prom" on the same row
  // and the cursor's column 6 is held to the last one, 3.
  e.resize(2, 4);
  EXPECT_EQ(row_text(e.screen(), 1), "prom");
  EXPECT_EQ(e.cursor(), (Cursor{1, 3}));
}

}  // namespace
}  // namespace term
