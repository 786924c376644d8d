#pragma once
// The rows of a note's text, laid out once for both the painted card and the
// in-place editor, so that opening the editor moves no character.
#include <cstddef>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace ui::theme::wide {
class Map;
}

namespace ui::canvas {

// One visual row: the bytes [start, end) of the text. A wrapped row keeps the
// blanks at its wrap point (drawn invisibly at its end), so the next row
// begins with the next word; `line_start` is where its source line begins and
// `last_of_line` marks the row that ends that line.
struct TextRow {
  std::size_t start = 0, end = 0, line_start = 0;
  bool last_of_line = true;
};

// Splits `text` at its line feeds and, when `wrap_width` > 0, wraps each line
// at word boundaries to that width in `f` at `size` (as ImGui's own wrapping
// does). Always at least one row.
std::vector<TextRow> text_rows(const ImFont& f, float size, std::string_view text, float wrap_width);
// The same with the characters above U+FFFF measured as `wide` draws them
// (the form above uses the atlas in use).
std::vector<TextRow> text_rows(const ImFont& f, float size, std::string_view text, float wrap_width,
                               const theme::wide::Map& wide);

// The distance between rows of a note at font size `size`: the font's own
// line height, the same in the painted card and the editor.
inline float note_line_height(float size) { return size; }

// Draws the rows of `text` from `at`, one row every `line_height`, clipped to
// `clip`; rows wholly outside the clip are skipped.
void paint_text_rows(ImDrawList* dl, const ImFont& f, float size, ImVec2 at, ImU32 color, std::string_view text,
                     const std::vector<TextRow>& rows, float line_height, const ImVec4& clip);

}  // namespace ui::canvas
