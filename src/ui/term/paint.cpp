/*
 * Draws a terminal's cells into an ImGui draw list and maps a point back to a cell. paint_screen
 * works out the geometry for one zoom, fills the body, clips to it and hands the values on as a
 * Frame; paint_rows then merges neighbouring cells of one look into runs, which draw_run paints.
 * Selection and cursor go on after the text, in that order. Cell positions come from the zoom and
 * not from the font's own advances, so cell_at finds the painted cell when it is given the same
 * zoom. The start button is measured by start_button and painted by paint_start_button, which must
 * pick the same font and size.
 */
#include "ui/term/paint.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "term/grid.hpp"
#include "term/palette.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/theme.hpp"

namespace ui::terminal {
namespace {

ImU32 opaque(appearance::Rgb c) { return theme::col(c); }

// How a run of cells looks; cells join a run only when all of this is equal.
struct Look {
  ImU32 text = 0;
  ImU32 fill = 0;  // 0: no fill
  bool bold = false, italic = false, underline = false;
  friend bool operator==(const Look&, const Look&) = default;
};

// Resolves a cell's colours and attributes to what is drawn. The unchecked dereference relies on
// cell_rgb giving a colour for each kind when asked for a foreground; only a default background
// comes back empty.
Look look_of(const ::term::Cell& c, const Colors& colors) {
  const appearance::Rgb fg = *cell_rgb(c.fg, true, colors);
  const std::optional<appearance::Rgb> bg = cell_rgb(c.bg, false, colors);
  Look l;
  appearance::Rgb text = fg;
  // Inverse text needs a real colour even where the cell has no background, so it takes the
  // body's, and the fill becomes the cell's foreground.
  if (c.attrs & ::term::kInverse) {
    text = bg.value_or(colors.background_rgb);
    l.fill = opaque(fg);
  } else if (bg) {
    l.fill = opaque(*bg);
  }
  // Dim is applied after the swap: it fades whichever colour the text ended up with and leaves the
  // fill at full strength.
  l.text = (c.attrs & ::term::kDim) ? theme::col(text, 0.6f) : opaque(text);
  l.bold = c.attrs & ::term::kBold;
  l.italic = c.attrs & ::term::kItalic;
  l.underline = c.attrs & ::term::kUnderline;
  return l;
}

// Slants the glyphs added since vertex `from` about the text's bottom edge.
void slant(ImDrawList* dl, int from, float bottom) {
  // Screen y grows downwards, so a vertex 10 points above `bottom` moves 2 points right and one on
  // the edge stays put.
  for (int i = from; i < dl->VtxBuffer.Size; ++i) dl->VtxBuffer[i].pos.x += (bottom - dl->VtxBuffer[i].pos.y) * 0.2f;
}

struct Frame {
  ImDrawList* dl;
  ImVec2 g;  // grid origin
  float z, L, f, fb, w, o;  // fb: the bold font's size
  ImFont* regular;
  ImFont* bold;
};

// Paints columns col0 up to but not including col1. The fill goes down before the glyphs so they
// stay visible; a run without ink ends there.
void draw_run(const Frame& fr, float y, int col0, int col1, const Look& look, const std::string& text, bool ink) {
  const float x = fr.g.x + float(col0) * fr.w;
  if (look.fill) fr.dl->AddRectFilled({x, y}, {fr.g.x + float(col1) * fr.w, y + fr.L}, look.fill);
  if (!ink) return;
  // Taken after the fill and before the text, so that slant() moves this run's glyphs and nothing
  // else.
  const int v0 = fr.dl->VtxBuffer.Size;
  theme::note_text(look.bold ? fr.bold : fr.regular, text);  // characters the atlas lacks come next frames
  theme::add_text(fr.dl, look.bold ? fr.bold : fr.regular, look.bold ? fr.fb : fr.f, {x, y + fr.o}, look.text, text);
  if (look.italic) slant(fr.dl, v0, y + fr.o + fr.f);
  if (look.underline) {
    // The line stays half a point inside the row, where the next row's fill cannot cover it. With
    // a 17.55 high row and size 16 the offset is 0.775, so 17.575 is cut to 17.05.
    const float uy = std::min(y + fr.o + fr.f * 1.05f, y + fr.L - 0.5f);
    fr.dl->AddLine({x, uy}, {fr.g.x + float(col1) * fr.w, uy}, look.text, 1.0f);
  }
}

// Draws the visible rows as runs. Each run starts at its own column times the pitch, so a font
// advance that differs from the pitch cannot push later runs out of place. A wide character gets a
// run to itself: "ab", one wide character and "c" become columns 0-2, 2-4 and 4-5.
void paint_rows(const Frame& fr, const ::term::Screen& s, const Colors& colors, float bottom, float clip_top) {
  // Kept between calls so its capacity is reused; it is cleared at the start of each row and after
  // each run.
  thread_local std::string text;
  for (int r = 0; r < s.rows; ++r) {
    const float y = fr.g.y + float(r) * fr.L;
    // Rows go downwards, so the first one below the visible area ends the loop, while one above it
    // is merely skipped.
    if (y > bottom) break;
    if (y + fr.L < clip_top) continue;
    text.clear();
    bool ink = false, prev_wide = false;
    int start = 0, col = 0;
    Look run{};
    // The last cell's colours and attributes, so equal neighbours skip the lookup.
    const ::term::Cell* last = nullptr;
    Look last_look{};
    for (int c = 0; c < s.cols; ++c) {
      const ::term::Cell& cell = s.at(r, c);
      if (cell.wide_cont) continue;
      Look look;
      if (last && last->fg == cell.fg && last->bg == cell.bg && last->attrs == cell.attrs) {
        look = last_look;
      } else {
        look = look_of(cell, colors);
        last = &cell;
        last_look = look;
      }
      const bool breaks = cell.wide || prev_wide || !(look == run);
      // At column 0 there is no earlier run to draw, only one to open.
      if (c > 0 && breaks) {
        draw_run(fr, y, start, col, run, text, ink);
        text.clear();
        ink = false;
      }
      if (c == 0 || breaks) {
        start = c;
        run = look;
      }
      if (cell.blank()) {
        // A blank still adds a space, so that the characters after it in the run keep their
        // columns.
        text += ' ';
      } else {
        const std::string_view t = cell.str();
        text += t;
        if (!ink) ink = t.find_first_not_of(" \t") != std::string_view::npos;
      }
      // The run's end, one past its last column. A wide character in the last column would make it
      // cols + 1, hence the min() below.
      col = c + (cell.wide ? 2 : 1);
      prev_wide = cell.wide;
    }
    if (!text.empty()) draw_run(fr, y, start, std::min<int>(col, s.cols), run, text, ink);
  }
}

// Fills the selection after putting its ends in reading order; the later end is exclusive. From
// (row 1, col 5) to (row 3, col 2) on 80 columns, it covers 5-80 on row 1, all of row 2 and 0-2 on
// row 3.
void paint_selection(const Frame& fr, const ::term::Screen& s, const Selection& sel, ImU32 color) {
  CellPos a = sel.anchor, b = sel.head;
  if (std::pair(b.row, b.col) < std::pair(a.row, a.col)) std::swap(a, b);
  if (s.rows == 0) return;
  // The selection may reach below the screen's last row; the rows that exist are then filled to
  // full width, since none of them is b.row.
  const int end_row = std::min<int>(b.row, s.rows - 1);
  if (end_row < a.row) return;
  auto span = [&](int row, int c0, int c1) {
    if (c1 <= c0) return;
    const float y = fr.g.y + float(row) * fr.L;
    fr.dl->AddRectFilled({fr.g.x + float(c0) * fr.w, y}, {fr.g.x + float(c1) * fr.w, y + fr.L}, color);
  };
  const bool one_row = a.row == b.row;
  span(a.row, a.col, one_row ? b.col : s.cols);
  for (int r = a.row + 1; r <= end_row; ++r) span(r, 0, r == b.row ? b.col : s.cols);
}

}  // namespace

float font_size(float zoom) { return std::clamp(std::round(kFontSize * zoom * 2.0f) / 2.0f, 0.5f, 64.0f); }

// The floor keeps the pitch positive at a zero zoom.
float cell_width(float zoom) { return std::max(::term::kCellWidth * zoom, 0.1f); }

namespace {
// Hinting rounds each baked size's advances differently, so the size is
// measured again with the font that is drawn at the first estimate.
float family_glyph_size(float zoom, theme::Family family) {
  float f = font_size(zoom);
  for (int pass = 0; pass < 2; ++pass) {
    // Without a font there is nothing to measure, so the current estimate stands.
    ImFont* font = theme::font(family, f);
    if (!font) return f;
    const float advance = font->CalcTextSizeA(f, FLT_MAX, 0, "M").x;
    // Written as a negation so that NaN is refused along with zero, before the division.
    if (!(advance > 0)) return f;
    // Scales by wanted over measured advance: size 13 with an advance of 6.5 and a pitch of 7.8
    // gives 15.6, which the second pass measures again.
    f = std::clamp(f * cell_width(zoom) / advance, 0.5f, 96.0f);
  }
  return f;
}
}  // namespace

float glyph_size(float zoom) { return family_glyph_size(zoom, theme::Family::Monospace); }

// The accent is made translucent because the selection is painted over the text. The plain RGB
// values are kept too, for the fainter tints derived from them while painting.
Colors colors_from(const appearance::Palette& p) {
  Colors c;
  c.background = opaque(p.background);
  c.foreground = opaque(p.foreground);
  c.accent = theme::col(p.accent, 0.24f);
  c.foreground_rgb = p.foreground;
  c.background_rgb = p.background;
  c.ansi = p.ansi;
  return c;
}

std::optional<appearance::Rgb> cell_rgb(const ::term::Color& c, bool foreground, const Colors& colors) {
  switch (c.kind) {
    case ::term::Color::Kind::Default:
      if (foreground) return colors.foreground_rgb;
      return std::nullopt;
    case ::term::Color::Kind::Indexed: {
      // Also the bounds check for `ansi`, which holds 16 entries.
      if (c.index < 16) return colors.ansi[c.index];
      const ::term::Rgb8 v = ::term::indexed_rgb(c.index);
      return appearance::Rgb{v.r, v.g, v.b};
    }
    case ::term::Color::Kind::Rgb: return appearance::Rgb{c.r, c.g, c.b};
  }
  return std::nullopt;
}

void paint_screen(ImDrawList* dl, const Placement& at, const ::term::Screen* screen, const Colors& colors) {
  const float z = at.zoom;
  const float hb = at.card_min.y + kHeader * z;
  // The body touches the header and is inset on the other three sides. A card from (0, 0) to (400,
  // 300) at zoom 1 has its body from (6, 36) to (394, 294) and its grid at (20, 46).
  const ImVec2 b0{at.card_min.x + kBodyInset * z, hb}, b1{at.card_max.x - kBodyInset * z, at.card_max.y - kBodyInset * z};
  if (b1.x <= b0.x || b1.y <= b0.y) return;
  const float radius = std::round(std::max(std::clamp(12.0f * z, 3.0f, 16.0f) - 4.0f * z, 2.0f));
  dl->AddRectFilled(b0, b1, colors.background, radius);
  if (!screen) return;
  // Intersected with the clip already in force. Each return below must pop it, or later drawing
  // stays clipped to this card.
  dl->PushClipRect(b0, b1, true);
  const ImVec2 g{b0.x + kGridLeft * z, hb + kGridTop * z};
  const float L = kLineHeight * z;
  // Read after the push, so rows hidden by an outer clip are skipped as well.
  const float clip_top = dl->GetClipRectMin().y, bottom = std::min(b1.y, dl->GetClipRectMax().y);
  const ImU32 bar = theme::col(colors.foreground_rgb, 0.16f);
  // True below a zoom of about 0.31.
  if (kFontSize * z < 4.0f) {
    // Too small to read: one faint bar per line with contents.
    for (int r = 0; r < screen->rows; ++r) {
      const float y = g.y + float(r) * L;
      if (y > bottom) break;
      // Searched from the right, so the bar runs from the first column to the last character and
      // bridges gaps between words.
      int last = -1;
      for (int c = screen->cols - 1; c >= 0; --c)
        if (!screen->at(r, c).blank()) {
          last = c;
          break;
        }
      if (last < 0) continue;
      dl->AddRectFilled({g.x, y + 0.3f * L}, {g.x + float(last + 1) * ::term::kCellWidth * z, y + 0.7f * L}, bar, 1.0f);
    }
    dl->PopClipRect();
    return;
  }
  // Regular and bold may have different advances at one size, so each is fitted to the pitch
  // separately.
  const float f = glyph_size(z), fb = family_glyph_size(z, theme::Family::MonoBold);
  // Filled in the order Frame declares its members. The last number centres the text in the line,
  // or is 0 when the glyphs are taller than it.
  Frame fr{dl, g, z, L, f, fb, cell_width(z), std::max(L - f, 0.0f) / 2.0f,
           theme::font(theme::Family::Monospace, f), theme::font(theme::Family::MonoBold, fb)};
  if (!fr.regular) {
    dl->PopClipRect();
    return;
  }
  // The size must change with the font: fb was fitted to the bold one.
  if (!fr.bold) fr.bold = fr.regular, fr.fb = f;
  paint_rows(fr, *screen, colors, bottom, clip_top);
  if (at.selection) paint_selection(fr, *screen, *at.selection, colors.accent);
  // While scrolled back the notice takes the cursor's place. Its size is 11.5 at any zoom, and its
  // measured width aligns it to the right.
  if (screen->scroll_offset > 0) {
    const std::string note = fmt::format("{} lines up", screen->scroll_offset);
    ImFont* small = theme::font(theme::Family::Proportional, 11.5f);
    if (small) {
      const float tw = small->CalcTextSizeA(11.5f, FLT_MAX, 0, note.data(), note.data() + note.size()).x;
      dl->AddText(small, 11.5f, {b1.x - 12.0f - tw, hb + 10.0f}, theme::col(colors.foreground_rgb, 0.55f),
                  note.data(), note.data() + note.size());
    }
  } else if (screen->modes.cursor_visible && screen->cursor.row < screen->rows && screen->cursor.col < screen->cols) {
    const ImVec2 c0{g.x + float(screen->cursor.col) * fr.w, g.y + float(screen->cursor.row) * L};
    const ImVec2 c1{c0.x + fr.w, c0.y + L};
    if (at.focused) {
      // The block covers the character beneath, so that is drawn again in the background colour.
      dl->AddRectFilled(c0, c1, theme::col(colors.foreground_rgb, 0.84f), 2.0f);
      const ::term::Cell& cell = screen->at(screen->cursor.row, screen->cursor.col);
      if (!cell.blank()) {
        const std::string_view t = cell.str();
        dl->AddText(fr.regular, f, {c0.x, c0.y + fr.o}, colors.background, t.data(), t.data() + t.size());
      }
    } else {
      dl->AddRect(c0, c1, theme::col(colors.foreground_rgb, 0.45f), 2.0f, 0, 1.0f);
    }
  }
  dl->PopClipRect();
}

namespace {
float start_font(float zoom) { return std::clamp(std::round(12.5f * zoom * 2.0f) / 2.0f, 0.5f, 64.0f); }
}  // namespace

std::optional<StartButton> start_button(ImVec2 card_min, ImVec2 card_max, float zoom, std::string_view label) {
  const float f = start_font(zoom);
  // Rounding to half points puts this limit at a zoom of about 0.54.
  if (f < 7.0f) return std::nullopt;
  ImFont* font = theme::font(theme::Family::Medium, f);
  if (!font) font = theme::font(theme::Family::Proportional, f);
  if (!font) return std::nullopt;
  const float tw = font->CalcTextSizeA(f, FLT_MAX, 0, label.data(), label.data() + label.size()).x;
  // The label has 1.1 font sizes of padding at each side. At zoom 1 the font is 12.5 and the
  // button 27.5 high, so with both margins the body must be at least 55.5 high.
  const float w = tw + 2.2f * f, h = 2.2f * f;
  const float top = card_min.y + kHeader * zoom, bottom = card_max.y - kBodyInset * zoom;
  const float margin = 14.0f * zoom;
  if (bottom - top < h + 2 * margin || card_max.x - card_min.x < w + 2 * margin) return std::nullopt;
  const float cx = (card_min.x + card_max.x) / 2;
  return StartButton{{std::round(cx - w / 2), std::round(bottom - margin - h)},
                     {std::round(cx + w / 2), std::round(bottom - margin)}};
}

// Expects the rectangle start_button returned for the same label and zoom; the font fallback is
// repeated so that the label fits it.
void paint_start_button(ImDrawList* dl, const StartButton& b, std::string_view label, float zoom, const Colors& colors) {
  const float f = start_font(zoom);
  ImFont* font = theme::font(theme::Family::Medium, f);
  if (!font) font = theme::font(theme::Family::Proportional, f);
  if (!font) return;
  // `false` tests the whole rectangle, whatever the current clip.
  const bool hovered = ImGui::IsMouseHoveringRect(b.min, b.max, false);
  const float r = (b.max.y - b.min.y) / 2;
  dl->AddRectFilled(b.min, b.max, theme::col(colors.foreground_rgb, hovered ? 0.22f : 0.14f), r);
  dl->AddRect(b.min, b.max, theme::col(colors.foreground_rgb, 0.3f), r, 0, 1.0f);
  const ImVec2 ts = font->CalcTextSizeA(f, FLT_MAX, 0, label.data(), label.data() + label.size());
  dl->AddText(font, f, {std::round((b.min.x + b.max.x - ts.x) / 2), std::round((b.min.y + b.max.y - ts.y) / 2)},
              colors.foreground, label.data(), label.data() + label.size());
}

// Columns round to the nearest cell boundary, while rows round down to the row under the point.
// With the origin at (0, 0), zoom 1 and cells 8 wide, x = 31 gives column 2 (17 / 8 = 2.125) and x
// = 35 gives column 3 (2.625).
CellPos cell_at_width(std::uint16_t rows, std::uint16_t cols, ImVec2 origin, float zoom, float cell_w, ImVec2 p) {
  const float c = std::max(cell_w, 0.1f);
  const float col = std::round((p.x - (origin.x + kGridLeft * zoom)) / c);  // half away from zero
  const float row = std::floor((p.y - (origin.y + kGridTop * zoom)) / (kLineHeight * zoom));
  CellPos out;
  // NaN (a zero zoom) falls to the first cell.
  out.col = std::uint16_t(col >= 0 ? std::min(col, float(cols)) : 0.0f);
  // With no rows, rows - 1 would be -1, which must not reach the unsigned cast.
  out.row = rows == 0 ? 0 : std::uint16_t(row >= 0 ? std::min(row, float(rows - 1)) : 0.0f);
  return out;
}

CellPos cell_at(std::uint16_t rows, std::uint16_t cols, ImVec2 origin, float zoom, ImVec2 p) {
  return cell_at_width(rows, cols, origin, zoom, cell_width(zoom), p);
}

}  // namespace ui::terminal
