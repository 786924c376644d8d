/*
 * Drives the text editor on plain strings. The text belongs to the caller and is passed to each
 * call, while the editor keeps the caret, the anchor and the undo steps.
 */
#include <gtest/gtest.h>

#include "ui/canvas/editor.hpp"

using ui::canvas::TextEdit;
using Move = TextEdit::Move;

namespace {

TEST(TextEdit, TypingEditingAndUndoWithinTheField) {
  std::string text;
  TextEdit e;
  for (const char* s : {"h", "é", "l", "o"}) e.insert(text, s);
  EXPECT_EQ(text, "hélo");
  e.move(text, Move::Left, false);
  e.erase_back(text);  // removes "l"
  EXPECT_EQ(text, "héo");
  e.erase_back(text);  // removes the two-byte "é" whole
  EXPECT_EQ(text, "ho");
  // The tab and the two erasures before it are separate undo steps, hence three undos to get back
  // to "hélo".
  e.insert(text, "\t");
  EXPECT_EQ(text, "h\to");
  ASSERT_TRUE(e.undo(text));
  EXPECT_EQ(text, "ho");
  ASSERT_TRUE(e.undo(text));
  ASSERT_TRUE(e.undo(text));
  EXPECT_EQ(text, "hélo");
  ASSERT_TRUE(e.undo(text));  // the typed run is one step
  EXPECT_EQ(text, "");
  EXPECT_FALSE(e.undo(text));
  ASSERT_TRUE(e.redo(text));
  EXPECT_EQ(text, "hélo");
}

TEST(TextEdit, SelectionLinesAndGotoLine) {
  std::string text = "one\ntwo\nthree\nfour";
  TextEdit e;
  e.goto_line(text, 0);
  EXPECT_EQ(e.caret, 0u);
  e.goto_line(text, 3);
  // Lines count from 0 and the caret is a byte offset: 4 + 4 + 6 = 14. A line past the end goes to
  // the end of the text.
  EXPECT_EQ(e.caret, 14u);
  e.goto_line(text, 9);
  EXPECT_EQ(e.caret, text.size());
  e.goto_line(text, 2);
  e.move(text, Move::Right, false);
  e.move(text, Move::Right, false);
  e.move(text, Move::Up, true);  // line 1, column 2
  // The anchor stays at 10 while the caret moves up to 6, so the selection runs backwards across
  // the line break.
  EXPECT_EQ(e.selected(text), "o\nth");
  e.insert(text, "X");
  EXPECT_EQ(text, "one\ntwXree\nfour");
  e.select_all(text);
  e.erase_forward(text);
  EXPECT_EQ(text, "");
  // A text shortened under the editor keeps the caret inside it.
  e.caret = e.anchor = 50;
  e.clamp(text);
  EXPECT_EQ(e.caret, 0u);
}

}  // namespace
