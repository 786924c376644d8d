#include "ui/canvas/text_rows.hpp"

#include "ui/fonts.hpp"

namespace ui::canvas {

namespace {
bool blank(char c) { return c == ' ' || c == '\t'; }
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::vector<TextRow> text_rows(const ImFont& f, float size, std::string_view text, float wrap_width) {
  std::vector<TextRow> rows;
  const float scale = f.FontSize > 0 ? size / f.FontSize : 1.0f;
  std::size_t ls = 0;
  for (;;) {
    std::size_t le = text.find('\n', ls);
    const bool last = le == std::string_view::npos;
    if (last) le = text.size();
    std::size_t s0 = ls;
    do {
      std::size_t e0 = le;
      if (wrap_width > 0 && le > s0) {
        const char* brk = f.CalcWordWrapPositionA(scale, text.data() + s0, text.data() + le, wrap_width);
        e0 = static_cast<std::size_t>(brk - text.data());
        if (e0 <= s0) {  // a single character wider than the row
          e0 = s0 + 1;
          while (e0 < le && continuation(text[e0])) ++e0;
        }
        // The blanks at a wrap point end this row, as ImGui skips them.
        while (e0 < le && blank(text[e0])) ++e0;
      }
      rows.push_back({s0, e0, ls, e0 >= le});
      s0 = e0;
    } while (s0 < le);
    if (last) break;
    ls = le + 1;
  }
  return rows;
}

void paint_text_rows(ImDrawList* dl, const ImFont& f, float size, ImVec2 at, ImU32 color, std::string_view text,
                     const std::vector<TextRow>& rows, float line_height, const ImVec4& clip) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const float y = at.y + float(i) * line_height;
    if (y + line_height < clip.y) continue;
    if (y > clip.w) break;
    const TextRow& r = rows[i];
    if (r.end <= r.start) continue;
    theme::add_text(dl, &f, size, {at.x, y}, color, text.substr(r.start, r.end - r.start), 0.0f, &clip);
  }
}

}  // namespace ui::canvas
