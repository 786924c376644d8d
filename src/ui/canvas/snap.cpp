// Moving, snapping, resizing and the rubber band.
#include "ui/canvas/snap.hpp"

#include <algorithm>
#include <cmath>

namespace ui::canvas {

// Turns pointer positions into card rectangles and selections. Each gesture has a start function
// that captures what its later steps read: start rectangles, copies of the selected nodes, or the
// scope zone and base selection of a band. The update functions for moving and resizing then write
// new rectangles straight into the page, while the band only returns ids. Parents change in
// drop_into_zones alone, so a card dragged across zones keeps its old parent until then. Moves and
// resizes round to the step computed here, for example 1 at zoom 0.5 and 0.25 at zoom 4.
float grid_step(float zoom) { return std::min(1.0f, 1.0f / std::max(zoom, 0.001f)); }

Vec2 min_size(doc::Kind k) {
  switch (k) {
    case doc::Kind::Zone: return {240, 160};
    case doc::Kind::Note: return {160, 100};
    default: return {260, 140};
  }
}

// Takes the larger minimum on each axis separately, so a zone and a card of the default kind
// together need 260 by 160, which neither asks for alone. An empty list gives zero.
Vec2 min_size(const std::vector<doc::Node>& nodes) {
  Vec2 m{0, 0};
  for (const auto& n : nodes) {
    const Vec2 k = min_size(n.kind);
    m = {std::max(m.x, k.x), std::max(m.y, k.y)};
  }
  return m;
}

namespace {

// Rounds to the nearest multiple of `g`: 10.3 with a step of 0.25 becomes 41 steps, or 10.25.
float snap_to(float v, float g) { return round_half_away(v / g) * g; }

// Parents' ids: a zone that holds cards is a band scope.
doc::IdSet parent_ids(const doc::Page& page) {
  doc::IdSet out;
  for (const auto& n : page.nodes)
    if (n.parent) out.insert(*n.parent);
  return out;
}

}  // namespace

Drag::Move start_move(const doc::Page& page, std::span<const std::uint64_t> selection, Vec2 origin) {
  Drag::Move m;
  m.origin = origin;
  // The lock is tested on the roots only; a locked card under an unlocked root still gets a start
  // rectangle and travels with it.
  for (std::uint64_t id : page.roots(selection))
    if (const doc::Node* n = page.find(id); n && !n->locked) m.ids.push_back(id);
  const doc::IdSet moving = page.with_descendants(m.ids);
  for (const auto& n : page.nodes)
    if (moving.contains(n.id)) m.start.emplace(n.id, n.rect);
  return m;
}

std::vector<Rect> snap_candidates(const doc::Page& page, const Rect& visible, const Drag::Move& move) {
  std::vector<Rect> out;
  std::optional<std::vector<bool>> shown;
  for (std::size_t i = 0; i < page.nodes.size(); ++i) {
    const doc::Node& n = page.nodes[i];
    if (!overlaps(n.rect, visible) || move.start.contains(n.id)) continue;
    // The flags are computed once, when the first card passes the cheaper tests, and are indexed
    // like `page.nodes`.
    if (!shown) shown = shown_flags(page);
    if ((*shown)[i]) out.push_back(n.rect);
  }
  return out;
}

void update_move(doc::Page& page, const Drag::Move& move, std::span<const Rect> candidates, Vec2 pointer_world,
                 float zoom, std::vector<Guide>& guides) {
  if (move.ids.empty() || move.start.empty()) return;
  const Vec2 delta{pointer_world.x - move.origin.x, pointer_world.y - move.origin.y};
  // Only the roots shape the box that snaps; their descendants follow by the same offset.
  std::optional<Rect> b;
  for (std::uint64_t id : move.ids)
    if (auto it = move.start.find(id); it != move.start.end()) b = b ? bounds_union(*b, it->second) : it->second;
  if (!b) return;
  const Rect m{{b->min.x + delta.x, b->min.y + delta.y}, {b->max.x + delta.x, b->max.y + delta.y}};
  // Six screen pixels in world units, so the pull feels the same at any zoom: 3 units at zoom 2.
  const float t = 6.0f / zoom;

  struct Pick {
    float d = 0;
    float line = 0;
    float lo = 0, hi = 0;  // the candidate's extent along the guide
  };
  // Compares both edges and the centre of the moved box with those of each candidate and keeps the
  // smallest offset. The strict comparison lets the first of equals win: a box at 103 to 203 near
  // a candidate at 100 to 200 is off by -3 on all three lines, and the guide goes to 100.
  auto best_on_axis = [&](bool vertical) {
    std::optional<Pick> best;
    for (const Rect& c : candidates) {
      const float cl = vertical ? c.min.x : c.min.y, ch = vertical ? c.max.x : c.max.y;
      const float ml = vertical ? m.min.x : m.min.y, mh = vertical ? m.max.x : m.max.y;
      const float clines[3] = {cl, (cl + ch) / 2, ch};
      const float mlines[3] = {ml, (ml + mh) / 2, mh};
      for (float cline : clines)
        for (float mline : mlines) {
          const float d = cline - mline;
          if (std::abs(d) > t) continue;
          if (!best || std::abs(d) < std::abs(best->d))
            best = Pick{d, cline, vertical ? c.min.y : c.min.x, vertical ? c.max.y : c.max.x};
        }
    }
    return best;
  };
  const auto vx = best_on_axis(true);
  const auto hy = best_on_axis(false);
  const float dx = vx ? vx->d : 0, dy = hy ? hy->d : 0;
  guides.clear();
  // The guide runs across both the candidate and the moved box. The box's extent includes the
  // other axis's snap, so the line reaches where that snap puts it.
  if (vx) guides.push_back({{vx->line, std::min(m.min.y + dy, vx->lo)}, {vx->line, std::max(m.max.y + dy, vx->hi)}});
  if (hy) guides.push_back({{std::min(m.min.x + dx, hy->lo), hy->line}, {std::max(m.max.x + dx, hy->hi), hy->line}});

  const float g = grid_step(zoom);
  // The grid is applied last, and only to the corner of the common box. The one offset that
  // results moves every card, so their spacing survives: a start at 10.4 moved by 5 without a
  // guide lands on 15, and all cards shift by 4.6.
  const Vec2 n{snap_to(b->min.x + delta.x + dx, g), snap_to(b->min.y + delta.y + dy, g)};
  const Vec2 d{n.x - b->min.x, n.y - b->min.y};
  for (auto& node : page.nodes)
    if (auto it = move.start.find(node.id); it != move.start.end())
      node.rect = {{it->second.min.x + d.x, it->second.min.y + d.y}, {it->second.max.x + d.x, it->second.max.y + d.y}};
}

void drop_into_zones(doc::Page& page, const Drag::Move& move) {
  for (std::uint64_t root : move.ids) {
    const doc::Node* n = page.find(root);
    if (!n) continue;
    const Vec2 c = centre(n->rect);
    const std::uint64_t ids[] = {root};
    // The moved subtree is excluded, otherwise a zone could be found under its own centre and
    // become its own parent.
    const auto zone = page.zone_at(c, page.with_descendants(ids));
    if (zone == n->parent) continue;
    auto block = page.remove_subtree(root);
    page.insert_front(std::move(block), zone);
  }
}

std::optional<Drag::Resize> start_resize(const doc::Page& page, std::span<const std::uint64_t> selection,
                                         Handle handle) {
  Drag::Resize r;
  r.handle = handle;
  for (std::uint64_t id : selection)
    if (const doc::Node* n = page.find(id)) r.nodes.push_back(*n);
  // Must come before the bounds are dereferenced, since they need at least one card that was
  // found.
  if (r.nodes.empty()) return std::nullopt;
  r.bounds = *selection_bounds(page, selection);
  return r;
}

void update_resize(doc::Page& page, const Drag::Resize& r, Vec2 pointer_world, float zoom, bool keep_aspect) {
  if (r.nodes.empty()) return;
  const Rect& b = r.bounds;
  const int hx = r.handle.x, hy = r.handle.y;
  const float bw = b.max.x - b.min.x, bh = b.max.y - b.min.y;
  // The anchor is the edge opposite the handle, which stays put; an axis the handle does not drag
  // is anchored at its centre.
  const float ax = hx == 1 ? b.min.x : hx == -1 ? b.max.x : (b.min.x + b.max.x) / 2;
  const float ay = hy == 1 ? b.min.y : hy == -1 ? b.max.y : (b.min.y + b.max.y) / 2;
  const Vec2 mins = min_size(r.nodes);
  const float g = grid_step(zoom);
  const float qx = round_half_away(pointer_world.x / g), qy = round_half_away(pointer_world.y / g);
  float w = bw, h = bh;
  // Multiplying by the handle's sign makes the extent positive on either side: with the left
  // handle of a box from 100 to 400, a pointer at 150 gives 250. A pointer beyond the anchor gives
  // a negative extent, which the minimum replaces, so the box never flips.
  if (hx != 0) w = std::max(hx * (qx * g - ax), mins.x);
  if (hy != 0) h = std::max(hy * (qy * g - ay), mins.y);
  if (keep_aspect && (hx != 0 || hy != 0)) {
    const float sx = w / std::max(bw, 0.001f), sy = h / std::max(bh, 0.001f);
    // A corner takes the larger scale, so neither side falls below the minimum just applied: 300
    // by 200 dragged to 330 by 300 becomes 450 by 300.
    const float s = hx != 0 && hy != 0 ? std::max(sx, sy) : hx != 0 ? sx : sy;
    w = bw * s;
    h = bh * s;
  }
  const float left = hx == 1 ? ax : hx == -1 ? ax - w : ax - w / 2;
  const float top = hy == 1 ? ay : hy == -1 ? ay - h : ay - h / 2;
  // A box with practically no extent on an axis keeps scale 1 there instead of dividing by almost
  // zero.
  const float kx = bw > 0.001f ? w / bw : 1, ky = bh > 0.001f ? h / bh : 1;
  for (const auto& start : r.nodes) {
    doc::Node* n = page.find(start.id);
    if (!n) continue;
    const float x0 = (start.rect.min.x - b.min.x) * kx + left, x1 = (start.rect.max.x - b.min.x) * kx + left;
    const float y0 = (start.rect.min.y - b.min.y) * ky + top, y1 = (start.rect.max.y - b.min.y) * ky + top;
    const Vec2 lo{std::min(x0, x1), std::min(y0, y1)}, hi{std::max(x0, x1), std::max(y0, y1)};
    const Vec2 lt{snap_to(lo.x, g), snap_to(lo.y, g)};
    // The size is rounded apart from the position, so it does not depend on where the card lies:
    // edges at 10.4 and 20.6 give 10 and a width of 10, not a right edge of 21.
    const Vec2 sz{snap_to(hi.x - lo.x, g), snap_to(hi.y - lo.y, g)};
    n->rect = {lt, {lt.x + sz.x, lt.y + sz.y}};
  }
}

Drag::Marquee start_marquee(const doc::Page& page, std::vector<std::uint64_t> base, Vec2 origin) {
  Drag::Marquee m;
  m.origin = origin;
  m.base = std::move(base);
  const doc::IdSet parents = parent_ids(page);
  const auto shown = shown_flags(page);
  // Walks from the end, so the last matching zone in the list wins. With no match the scope stays
  // empty, which selects among cards without a parent.
  for (std::size_t i = page.nodes.size(); i-- > 0;) {
    const doc::Node& n = page.nodes[i];
    if (n.kind == doc::Kind::Zone && contains(n.rect, origin) && parents.contains(n.id) && shown[i]) {
      m.scope = n.id;
      break;
    }
  }
  return m;
}

std::vector<std::uint64_t> marquee_selection(const doc::Page& page, const Drag::Marquee& m, Vec2 p) {
  const Rect band{{std::min(m.origin.x, p.x), std::min(m.origin.y, p.y)},
                  {std::max(m.origin.x, p.x), std::max(m.origin.y, p.y)}};
  std::vector<std::uint64_t> out = m.base;
  const auto shown = shown_flags(page);
  for (std::size_t i = 0; i < page.nodes.size(); ++i) {
    const doc::Node& n = page.nodes[i];
    if (n.parent != m.scope || n.locked || !shown[i] || !overlaps(n.rect, band)) continue;
    // Base cards are already in the result and stay selected whether or not the band touches them.
    if (std::find(m.base.begin(), m.base.end(), n.id) != m.base.end()) continue;
    out.push_back(n.id);
  }
  return out;
}

}  // namespace ui::canvas
