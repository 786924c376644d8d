#pragma once
// Camera mapping, hit testing and culling of the central canvas. Plain
// arithmetic on the document's types: no GUI toolkit here, so every rule can
// be checked by table tests.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "doc/lib.hpp"

namespace ui::canvas {

using doc::Rect;
using doc::Vec2;

inline constexpr float kMinZoom = 0.05f;
inline constexpr float kMaxZoom = 8.0f;
inline constexpr float kHeader = 36.0f;  // a card's header band, world units
inline constexpr float kPickSlack = 3.0f;  // screen pixels around a card that still pick it

// The canvas area on screen.
struct Screen {
  Vec2 min;
  Vec2 max;
  float w() const { return max.x - min.x; }
  float h() const { return max.y - min.y; }
};

// The width a note's text wraps in, for a card `width` pixels wide at zoom z.
float note_wrap_width(float width, float z);

// The corner radius of a card's body at a zoom, in pixels.
float card_radius(float z);

// Marks in `hidden` (one flag per dot) the dots of one grid row, centres at
// `row.x + i * step`, `row.y`, squares of half side `half`, that lie wholly
// on the opaque part of a card's body: inside its rounded rectangle (corner
// radius `k`) less a pixel for the smoothed edge. The body is drawn over
// them, so they never show.
void hide_dots(const std::vector<Screen>& bodies, float k, Vec2 row, float step, float half, std::vector<char>& hidden);

// Round half away from zero (the rounding of every canvas rule).
float round_half_away(float v);
float clamp_zoom(float z);

// screen = (world - pos) * zoom + view.min, and back.
Vec2 to_screen(const doc::Camera& cam, const Screen& view, Vec2 w);
Vec2 to_world(const doc::Camera& cam, const Screen& view, Vec2 s);
Screen rect_to_screen(const doc::Camera& cam, const Screen& view, const Rect& r);
// The world rectangle the view shows.
Rect visible_world(const doc::Camera& cam, const Screen& view);

// Closed-interval overlap (touching counts).
bool overlaps(const Rect& a, const Rect& b);
bool contains(const Rect& r, Vec2 p);
Rect grow(const Rect& r, float by);
Rect bounds_union(const Rect& a, const Rect& b);
Vec2 centre(const Rect& r);

// Zooms by `factor` keeping the world point under screen point `at` still.
doc::Camera zoom_about(const doc::Camera& cam, const Screen& view, Vec2 at, float factor);
// Zooms about the view's centre (the zoom keys).
doc::Camera zoom_about_centre(const doc::Camera& cam, const Screen& view, float factor);

// The camera that frames `b` on the first frame: padded by 6 %, never above
// zoom 1. An empty page keeps its camera (nullopt `b`).
doc::Camera fit_camera(const doc::Camera& cam, const Screen& view, std::optional<Rect> b);
// The camera that shows `r` padded by 6 %, centred, at most `max_zoom`.
doc::Camera fly_target(const Screen& view, const Rect& r, float max_zoom);

// How long a camera flight lasts, in seconds.
inline constexpr double kFlightSeconds = 0.28;
// The camera `elapsed` seconds into a flight from `from` to `to` over a view
// of `view`'s size. Eased out (cubic); the view's centre moves along a
// straight line in the world and the zoom geometrically, so the motion looks
// even at every scale. Before the start it is `from`, from the end on `to`.
doc::Camera flight_camera(const doc::Camera& from, const doc::Camera& to, const Screen& view, double elapsed);

// The dot grid of one frame: world spacing, dot opacity and half-size.
struct Grid {
  float spacing = 24;
  float opacity = 1;
  float half = 1;
};
Grid grid_for(float zoom);

// Whether a world point lies on the card's body (below the header; zones have
// none).
bool on_body(const doc::Node& n, Vec2 w);

// Shown flags per card (the card and all its ancestors visible), list order.
std::vector<bool> shown_flags(const doc::Page& page);

// The zone name tab's screen rectangle (fixed size at every zoom).
Screen zone_tab(const doc::Camera& cam, const Screen& view, const doc::Node& zone);
// Number of Unicode scalar values in UTF-8 text (invalid bytes count one each).
std::size_t char_count(std::string_view s);

// The card under a screen point: zone tabs first (front to back), then the
// document's hit test with 3 screen pixels of slack.
std::optional<std::uint64_t> pick(const doc::Page& page, const doc::Camera& cam, const Screen& view, Vec2 p);

// A resize handle of the selection's bounding box under a screen point:
// (dx, dy), each -1, 0 or 1.
struct Handle {
  std::int8_t x = 0;
  std::int8_t y = 0;
  friend bool operator==(const Handle&, const Handle&) = default;
};
std::optional<Rect> selection_bounds(const doc::Page& page, std::span<const std::uint64_t> selection);
std::optional<Handle> handle_at(const doc::Page& page, const doc::Camera& cam, const Screen& view,
                                std::span<const std::uint64_t> selection, Vec2 p);

// Whether a card's screen rectangle is worth painting: inside the view grown
// by 40 points.
bool on_screen(const Screen& view, const Screen& r);

}  // namespace ui::canvas
