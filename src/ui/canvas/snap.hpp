#pragma once
// The pointer gestures' data and their per-frame updates: moving with snap
// guides and the drop into zones, resizing with minimum sizes and aspect, and
// the rubber band. Every frame recomputes from the gesture's start data, so
// rounding never accumulates and a pointer back at the origin restores the
// start layout (up to the grid).
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "doc/lib.hpp"
#include "ui/canvas/geometry.hpp"

namespace ui::canvas {

struct Drag {
  struct None {};
  struct Pan {};
  struct Move {
    std::vector<std::uint64_t> ids;        // roots being moved
    std::map<std::uint64_t, Rect> start;   // every moving card's rectangle at the start
    Vec2 origin;                           // world point where the gesture started
  };
  struct Marquee {
    Vec2 origin;
    std::vector<std::uint64_t> base;       // selection kept under the band
    std::optional<std::uint64_t> scope;    // zone whose direct children the band selects
  };
  struct Resize {
    Handle handle;
    Rect bounds;
    std::vector<doc::Node> nodes;          // the selected cards at the start
  };
  struct SelectText {
    Screen area;
    std::uint64_t card = 0;
  };
  using Value = std::variant<None, Pan, Move, Marquee, Resize, SelectText>;
};

// One snap guide: a segment between two world points.
using Guide = std::pair<Vec2, Vec2>;

// Grid step of a move or resize: whole units at zoom <= 1, one screen pixel
// when zoomed in.
float grid_step(float zoom);

// Minimum size of the selection box while resizing, per kind.
Vec2 min_size(doc::Kind k);
Vec2 min_size(const std::vector<doc::Node>& nodes);

// Starts a move of the selection: the unlocked roots and the start rectangle
// of every card under them.
Drag::Move start_move(const doc::Page& page, std::span<const std::uint64_t> selection, Vec2 origin);

// The candidates a move snaps to: cards overlapping the visible world
// rectangle, not moving, shown.
std::vector<Rect> snap_candidates(const doc::Page& page, const Rect& visible, const Drag::Move& move);

// One frame of a move: sets the moving cards' rectangles and the guides.
void update_move(doc::Page& page, const Drag::Move& move, std::span<const Rect> candidates, Vec2 pointer_world,
                 float zoom, std::vector<Guide>& guides);

// The end of a move: each moved root goes into the innermost zone under its
// centre (or to the top level), unless that is where it already is.
void drop_into_zones(doc::Page& page, const Drag::Move& move);

// Starts a resize of the selection; nullopt when nothing selected is on the page.
std::optional<Drag::Resize> start_resize(const doc::Page& page, std::span<const std::uint64_t> selection,
                                         Handle handle);
// One frame of a resize.
void update_resize(doc::Page& page, const Drag::Resize& r, Vec2 pointer_world, float zoom, bool keep_aspect);

// Starts a rubber band at world point `origin`.
Drag::Marquee start_marquee(const doc::Page& page, std::vector<std::uint64_t> base, Vec2 origin);
// The selection under the band spanned by the origin and `pointer_world`.
std::vector<std::uint64_t> marquee_selection(const doc::Page& page, const Drag::Marquee& m, Vec2 pointer_world);

}  // namespace ui::canvas
