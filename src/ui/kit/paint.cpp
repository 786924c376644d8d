#include "ui/kit/paint.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/kit/fonts.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/missing_glyphs.hpp"
#include "ui/kit/theme.hpp"

namespace ui::paint {

namespace {
bool g_cleared_to_background = false;  // GUI thread only
std::uint8_t round_byte(float v) { return std::uint8_t(std::clamp(std::floor(v + 0.5f), 0.0f, 255.0f)); }
}  // namespace

Tones tones() {
  const appearance::Palette& p = theme::tok::PALETTE;
  using theme::col;
  Tones t;
  t.dark = p.dark;
  t.background = col(p.background);
  t.background_lift = col(p.background_lift);
  t.surface = col(p.surface);
  t.surface_low = col(p.surface_low);
  t.fill = col(p.fill);
  t.fill_hover = col(p.fill_hover);
  t.fill_strong = col(p.fill_strong);
  t.line = col(p.line);
  t.grid = col(p.grid);
  t.foreground = col(p.foreground);
  t.text_quiet = col(p.text_quiet);
  t.text_faint = col(p.text_faint);
  t.accent = col(p.accent);
  t.green = col(p.green);
  t.red = col(p.red);
  t.amber = col(p.amber);
  return t;
}

void set_cleared_to_background(bool cleared) { g_cleared_to_background = cleared; }
bool cleared_to_background() { return g_cleared_to_background; }

ImU32 fade(ImU32 c, float a) {
  if (!std::isfinite(a)) return c;
  a = std::clamp(a, 0.0f, 1.0f);
  float alpha = float((c >> IM_COL32_A_SHIFT) & 0xff);
  return (c & ~IM_COL32_A_MASK) | (ImU32(round_byte(alpha * a)) << IM_COL32_A_SHIFT);
}

ImU32 scale(ImU32 c, float k) {
  // Premultiplied channels all scale; in straight alpha the colour stays and
  // the alpha scales.
  return fade(c, k);
}

ImFont* font(Family f, float size) {
  theme::Family tf = theme::Family::Proportional;
  switch (f) {
    case Family::Proportional: tf = theme::Family::Proportional; break;
    case Family::Monospace: tf = theme::Family::Monospace; break;
    case Family::Medium: tf = theme::Family::Medium; break;
    case Family::Semibold: tf = theme::Family::Semibold; break;
    case Family::Display: tf = theme::Family::Display; break;
  }
  if (ImFont* fnt = theme::font(tf, size)) return fnt;
  ImGuiIO& io = ImGui::GetIO();
  return io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0];
}

namespace {
struct MissingCount {
  int frame = -1;
  std::size_t now = 0;
};
MissingCount& missing_count() {
  static MissingCount m;
  return m;
}
}  // namespace

void note_text(const ImFont* f, std::string_view text) {
  if (!f) return;
  MissingCount& m = missing_count();
  const int frame = ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : 0;
  if (frame != m.frame) {
    m.now = 0;
    m.frame = frame;
  }
  // Pure ASCII is always in the atlas: the common case costs one scan.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return;
  m.now += theme::missing_chars(f, text);
  theme::note_text(f, text);
}

std::size_t missing_last_frame() {
  // Between frames the frame count is still that of the frame just drawn.
  const MissingCount& m = missing_count();
  const int frame = ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : 0;
  return m.frame == frame ? m.now : 0;
}

ImVec2 text_size(Family f, float size, const char* begin, const char* end) {
  ImFont* fnt = font(f, size);
  if (!fnt) return ImVec2(0, size);
  note_text(fnt, end ? std::string_view(begin, std::size_t(end - begin)) : std::string_view(begin));
  return theme::text_extent(fnt, size, end ? std::string_view(begin, std::size_t(end - begin)) : std::string_view(begin));
}

void icon(ImDrawList* dl, ImVec2 min, ImVec2 max, std::uint8_t icon, ImU32 tint, float size) {
  if (icon >= icons::ICON_COUNT) return;
  icons::paint_sized(dl, min, max, icons::Icon(icon), tint, size);
}

namespace {

// A rounded rectangle's outline at a distance: the four corner arcs keep their
// centres and grow by the distance, so outlines at several distances pair up
// point by point (same count, same angles) and the bands between them are
// strips of quads.
struct Outline {
  ImVec2 min, max;   // the rectangle the corner centres sit in
  float radius = 0;  // of the corners
  float alpha = 0;   // 0-1 at every point of this outline
};

constexpr float kHalfPi = 1.57079632679f;

// Unit directions of an outline's points, `arc` segments per corner: clockwise
// on screen from the top-left corner (180-270, 270-360, 0-90, 90-180 degrees).
std::vector<ImVec2> outline_directions(int arc) {
  std::vector<ImVec2> d;
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i <= arc; ++i) {
      const float a = kHalfPi * (float(c + 2) + float(i) / float(arc));
      d.emplace_back(std::cos(a), std::sin(a));
    }
  return d;
}

ImU32 with_alpha(ImU32 c, float a) {
  return (c & ~IM_COL32_A_MASK) | (ImU32(round_byte(a * 255.0f)) << IM_COL32_A_SHIFT);
}

}  // namespace

void shadow(ImDrawList* dl, ImVec2 min, ImVec2 max, float radius, ImVec2 offset, float blur, ImU32 color,
            bool covered) {
  // The look is that of eight widening rounded rectangles, each fainter, laid
  // over each other; the widest is fully transparent. Instead of filling
  // every one of them over the whole rectangle, the bands between their
  // edges are filled once each, shaded from one band's combined darkness to
  // the next, and the middle only where the body does not hide it.
  const float w = max.x - min.x, h = max.y - min.y;
  if (!dl || !(w > 0) || !(h > 0) || !std::isfinite(blur)) return;
  constexpr int kSteps = 8;
  const float base = float((color >> IM_COL32_A_SHIFT) & 0xff) / 255.0f;
  float layer[kSteps + 1] = {};  // layer i's own opacity, as the stacked rectangles had it
  for (int i = 1; i <= kSteps; ++i)
    layer[i] = float(round_byte(base * (1.0f - float(i) / kSteps) * (2.0f / kSteps) * 255.0f)) / 255.0f;
  // combined[j]: the darkness where layers j and wider overlap.
  float combined[kSteps + 2] = {};
  for (int j = kSteps; j >= 1; --j) combined[j] = 1.0f - (1.0f - combined[j + 1]) * (1.0f - layer[j]);
  if (combined[1] <= 0) return;

  // The same corner rule as the toolkit's own rounded rectangles.
  const float r = std::max(0.0f, std::min({radius, w * 0.5f - 1.0f, h * 0.5f - 1.0f}));
  const ImVec2 smin(min.x + offset.x, min.y + offset.y), smax(max.x + offset.x, max.y + offset.y);
  const ImVec2 cmin(smin.x + r, smin.y + r), cmax(smax.x - r, smax.y - r);
  const float step = std::max(blur, 0.0f) * 0.5f / kSteps;

  std::vector<Outline> outlines;
  outlines.reserve(kSteps + 3);
  if (covered) {
    // Inside both the body and the shadow's own rectangle, a pixel in from
    // the body's edge: nothing there shows.
    const float top = std::max(min.y, smin.y) + 1.0f, bottom = std::min(max.y, smax.y) - 1.0f;
    const float left = std::max(min.x, smin.x) + 1.0f, right = std::min(max.x, smax.x) - 1.0f;
    if (right - left > 2 * r && bottom - top > 2 * r)
      outlines.push_back({{left + r, top + r}, {right - r, bottom - r}, r, combined[1]});
  }
  // The darkness across the bands, d points out from the shadow's rectangle:
  // each band's combined darkness, shaded linearly from one band's middle to
  // the next; the widest layer's own opacity is 0, so its edge is where the
  // shadow ends.
  auto darkness = [&](float d) {
    if (step <= 0 || d <= 0) return combined[1];
    const float u = d / step;  // 0 at the rectangle, j at band j's outer edge
    const int j = std::min(int(u), kSteps - 1);
    const auto mid = [&](int k) { return k == 0 ? combined[1] : (combined[k] + combined[k + 1]) * 0.5f; };
    return mid(j) + (mid(std::min(j + 1, kSteps - 1)) - mid(j)) * (u - float(j));
  };
  // Outlines several points apart are enough for the eye and cost far fewer
  // triangles: a software renderer sets each up and shades every 4x4 block a
  // long thin one touches, so a band costs by its length, not its area. Nine
  // points apart keep every pixel within two levels of 255 of finer bands.
  const float reach = step * float(kSteps - 1);
  const int bands = std::clamp(int(std::round(reach / 9.0f)), 1, kSteps - 1);
  for (int k = 0; k <= bands; ++k) {
    const float d = reach * float(k) / float(bands);
    outlines.push_back({cmin, cmax, r + d, darkness(d)});
  }
  outlines.push_back({cmin, cmax, r + reach + std::max(step * 0.5f, 0.5f), 0.0f});

  // Corner segments no more than 0.6 pixels inside the widest arc: the
  // faint outer bands show no facets at that distance.
  const float widest = outlines.back().radius;
  const float segment = std::acos(std::max(0.0f, 1.0f - 0.6f / std::max(widest, 0.6f)));
  const int arc = std::clamp(int(std::ceil(kHalfPi * 0.5f / std::max(segment, 1e-3f))), 2, 16);
  const int per = 4 * (arc + 1);
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  const bool inner_fill = !covered || outlines.size() == std::size_t(bands + 2);
  const int strips = int(outlines.size()) - 1;
  dl->PrimReserve(strips * per * 6 + (inner_fill ? (per - 2) * 3 : 0), int(outlines.size()) * per);
  const auto first = ImDrawIdx(dl->_VtxCurrentIdx);
  static const std::vector<ImVec2> kDirections[] = {
      outline_directions(2),  outline_directions(3),  outline_directions(4),  outline_directions(5),
      outline_directions(6),  outline_directions(7),  outline_directions(8),  outline_directions(9),
      outline_directions(10), outline_directions(11), outline_directions(12), outline_directions(13),
      outline_directions(14), outline_directions(15), outline_directions(16)};
  const std::vector<ImVec2>& dirs = kDirections[arc - 2];
  for (const Outline& o : outlines) {
    const ImU32 c = with_alpha(color, o.alpha);
    const int quarter = arc + 1;
    for (int i = 0; i < per; ++i) {
      const int corner = i / quarter;
      const float cx = corner == 0 || corner == 3 ? o.min.x : o.max.x;
      const float cy = corner < 2 ? o.min.y : o.max.y;
      dl->PrimWriteVtx(ImVec2(cx + dirs[std::size_t(i)].x * o.radius, cy + dirs[std::size_t(i)].y * o.radius), uv, c);
    }
  }
  for (int s = 0; s < strips; ++s) {
    const int in = s * per, out = (s + 1) * per;
    for (int i = 0; i < per; ++i) {
      const int n = (i + 1) % per;
      for (int v : {in + i, out + i, out + n, in + i, out + n, in + n}) dl->PrimWriteIdx(ImDrawIdx(first + v));
    }
  }
  if (inner_fill)  // nothing covers the middle: a fan over the innermost outline
    for (int i = 1; i + 1 < per; ++i)
      for (int v : {0, i, i + 1}) dl->PrimWriteIdx(ImDrawIdx(first + v));
}

}  // namespace ui::paint
