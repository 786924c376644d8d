/*
 * Fits the bounds of the cards into a fixed-size map near the view's bottom-right corner; place
 * builds the Map, visible projects the camera's view onto it, and camera_for turns a screen point
 * back into a camera position through the same mapping.
 */
#include "ui/overview.hpp"

#include <algorithm>

namespace ui::overview {

std::optional<Map> place(std::span<const Rect> cards, const Rect& view) {
  if (cards.empty() || !(view.w() >= 640.0f)) return std::nullopt;
  Rect b = cards.front();
  for (const Rect& r : cards) {
    // Both corners enter each min and max, so a card with swapped corners still counts in full.
    b.min.x = std::min({b.min.x, r.min.x, r.max.x});
    b.min.y = std::min({b.min.y, r.min.y, r.max.y});
    b.max.x = std::max({b.max.x, r.min.x, r.max.x});
    b.max.y = std::max({b.max.y, r.min.y, r.max.y});
  }
  float pad = std::max(b.w(), b.h()) * 0.08f + 40.0f;
  Map m;
  m.padded = {{b.min.x - pad, b.min.y - pad}, {b.max.x + pad, b.max.y + pad}};
  // A single 200 × 100 card gets pad 56 and padded 312 × 212, so the height decides: min(0.340,
  // 0.311) = 0.311.
  m.scale = std::min(106.0f / m.padded.w(), 66.0f / m.padded.h());
  Vec tl{view.max.x - 136.0f, view.max.y - 96.0f};
  m.region = {tl, {tl.x + kWidth, tl.y + kHeight}};
  m.c = m.region.centre();
  m.k = m.padded.centre();
  return m;
}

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
  return {w.x - view_size.x / (2 * zoom), w.y - view_size.y / (2 * zoom)};
}

}  // namespace ui::overview
