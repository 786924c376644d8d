#pragma once
// Painting of the central canvas: background, dot grid, cards back to front
// (tiny cards batched into one mesh, zones as tinted areas, full cards by the
// card painter), zone name tabs, snap guides and the rubber band. Rebuilt
// every frame from the page, the camera and a few facts; nothing is kept.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "doc/lib.hpp"
#include "ui/canvas/cull.hpp"
#include "ui/canvas/geometry.hpp"
#include "ui/canvas/snap.hpp"

namespace ui::canvas {

// What the card painter needs beyond the card itself.
struct CardFacts {
  bool focused = false;
  bool hovered = false;
  bool editor_shown = false;   // the in-place editor draws this card's text
  bool owner_other = false;    // the owner is another participant
  bool owner_present = true;   // the owner is this computer or in the session
  std::string owner_face;      // the owner's avatar key, when another participant owns the card
  bool active = false;         // running, with output in the last 1.2 s
};

// The terminal screen of a terminal or agent card is painted by the terminal
// code; the canvas calls this hook with the card's body (below the header).
using TerminalBodyPainter = std::function<void(ImDrawList*, const doc::Node&, const Screen& body, float zoom)>;

// Colours a file card's visible lines; returns the spans per line. Supplied
// by the syntax adapter; null paints plain text.
struct Span {
  std::uint32_t begin = 0, end = 0;  // byte range within the line
  ImU32 color = 0;
};
using FileColourer = std::function<const std::vector<std::vector<Span>>*(const doc::Node&, std::string_view text)>;

void paint_card(ImDrawList* dl, const doc::Node& card, const Screen& r, float z, const CardFacts& facts,
                const TerminalBodyPainter* terminal_body, const FileColourer* colourer);

// Another participant's pointer with a name pill and, given its key, their face.
void paint_cursor(ImDrawList* dl, ImU32 color, std::string_view name, ImVec2 p, std::string_view face = {});

struct CanvasFrame {
  const doc::Page* page = nullptr;
  Screen view;
  std::optional<std::uint64_t> hovered;
  std::optional<std::uint64_t> focused;
  std::optional<std::uint64_t> editing;  // card whose text the editor draws
  std::uint32_t me = 0;
  std::span<const Guide> guides;
  std::optional<Screen> band;  // rubber band on screen
  const TerminalBodyPainter* terminal_body = nullptr;
  const FileColourer* colourer = nullptr;
  // Facts the canvas cannot know itself (activity of terminals); may be null.
  std::function<bool(const doc::Node&)> is_active;
  // The page's tree rows and the cards near the view, when kept for this
  // page as it is now; null: every card is looked at.
  const PaintIndex* index = nullptr;
  // A participant's avatar key, and whether they are in the session; may be null.
  std::function<std::string(std::uint32_t)> peer_face;
  std::function<bool(std::uint32_t)> peer_present;
};

// Paints one frame of the canvas into `dl` (clipped by the caller).
void paint_canvas(ImDrawList* dl, const CanvasFrame& f);

}  // namespace ui::canvas
