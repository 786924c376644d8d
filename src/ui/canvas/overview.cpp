/*
 * Places a small map of the page on the canvas, paints the cards into it as coloured runs, and
 * converts between the map and the camera. place() or place_bounds() yields a Map, and picture(),
 * visible() and camera_for() all take their scale and centres from it. Nothing is kept between
 * calls, so a caller has to make a new Map when the cards' bounds or the canvas area change, and a
 * new picture with it.
 */
#include "ui/canvas/overview.hpp"

#include <algorithm>
#include <cmath>

namespace ui::overview {

Rect bounds_of(std::span<const Rect> cards) {
  if (cards.empty()) return {};
  Rect b = cards.front();
  for (const Rect& r : cards) {
    // Both corners are compared on each side, so a rectangle with swapped corners still widens the
    // bounds properly.
    b.min.x = std::min({b.min.x, r.min.x, r.max.x});
    b.min.y = std::min({b.min.y, r.min.y, r.max.y});
    b.max.x = std::max({b.max.x, r.min.x, r.max.x});
    b.max.y = std::max({b.max.y, r.min.y, r.max.y});
  }
  return b;
}

std::optional<Map> place(std::span<const Rect> cards, const Rect& view) {
  return place_bounds(cards.size(), bounds_of(cards), view);
}

std::optional<Map> place_bounds(std::size_t count, const Rect& b, const Rect& view) {
  // The negated test also turns away a NaN width.
  if (count == 0 || !(view.w() >= 640.0f)) return std::nullopt;
  // The fixed 40 keeps the padded size above zero even for a single point, so the divisions below
  // hold. Bounds of 1000 by 500 get 120 on each side, and the scale is min(106 / 1240, 66 / 740),
  // about 0.085.
  float pad = std::max(b.w(), b.h()) * 0.08f + 40.0f;
  Map m;
  m.padded = {{b.min.x - pad, b.min.y - pad}, {b.max.x + pad, b.max.y + pad}};
  m.scale = std::min(106.0f / m.padded.w(), 66.0f / m.padded.h());
  // Leaves 16 between the map and the canvas's right and bottom edges, as 136 is 120 + 16 and 96
  // is 80 + 16.
  Vec tl{view.max.x - 136.0f, view.max.y - 96.0f};
  m.region = {tl, {tl.x + kWidth, tl.y + kHeight}};
  m.c = m.region.centre();
  m.k = m.padded.centre();
  return m;
}

Picture picture(const Map& m, std::span<const Rect> cards, const std::function<std::uint32_t(std::size_t)>& colour) {
  constexpr int kInset = 3;
  Picture pic;
  pic.w = int(kWidth) - 2 * kInset;
  pic.h = int(kHeight) - 2 * kInset;
  // Premultiplied colour and coverage of the cards painted so far, per pixel.
  struct Px {
    float r = 0, g = 0, b = 0, a = 0;
  };
  std::vector<Px> px(std::size_t(pic.w) * std::size_t(pic.h));
  // Where the inside's top-left pixel corner is in map-local screen units.
  const float ox = m.region.min.x + kInset, oy = m.region.min.y + kInset;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    Rect r = m.to_screen(cards[i]);
    float x0 = std::min(r.min.x, r.max.x) - ox, x1 = std::max(r.min.x, r.max.x) - ox;
    float y0 = std::min(r.min.y, r.max.y) - oy, y1 = std::max(r.min.y, r.max.y) - oy;
    // NaN and cards wholly outside cover nothing.
    if (!(x1 > 0 && y1 > 0 && x0 < float(pic.w) && y0 < float(pic.h))) continue;
    // Clipping to zero first makes the int casts below round down, and keeps the pixel index in
    // range.
    x0 = std::max(x0, 0.0f), y0 = std::max(y0, 0.0f);
    x1 = std::min(x1, float(pic.w)), y1 = std::min(y1, float(pic.h));
    const std::uint32_t c = colour(i);
    const float cr = float(c & 0xff) / 255.0f, cg = float((c >> 8) & 0xff) / 255.0f;
    const float cb = float((c >> 16) & 0xff) / 255.0f, ca = float(c >> 24) / 255.0f;
    for (int y = int(y0); y < int(std::ceil(y1)); ++y) {
      // The share of this pixel row that the card covers. From y0 1.25 to y1 3.5, rows 1, 2 and 3
      // get 0.75, 1 and 0.5; columns work the same way.
      const float cover_y = std::min(y1, float(y + 1)) - std::max(y0, float(y));
      for (int x = int(x0); x < int(std::ceil(x1)); ++x) {
        const float cover = cover_y * (std::min(x1, float(x + 1)) - std::max(x0, float(x)));
        const float a = ca * cover;  // the blend's source factor: alpha times coverage
        Px& p = px[std::size_t(y) * std::size_t(pic.w) + std::size_t(x)];
        // Source-over blending on premultiplied values: what was painted before keeps the share 1
        // - a, so the order of the cards matters.
        p.r = cr * a + p.r * (1 - a);
        p.g = cg * a + p.g * (1 - a);
        p.b = cb * a + p.b * (1 - a);
        p.a = a + p.a * (1 - a);
      }
    }
  }
  // Drawn over the map's fill with the toolkit's blend (source alpha), a
  // pixel needs its premultiplied colour divided by its coverage.
  auto packed = [](const Px& p) -> std::uint32_t {
    // Coverage this small would round to alpha 0; returning early also avoids dividing by zero.
    if (p.a <= 0.5f / 255.0f) return 0;
    auto q = [](float v) { return std::uint32_t(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)); };
    return q(p.r / p.a) | q(p.g / p.a) << 8 | q(p.b / p.a) << 16 | q(p.a) << 24;
  };
  for (int y = 0; y < pic.h; ++y) {
    for (int x = 0; x < pic.w;) {
      // Pixels are compared after packing, so shades that round to the same colour join into one
      // run. Empty stretches are skipped, and a run ends with its row.
      const std::uint32_t c = packed(px[std::size_t(y) * std::size_t(pic.w) + std::size_t(x)]);
      int end = x + 1;
      while (end < pic.w && packed(px[std::size_t(y) * std::size_t(pic.w) + std::size_t(end)]) == c) ++end;
      if (c != 0) pic.runs.push_back({std::uint16_t(x), std::uint16_t(end), std::uint16_t(y), c});
      x = end;
    }
  }
  return pic;
}

// If the visible part misses the region altogether, clipping leaves min beyond max, so w() or h()
// comes out negative.
Rect visible(const Map& m, Vec cam_pos, float zoom, Vec view_size) {
  Rect world{cam_pos, {cam_pos.x + view_size.x / zoom, cam_pos.y + view_size.y / zoom}};
  Rect r = m.to_screen(world);
  r.min.x = std::max(r.min.x, m.region.min.x + 2);
  r.min.y = std::max(r.min.y, m.region.min.y + 2);
  r.max.x = std::min(r.max.x, m.region.max.x - 2);
  r.max.y = std::min(r.max.y, m.region.max.y - 2);
  return r;
}

Vec camera_for(const Map& m, Vec q, float zoom, Vec view_size) {
  Vec w = m.to_world(q);
  // Steps back from the centre by half the view in world units: 800 pixels at zoom 2 means 200.
  return {w.x - view_size.x / (2 * zoom), w.y - view_size.y / (2 * zoom)};
}

}  // namespace ui::overview
