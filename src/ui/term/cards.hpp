#pragma once
// The terminal cards' painting hook as the canvas calls it, the cell under the
// pointer for the selection gesture, and the system clipboard. The state lives
// in the application (`terms`, `term_selection`, `focused_terminal`); these
// functions get it by reference.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/lib.hpp"
#include "ui/canvas/paint.hpp"
#include "ui/term/paint.hpp"
#include "ui/term/upkeep.hpp"

namespace ui::terminal {

// The system clipboard through SDL.
std::string sdl_clipboard_text();
void sdl_set_clipboard(const std::string& text);

// The canvas's hook for terminal and agent bodies, reading the application's
// fields at each call.
canvas::TerminalBodyPainter body_painter(Terms& terms, const std::optional<std::uint64_t>& focused,
                                         const std::optional<TermSelection>& selection);

// The canvas's hook for scrolling over a focused terminal's body: moves the
// view into history (positive lines: back), within what the screen holds.
std::function<void(const doc::Node&, int lines)> scroll_hook(Terms& terms);

// The cell under screen point `p` on a card whose top-left corner on screen
// is `card_min` (for the selection gesture). None without a terminal.
std::optional<CellPos> cell_under(Terms& terms, std::uint64_t card, ImVec2 card_min, float zoom, ImVec2 p);

}  // namespace ui::terminal
