#include "ui/canvas/text_rows.hpp"

#include <string>

#include "ui/kit/fonts.hpp"
#include "ui/kit/wide_glyphs.hpp"

namespace ui::canvas {

namespace {
bool blank(char c) { return c == ' ' || c == '\t'; }
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
// Rows of `text` as it is drawn (each byte offset into it).
std::vector<TextRow> rows_of(const ImFont& f, float size, std::string_view text, float wrap_width) {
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

}  // namespace

std::vector<TextRow> text_rows(const ImFont& f, float size, std::string_view text, float wrap_width,
                               const theme::wide::Map& wide) {
  // Wrap points are found on the text as the atlas draws it, where a
  // character above U+FFFF is its glyph's three-byte code point and so is
  // measured at its real width; the rows then index `text` itself.
  std::string buffer;
  const std::string_view drawn = theme::wide::rewrite(wide, text, buffer);
  std::vector<TextRow> rows = rows_of(f, size, drawn, wrap_width);
  if (drawn.data() == text.data()) return rows;
  std::vector<std::size_t> back(drawn.size() + 1, text.size());
  const char* p = text.data();
  const char* q = drawn.data();
  while (q < drawn.data() + drawn.size()) {
    const auto at = std::size_t(p - text.data());
    const char* from = q;
    theme::wide::decode(p, text.data() + text.size());
    theme::wide::decode(q, drawn.data() + drawn.size());
    for (const char* k = from; k < q; ++k) back[std::size_t(k - drawn.data())] = at;
  }
  for (TextRow& r : rows) {
    r.start = back[r.start];
    r.end = back[r.end];
    r.line_start = back[r.line_start];
  }
  return rows;
}

std::vector<TextRow> text_rows(const ImFont& f, float size, std::string_view text, float wrap_width) {
  return text_rows(f, size, text, wrap_width, theme::atlas_wide());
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
