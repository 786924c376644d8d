#pragma once
// The overview map's geometry: a 120 × 80 picture of the whole page in the
// canvas's bottom-right corner, with the visible part marked. Pure maths, so
// it is tested without a window.
#include <optional>
#include <span>

namespace ui::overview {

struct Vec {
  float x = 0, y = 0;
};
struct Rect {
  Vec min, max;
  float w() const { return max.x - min.x; }
  float h() const { return max.y - min.y; }
  Vec centre() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
};

inline constexpr float kWidth = 120.0f, kHeight = 80.0f;

struct Map {
  Rect region;  // the 120 × 80 area on screen
  Rect padded;  // the cards' bounds grown by the padding, in world units
  float scale = 1;
  Vec c, k;  // region centre (screen), padded centre (world)

  Vec to_screen(Vec w) const { return {c.x + (w.x - k.x) * scale, c.y + (w.y - k.y) * scale}; }
  Vec to_world(Vec q) const { return {k.x + (q.x - c.x) / scale, k.y + (q.y - c.y) / scale}; }
  Rect to_screen(const Rect& r) const { return {to_screen(r.min), to_screen(r.max)}; }
};

// None when the page has no card or the canvas is narrower than 640.
std::optional<Map> place(std::span<const Rect> cards, const Rect& view);

// The visible part of the page, mapped and kept 2 inside the region.
Rect visible(const Map& m, Vec cam_pos, float zoom, Vec view_size);

// Camera position that puts the world point under screen point q at the
// centre of the canvas, zoom unchanged.
Vec camera_for(const Map& m, Vec q, float zoom, Vec view_size);

}  // namespace ui::overview
