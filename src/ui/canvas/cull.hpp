#pragma once
// Which cards a frame of the canvas needs to look at. With many cards on a
// page and few on screen, walking every card each frame costs more than
// painting the few: this index keeps the cards' tree rows and a grid of the
// world, made once the page has stayed the same for a frame, so a frame
// visits only the cards near the visible part. It only ever narrows the
// candidates; the painter's own on-screen test still decides.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "doc/lib.hpp"
#include "ui/canvas/geometry.hpp"
#include "ui/canvas/revision.hpp"

namespace ui::canvas {

class PaintIndex {
 public:
  // Call once a frame with the page as it is about to be painted. The index
  // is made again when the page changed and then stayed the same for a frame
  // (not during a drag, which changes it every frame).
  void update(const doc::Page& page, const PageKey& key);
  // Whether the index describes this page as it is now.
  bool ready(const PageKey& key) const { return built_ && key_ == key; }

  // The tree rows of the page (as Page::tree()).
  const std::vector<doc::TreeInfo>& rows() const { return rows_; }
  // Positions, in list order, of every card whose rectangle may be within
  // `slack` screen units of the view, and of every zone whose name tab may
  // be; none when the view covers so much of the page that walking every
  // card is as cheap.
  std::optional<std::vector<std::uint32_t>> near(const doc::Camera& cam, const Screen& view, float slack) const;

 private:
  struct Cells {
    float x0 = 0, y0 = 0, size = 1;
    int nx = 0, ny = 0;
  };
  void build(const doc::Page& page);
  void collect(const Rect& world, const std::unordered_map<std::uint64_t, std::vector<std::uint32_t>>& grid,
               std::vector<std::uint32_t>& out) const;

  PageKey key_, last_seen_;
  bool built_ = false;
  std::vector<doc::TreeInfo> rows_;
  Cells cells_;
  // Cards by the grid cells their rectangle overlaps; zones also by the cell
  // of their top-left corner, where the name tab hangs.
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cards_, tabs_;
  std::vector<std::uint32_t> always_;  // too large for the grid, or not finite
  float widest_tab_ = 0;               // screen units
};

}  // namespace ui::canvas
