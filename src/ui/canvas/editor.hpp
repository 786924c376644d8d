#pragma once
// The text model of the in-place note and file editor: caret and selection as
// byte offsets into the card's text (always on UTF-8 character boundaries),
// editing, caret movement by character, word-free line and column, and undo
// within the field. The canvas view draws it and feeds it keys.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui::canvas {

class TextEdit {
 public:
  std::size_t caret = 0;
  std::size_t anchor = 0;  // the other end of the selection (== caret: none)

  bool has_selection() const { return caret != anchor; }
  std::pair<std::size_t, std::size_t> selection() const {
    return caret < anchor ? std::pair{caret, anchor} : std::pair{anchor, caret};
  }
  std::string selected(std::string_view text) const;

  // Keeps caret and anchor inside the text and on character starts (the
  // text may have changed under the editor, e.g. through a peer).
  void clamp(std::string_view text);

  // Replaces the selection with `s` (typing, paste, Tab, Enter).
  void insert(std::string& text, std::string_view s);
  // Deletes the selection, or the character before (backspace) or after.
  void erase_back(std::string& text);
  void erase_forward(std::string& text);

  enum class Move { Left, Right, Up, Down, LineStart, LineEnd, TextStart, TextEnd };
  void move(std::string_view text, Move m, bool extend);
  void select_all(std::string_view text);
  // Puts the caret at the start of line `n` (0-based; past the end: the end).
  void goto_line(std::string_view text, std::size_t n);
  // Line (0-based) and byte column of an offset.
  static std::pair<std::size_t, std::size_t> line_col(std::string_view text, std::size_t at);
  // The offset of byte column `col` on line `line` (clamped to the line).
  static std::size_t offset_of(std::string_view text, std::size_t line, std::size_t col);

  // Undo within the field: every edit keeps the text and caret before it;
  // consecutive typed characters are one step.
  bool undo(std::string& text);
  bool redo(std::string& text);

 private:
  struct Snap {
    std::string text;
    std::size_t caret;
  };
  void remember(const std::string& text, bool typing);
  std::vector<Snap> undo_;
  std::vector<Snap> redo_;
  bool last_was_typing_ = false;
};

}  // namespace ui::canvas
