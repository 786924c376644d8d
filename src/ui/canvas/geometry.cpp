// Camera mapping, hit testing and culling of the central canvas.
#include "ui/canvas/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace ui::canvas {

float round_half_away(float v) { return std::round(v); }  // std::round rounds halves away from zero

float clamp_zoom(float z) {
  // std::clamp would hand NaN straight back, because its comparisons are all false, and the camera
  // would keep it.
  if (!(z == z)) return 1.0f;  // NaN
  return std::clamp(z, kMinZoom, kMaxZoom);
}

Vec2 to_screen(const doc::Camera& cam, const Screen& view, Vec2 w) {
  return {(w.x - cam.pos.x) * cam.zoom + view.min.x, (w.y - cam.pos.y) * cam.zoom + view.min.y};
}

// The exact inverse of to_screen apart from rounding; it divides by the zoom, so that must not be
// zero.
Vec2 to_world(const doc::Camera& cam, const Screen& view, Vec2 s) {
  return {cam.pos.x + (s.x - view.min.x) / cam.zoom, cam.pos.y + (s.y - view.min.y) / cam.zoom};
}

Screen rect_to_screen(const doc::Camera& cam, const Screen& view, const Rect& r) {
  return {to_screen(cam, view, r.min), to_screen(cam, view, r.max)};
}

Rect visible_world(const doc::Camera& cam, const Screen& view) {
  return {cam.pos, {cam.pos.x + view.w() / cam.zoom, cam.pos.y + view.h() / cam.zoom}};
}

bool overlaps(const Rect& a, const Rect& b) {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}

bool contains(const Rect& r, Vec2 p) {
  return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

Rect grow(const Rect& r, float by) { return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}}; }

Rect bounds_union(const Rect& a, const Rect& b) {
  return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y)},
          {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y)}};
}

Vec2 centre(const Rect& r) { return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }

// The distance from the view's corner to `at` covers dx / zoom world units, and the position moves
// by the change in that. With dx 200 and zoom going from 1 to 2, pos.x grows by 200 - 100 = 100,
// and the point under `at` is still the old pos.x + 200.
doc::Camera zoom_about(const doc::Camera& cam, const Screen& view, Vec2 at, float factor) {
  doc::Camera out = cam;
  // The shift below uses the clamped zoom, so at a zoom limit its two terms cancel and the camera
  // stays where it is.
  out.zoom = clamp_zoom(cam.zoom * factor);
  const float dx = at.x - view.min.x, dy = at.y - view.min.y;
  out.pos.x += dx / cam.zoom - dx / out.zoom;
  out.pos.y += dy / cam.zoom - dy / out.zoom;
  return out;
}

doc::Camera zoom_about_centre(const doc::Camera& cam, const Screen& view, float factor) {
  return zoom_about(cam, view, {view.min.x + view.w() / 2, view.min.y + view.h() / 2}, factor);
}

doc::Camera fit_camera(const doc::Camera& cam, const Screen& view, std::optional<Rect> b) {
  if (!b) return cam;
  const float bw = b->max.x - b->min.x, bh = b->max.y - b->min.y;
  // The floor of 1 keeps the padding above zero, so bounds without any size don't lead to a
  // division by zero. For bounds of 1000 by 500 the padding is 60 on every side; a view of 560 by
  // 620 then gives min(560 / 1120, 620 / 620) = 0.5.
  const float pad = std::max({bw, bh, 1.0f}) * 0.06f;
  float z = std::min(view.w() / (bw + 2 * pad), view.h() / (bh + 2 * pad));
  z = std::min(clamp_zoom(z), 1.0f);
  const Vec2 c = centre(*b);
  doc::Camera out = cam;
  out.zoom = z;
  out.pos = {c.x - view.w() / (2 * z), c.y - view.h() / (2 * z)};
  return out;
}

doc::Camera fly_target(const Screen& view, const Rect& r, float max_zoom) {
  const float rw = r.max.x - r.min.x, rh = r.max.y - r.min.y;
  const float pad = 0.06f * std::max({rw, rh, 1.0f});
  const float fit = clamp_zoom(std::min(view.w() / (rw + 2 * pad), view.h() / (rh + 2 * pad)));
  // The cap comes after clamp_zoom, so a `max_zoom` below kMinZoom still holds.
  const float z = fit > max_zoom ? max_zoom : fit;
  const Vec2 c = centre(r);
  doc::Camera out;
  out.zoom = z;
  out.pos = {c.x - view.w() / 2 / z, c.y - view.h() / 2 / z};
  return out;
}

// Needs positive zooms at both ends, since it takes their logarithms. Outside the flight it
// returns `from` or `to` itself, so the camera lands without rounding error.
doc::Camera flight_camera(const doc::Camera& from, const doc::Camera& to, const Screen& view, double elapsed) {
  if (elapsed <= 0) return from;
  if (elapsed >= kFlightSeconds) return to;
  // Half way through the time, e is already 1 - 0.5^3 = 0.875.
  const double e = 1.0 - std::pow(1.0 - elapsed / kFlightSeconds, 3.0);
  // Blending logarithms makes equal steps of e multiply the zoom by equal factors: from 1 to 4, e
  // = 0.5 gives 2, not 2.5.
  const double zoom = std::exp(std::log(double(from.zoom)) + (std::log(double(to.zoom)) - std::log(double(from.zoom))) * e);
  const double hw = view.w() / 2.0, hh = view.h() / 2.0;
  // The position is the view's corner, so the centres are worked out first, blended, and turned
  // back into a corner with the zoom of this moment.
  const double c0x = from.pos.x + hw / from.zoom, c0y = from.pos.y + hh / from.zoom;
  const double c1x = to.pos.x + hw / to.zoom, c1y = to.pos.y + hh / to.zoom;
  const double cx = c0x + (c1x - c0x) * e, cy = c0y + (c1y - c0y) * e;
  doc::Camera cam;
  cam.zoom = float(zoom);
  cam.pos = {float(cx - hw / zoom), float(cy - hh / zoom)};
  return cam;
}

// Takes 16 world units off each side, rounded to whole pixels, and keeps at least 10: a card 200
// wide at zoom 1 wraps at 168.
float note_wrap_width(float width, float z) { return std::max(width - 2 * std::round(16 * z), 10.0f); }

float card_radius(float z) { return std::round(std::clamp(12 * z, 3.0f, 16.0f)); }

void hide_dots(const std::vector<Screen>& bodies, float k, Vec2 row, float step, float half, std::vector<char>& hidden) {
  std::fill(hidden.begin(), hidden.end(), 0);
  const float top = row.y - half, bottom = row.y + half;
  const int cols = int(hidden.size());
  for (const Screen& b : bodies) {
    // The whole height of the dots has to lie inside the body, a pixel clear of its edges, or the
    // body hides none of this row.
    if (top < b.min.y + 1 || bottom > b.max.y - 1) continue;
    // Away from the corners the body spans its full width.
    const bool middle = top >= b.min.y + k + 1 && bottom <= b.max.y - k - 1;
    // Level with the rounded corners the span is shortened by the full radius at both ends. That
    // may leave a few covered dots unmarked, but doesn't mark one that shows through a corner.
    const float left = middle ? b.min.x + 1 : b.min.x + k + 1, right = middle ? b.max.x - 1 : b.max.x - k - 1;
    // Solves for the dots whose both edges lie within left and right. With row.x 0, step 24, half
    // 1, left 10 and right 100, the range is ceil(11 / 24) = 1 to floor(99 / 24) = 4. An empty
    // `hidden` makes `to` -1, so nothing is written.
    const int from = std::max(0, int(std::ceil((left + half - row.x) / step)));
    const int to = std::min(cols - 1, int(std::floor((right - half - row.x) / step)));
    for (int i = from; i <= to; ++i) hidden[std::size_t(i)] = 1;
  }
}

Grid grid_for(float zoom) {
  Grid g;
  // Spacing doubles until dots are at least 18 pixels apart, which needs a positive zoom. At zoom
  // 0.5, 24 units would be 12 pixels, so it becomes 48 units, or 24 pixels.
  float s = 24;
  while (s * zoom < 18) s *= 2;
  const float S = s * zoom;
  g.spacing = s;
  g.opacity = std::clamp((S - 18) / 18, 0.35f, 1.0f);
  g.half = std::clamp(1.1f * std::sqrt(zoom), 0.7f, 1.4f);
  return g;
}

// The header test is strict: a point exactly on the line under the header still belongs to the
// header.
bool on_body(const doc::Node& n, Vec2 w) {
  return n.kind != doc::Kind::Zone && w.x >= n.rect.min.x && w.x <= n.rect.max.x && w.y >= n.rect.min.y &&
         w.y <= n.rect.max.y && w.y > n.rect.min.y + kHeader;
}

std::vector<bool> shown_flags(const doc::Page& page) {
  const auto rows = page.tree();
  std::vector<bool> out(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) out[i] = rows[i].shown;
  return out;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

Screen zone_tab(const doc::Camera& cam, const Screen& view, const doc::Node& zone) {
  const Vec2 o = to_screen(cam, view, zone.rect.min);
  // The width is estimated from the character count, not measured: ten characters give 74 + 24 =
  // 98 pixels.
  const float w = static_cast<float>(char_count(zone.name)) * 7.4f + 24;
  return {{o.x + 2, o.y - 26}, {o.x + 2 + w, o.y - 6}};
}

std::optional<std::uint64_t> pick(const doc::Page& page, const doc::Camera& cam, const Screen& view, Vec2 p) {
  // Filled at most once, and only when the point is on some tab, because it needs the page's whole
  // tree.
  std::optional<std::vector<bool>> shown;
  // Runs from the back of the list, where the front cards are; testing before the decrement keeps
  // the unsigned index from wrapping.
  for (std::size_t i = page.nodes.size(); i-- > 0;) {
    const doc::Node& n = page.nodes[i];
    if (n.kind != doc::Kind::Zone || n.locked || !n.visible) continue;
    const Screen tab = zone_tab(cam, view, n);
    if (p.x < tab.min.x || p.x > tab.max.x || p.y < tab.min.y || p.y > tab.max.y) continue;
    if (!shown) shown = shown_flags(page);
    if ((*shown)[i]) return n.id;
  }
  // The slack is divided by the zoom because hit() works in world units: 3 pixels at zoom 0.5 are
  // 6 units.
  return page.hit(to_world(cam, view, p), kPickSlack / cam.zoom);
}

// Ids that the page doesn't have are passed over; if none is left, there are no bounds and
// handle_at finds no handle.
std::optional<Rect> selection_bounds(const doc::Page& page, std::span<const std::uint64_t> selection) {
  std::optional<Rect> b;
  for (std::uint64_t id : selection)
    if (const doc::Node* n = page.find(id)) b = b ? bounds_union(*b, n->rect) : n->rect;
  return b;
}

std::optional<Handle> handle_at(const doc::Page& page, const doc::Camera& cam, const Screen& view,
                                std::span<const std::uint64_t> selection, Vec2 p) {
  const auto wb = selection_bounds(page, selection);
  if (!wb) return std::nullopt;
  const Screen b = rect_to_screen(cam, view, *wb);
  const struct {
    Vec2 at;
    Handle h;
  } corners[] = {{b.min, {-1, -1}}, {{b.max.x, b.min.y}, {1, -1}}, {{b.min.x, b.max.y}, {-1, 1}}, {b.max, {1, 1}}};
  // Corners go before edges, so near a corner both directions resize. On a box so small that the
  // corner circles overlap, the first in the list wins, beginning with the top left.
  for (const auto& c : corners)
    if (std::hypot(p.x - c.at.x, p.y - c.at.y) <= 8) return c.h;
  if (p.y >= b.min.y && p.y <= b.max.y) {
    if (std::abs(p.x - b.min.x) <= 4) return Handle{-1, 0};
    if (std::abs(p.x - b.max.x) <= 4) return Handle{1, 0};
  }
  if (p.x >= b.min.x && p.x <= b.max.x) {
    if (std::abs(p.y - b.min.y) <= 4) return Handle{0, -1};
    if (std::abs(p.y - b.max.y) <= 4) return Handle{0, 1};
  }
  return std::nullopt;
}

// Written as the negation of "outside", so a rectangle with NaN coordinates counts as on screen.
bool on_screen(const Screen& view, const Screen& r) {
  return !(r.max.x < view.min.x - 40 || r.min.x > view.max.x + 40 || r.max.y < view.min.y - 40 ||
           r.min.y > view.max.y + 40);
}

}  // namespace ui::canvas
