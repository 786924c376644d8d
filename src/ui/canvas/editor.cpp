// The in-place editor's text model.
#include "ui/canvas/editor.hpp"

#include <algorithm>

namespace ui::canvas {

namespace {

// True for bytes of the form 10xxxxxx, which in UTF-8 continue a character and never begin one.
// The loops below step over them to stop at a character start.
bool cont(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Expects `at` no greater than the text's size, so callers clamp first. In a text holding one
// two-byte character, offset 2 steps to 1, sees a continuation byte and ends at 0.
std::size_t prev_char(std::string_view t, std::size_t at) {
  if (at == 0) return 0;
  --at;
  while (at > 0 && cont(t[at])) --at;
  return at;
}

std::size_t next_char(std::string_view t, std::size_t at) {
  if (at >= t.size()) return t.size();
  ++at;
  while (at < t.size() && cont(t[at])) ++at;
  return at;
}

// The search starts one byte before `at`, so a newline right at the caret still belongs to the
// line it ends: in "ab\ncd", offset 2 gives 0 and offset 3 gives 3. Offset 0 is handled apart
// because `at - 1` would wrap round and search the whole text.
std::size_t line_start(std::string_view t, std::size_t at) {
  const auto nl = at == 0 ? std::string_view::npos : t.rfind('\n', at - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

std::size_t line_end(std::string_view t, std::size_t at) {
  const auto nl = t.find('\n', at);
  return nl == std::string_view::npos ? t.size() : nl;
}

// Each step holds a full copy of the text, so the cap bounds memory; remember() drops the oldest
// step first.
constexpr std::size_t kMaxUndo = 200;

}  // namespace

std::string TextEdit::selected(std::string_view text) const {
  const auto [a, b] = selection();
  // substr throws when its start is past the end, hence the min; a length that runs over is simply
  // cut.
  return std::string(text.substr(std::min(a, text.size()), b - a));
}

void TextEdit::clamp(std::string_view text) {
  auto fix = [&](std::size_t& at) {
    at = std::min(at, text.size());
    while (at > 0 && at < text.size() && cont(text[at])) --at;
  };
  fix(caret);
  fix(anchor);
}

// Has to run before the text is changed, since it stores the state to return to. In a run of
// typing only the first insert stores a step: typing a, b, c pushes one, and a single undo removes
// all three.
void TextEdit::remember(const std::string& text, bool typing) {
  if (!(typing && last_was_typing_)) {
    undo_.push_back({text, caret});
    if (undo_.size() > kMaxUndo) undo_.erase(undo_.begin());
  }
  // The redo steps lead on from a text that this edit replaces, so they no longer apply.
  redo_.clear();
  last_was_typing_ = typing;
}

void TextEdit::insert(std::string& text, std::string_view s) {
  clamp(text);
  // Four bytes is the longest UTF-8 character, so one typed character of any script passes. A
  // newline or the replacement of a selection gets an undo step of its own.
  const bool typing = s.size() <= 4 && s != "\n" && !has_selection();
  remember(text, typing);
  const auto [a, b] = selection();
  text.replace(a, b - a, s);
  caret = anchor = a + s.size();
}

void TextEdit::erase_back(std::string& text) {
  clamp(text);
  if (!has_selection()) {
    if (caret == 0) return;
    // Selecting the one character lets the code below serve both cases. The caret stays put until
    // remember() has stored it, so undo brings it back behind the character.
    anchor = prev_char(text, caret);
  }
  remember(text, false);
  const auto [a, b] = selection();
  text.erase(a, b - a);
  caret = anchor = a;
}

void TextEdit::erase_forward(std::string& text) {
  clamp(text);
  if (!has_selection()) {
    if (caret >= text.size()) return;
    anchor = next_char(text, caret);
  }
  remember(text, false);
  const auto [a, b] = selection();
  text.erase(a, b - a);
  caret = anchor = a;
}

std::pair<std::size_t, std::size_t> TextEdit::line_col(std::string_view text, std::size_t at) {
  at = std::min(at, text.size());
  const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  return {line, at - line_start(text, at)};
}

std::size_t TextEdit::offset_of(std::string_view text, std::size_t line, std::size_t col) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < line; ++i) {
    const auto nl = text.find('\n', start);
    // With fewer lines than asked for, the answer is the end of the text.
    if (nl == std::string_view::npos) return text.size();
    start = nl + 1;
  }
  std::size_t at = std::min(start + col, line_end(text, start));
  while (at > start && at < text.size() && cont(text[at])) --at;
  return at;
}

void TextEdit::move(std::string_view text, Move m, bool extend) {
  clamp(text);
  // Without extending, Left or Right drops a selection by going to its near edge and moves no
  // further.
  if (!extend && has_selection() && (m == Move::Left || m == Move::Right)) {
    const auto [a, b] = selection();
    caret = anchor = m == Move::Left ? a : b;
    return;
  }
  switch (m) {
    case Move::Left: caret = prev_char(text, caret); break;
    case Move::Right: caret = next_char(text, caret); break;
    case Move::LineStart: caret = line_start(text, caret); break;
    case Move::LineEnd: caret = line_end(text, caret); break;
    case Move::TextStart: caret = 0; break;
    case Move::TextEnd: caret = text.size(); break;
    case Move::Up:
    case Move::Down: {
      const auto [line, col] = line_col(text, caret);
      if (m == Move::Up)
        caret = line == 0 ? 0 : offset_of(text, line - 1, col);
      else if (line_end(text, caret) == text.size())
        caret = text.size();
      else
        caret = offset_of(text, line + 1, col);
      break;
    }
  }
  if (!extend) anchor = caret;
  // Ends the typing run, so characters typed after the move become a separate undo step.
  last_was_typing_ = false;
}

void TextEdit::select_all(std::string_view text) {
  anchor = 0;
  caret = text.size();
}

void TextEdit::goto_line(std::string_view text, std::size_t n) {
  caret = anchor = offset_of(text, n, 0);
  if (n > 0 && caret == text.size() && static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < n)
    caret = anchor = text.size();
}

bool TextEdit::undo(std::string& text) {
  if (undo_.empty()) return false;
  // The current state has to be saved for redo() before the text is overwritten.
  redo_.push_back({text, caret});
  text = std::move(undo_.back().text);
  caret = anchor = undo_.back().caret;
  undo_.pop_back();
  last_was_typing_ = false;
  clamp(text);
  return true;
}

bool TextEdit::redo(std::string& text) {
  if (redo_.empty()) return false;
  // Pushed directly and not through remember(), which would clear the redo steps still to come.
  undo_.push_back({text, caret});
  text = std::move(redo_.back().text);
  caret = anchor = redo_.back().caret;
  redo_.pop_back();
  last_was_typing_ = false;
  clamp(text);
  return true;
}

}  // namespace ui::canvas
