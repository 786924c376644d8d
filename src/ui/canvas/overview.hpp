#pragma once
// The overview map's geometry: a 120 × 80 picture of the whole page in the
// canvas's bottom-right corner, with the visible part marked. Pure maths, so
// it is tested without a window.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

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
// The same from the cards' bounds (every corner of every card) and their
// number, so a caller that keeps the bounds need not walk the cards.
std::optional<Map> place_bounds(std::size_t count, const Rect& bounds, const Rect& view);
// The bounds that place() takes of the cards.
Rect bounds_of(std::span<const Rect> cards);

// Pages with at least this many cards are drawn from a picture of the map
// (below) made once per change of the page; smaller ones card by card.
inline constexpr std::size_t kPictureFrom = 256;

// The cards of the map as a picture of whole pixels of the map's inside (the
// region less 3 on every side, where the map clips): each card covers the
// pixels it overlaps in the share it overlaps them, painted over the cards
// before it as the toolkit would blend them. Kept as horizontal runs of
// equal colour, each a colour with straight alpha, in pixels from the
// inside's top-left corner.
struct Run {
  std::uint16_t x0 = 0, x1 = 0, y = 0;  // pixels x0 .. x1 - 1 of row y
  std::uint32_t rgba = 0;               // as the toolkit's packed colour
};
struct Picture {
  int w = 0, h = 0;
  std::vector<Run> runs;
};
// `colour(i)` is card i's packed colour (premultiplied as the palette's
// faded colours are, blended by its alpha); cards in painting order. The
// map's inside sits at (3, 3) from the region's top-left corner.
Picture picture(const Map& m, std::span<const Rect> cards, const std::function<std::uint32_t(std::size_t)>& colour);

// The visible part of the page, mapped and kept 2 inside the region.
Rect visible(const Map& m, Vec cam_pos, float zoom, Vec view_size);

// Camera position that puts the world point under screen point q at the
// centre of the canvas, zoom unchanged.
Vec camera_for(const Map& m, Vec q, float zoom, Vec view_size);

}  // namespace ui::overview
