/*
 * Keeps a grid over one page's cards so that a frame need only look at those near the view.
 * update() comes first and builds the grid once the page key has held still for two calls; near()
 * then gathers candidates from the cells under the view. Cards and zone tabs have separate grids,
 * because a tab keeps its size on screen while the zone scales. Results are positions in the
 * page's node list at build time, so the key has to change whenever that list or its rectangles
 * do. Without an answer from near(), the caller has to consider every card.
 */
#include "ui/canvas/cull.hpp"

#include <algorithm>
#include <cmath>

namespace ui::canvas {

namespace {

// A card overlapping more cells than this is checked every frame instead.
constexpr std::int64_t kMostCells = 64;

// Both halves go through 32 bits unsigned, so y cannot spill into the upper half that holds x.
std::uint64_t cell_key(int x, int y) { return std::uint64_t(std::uint32_t(x)) << 32 | std::uint32_t(y); }

bool finite(const Rect& r) {
  return std::isfinite(r.min.x) && std::isfinite(r.min.y) && std::isfinite(r.max.x) && std::isfinite(r.max.y);
}

Rect normalised(const Rect& r) {
  return {{std::min(r.min.x, r.max.x), std::min(r.min.y, r.max.y)}, {std::max(r.min.x, r.max.x), std::max(r.min.y, r.max.y)}};
}

}  // namespace

// A key seen for the first time only drops the old grid; the same key on the next call builds the
// new one. While a drag changes the page every frame, no time goes into grids that would be stale
// a frame later.
void PaintIndex::update(const doc::Page& page, const PageKey& key) {
  if (ready(key)) return;
  const bool stable = key == last_seen_;
  last_seen_ = key;
  if (!stable) {
    built_ = false;
    return;
  }
  build(page);
  key_ = key;
  built_ = true;
}

void PaintIndex::build(const doc::Page& page) {
  rows_ = page.tree();
  cards_.clear();
  tabs_.clear();
  always_.clear();
  widest_tab_ = 0;
  // The grid spans the finite cards' bounds in cells holding a few cards each.
  std::optional<Rect> b;
  for (const doc::Node& n : page.nodes) {
    if (!finite(n.rect)) continue;
    const Rect r = normalised(n.rect);
    if (!b) b = r;
    b->min.x = std::min(b->min.x, r.min.x), b->min.y = std::min(b->min.y, r.min.y);
    b->max.x = std::max(b->max.x, r.max.x), b->max.y = std::max(b->max.y, r.max.y);
  }
  // With no finite card the grid falls back to a few cells at the origin, so the divisions below
  // stay valid.
  if (!b) b = Rect{};
  const double w = std::max(double(b->max.x) - b->min.x, 1.0), h = std::max(double(b->max.y) - b->min.y, 1.0);
  // Aims at four cards per cell. 400 cards spread over 4000 by 1000 units ask for 100 cells, so a
  // cell is sqrt(4000000 / 100) = 200 units wide and the grid is 21 by 6.
  const double cells = std::clamp(double(page.nodes.size()) / 4, 1.0, double(1 << 20));
  double size = std::sqrt(w * h / cells);
  // Keeps either side to 4097 cells at most, however long and thin the page is, and a cell to at
  // least one unit.
  size = std::max({size, w / 4096, h / 4096, 1.0});
  cells_ = {b->min.x, b->min.y, float(size), int(std::ceil(w / size)) + 1, int(std::ceil(h / size)) + 1};
  auto cell_x = [&](double x) { return int(std::clamp(std::floor((x - cells_.x0) / cells_.size), 0.0, double(cells_.nx - 1))); };
  auto cell_y = [&](double y) { return int(std::clamp(std::floor((y - cells_.y0) / cells_.size), 0.0, double(cells_.ny - 1))); };
  for (std::uint32_t i = 0; i < page.nodes.size(); ++i) {
    const doc::Node& n = page.nodes[i];
    // A NaN or infinite corner has no cell, so the card is a candidate in every query.
    if (!finite(n.rect)) {
      always_.push_back(i);
      continue;
    }
    const Rect r = normalised(n.rect);
    const int x0 = cell_x(r.min.x), x1 = cell_x(r.max.x), y0 = cell_y(r.min.y), y1 = cell_y(r.max.y);
    // A card over 8 by 8 cells is still entered in the grid; one over 9 by 8, which makes 72, goes
    // to the always-checked list.
    if (std::int64_t(x1 - x0 + 1) * (y1 - y0 + 1) > kMostCells) {
      always_.push_back(i);
    } else {
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) cards_[cell_key(x, y)].push_back(i);
    }
    // Zones get a tab entry even when their body went to the always-checked list.
    if (n.kind == doc::Kind::Zone) {
      // The tab hangs from the zone's first corner, whatever the order of its corners.
      tabs_[cell_key(cell_x(n.rect.min.x), cell_y(n.rect.min.y))].push_back(i);
      widest_tab_ = std::max(widest_tab_, float(char_count(n.name)) * 7.4f + 26);  // as zone_tab() measures it
    }
  }
}

// Clamps to the grid as build() does, so a view beyond the edge reads the border cells. A card
// spanning several cells is added once for each of them; near() removes the repeats.
void PaintIndex::collect(const Rect& world, const std::unordered_map<std::uint64_t, std::vector<std::uint32_t>>& grid,
                         std::vector<std::uint32_t>& out) const {
  const int x0 = int(std::clamp(std::floor((double(world.min.x) - cells_.x0) / cells_.size), 0.0, double(cells_.nx - 1)));
  const int x1 = int(std::clamp(std::floor((double(world.max.x) - cells_.x0) / cells_.size), 0.0, double(cells_.nx - 1)));
  const int y0 = int(std::clamp(std::floor((double(world.min.y) - cells_.y0) / cells_.size), 0.0, double(cells_.ny - 1)));
  const int y1 = int(std::clamp(std::floor((double(world.max.y) - cells_.y0) / cells_.size), 0.0, double(cells_.ny - 1)));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (auto it = grid.find(cell_key(x, y)); it != grid.end()) out.insert(out.end(), it->second.begin(), it->second.end());
}

std::optional<std::vector<std::uint32_t>> PaintIndex::near(const doc::Camera& cam, const Screen& view, float slack) const {
  const float z = cam.zoom;
  // Written as a negation so that a NaN zoom is refused too.
  if (!built_ || !(z > 0) || !std::isfinite(z)) return std::nullopt;
  // The view in world units, grown by the slack and a margin for rounding.
  const float grow = (slack + 16) / z;
  // Slack and margin are screen lengths, hence the division by zoom: with no slack, zoom 0.5
  // widens the view by 32 world units on each side.
  const Rect vis = visible_world(cam, view);
  const Rect world{{vis.min.x - grow, vis.min.y - grow}, {vis.max.x + grow, vis.max.y + grow}};
  // The tabs: above a zone's corner, reaching right by the widest tab.
  const Rect tabs{{world.min.x - (widest_tab_ + 8) / z, world.min.y - 8 / z}, {world.max.x + 8 / z, world.max.y + 40 / z}};
  if (!std::isfinite(world.min.x) || !std::isfinite(world.max.x) || !std::isfinite(world.min.y) ||
      !std::isfinite(world.max.y) || !std::isfinite(tabs.min.x))
    return std::nullopt;
  const double span = double(tabs.max.x - tabs.min.x) * double(tabs.max.y - tabs.min.y);
  // Gives up when the tab area covers more than a quarter of the grid, where visiting the cells
  // would save little. In a 21 by 6 grid that is anything above 31.5 cells.
  if (span / (double(cells_.size) * cells_.size) > double(cells_.nx) * cells_.ny / 4) return std::nullopt;
  std::vector<std::uint32_t> out(always_);
  collect(world, cards_, out);
  collect(tabs, tabs_, out);
  // Sorting restores page order and puts repeats side by side, which unique() needs.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace ui::canvas
