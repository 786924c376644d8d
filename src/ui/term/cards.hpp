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
// fields at each call. Own cards (`me`) with no program running get a start
// button.
canvas::TerminalBodyPainter body_painter(Terms& terms, const std::optional<std::uint64_t>& focused,
                                         const std::optional<TermSelection>& selection, std::uint32_t me = 0);

// The label of the start button an own card shows while no program runs for
// it here ("Start", or "Restart" once it ran); none otherwise.
std::optional<std::string_view> start_label(const Terms& terms, const doc::Node& card, std::uint32_t me);

// The canvas's hook for a press on a terminal body: whether it is on the
// card's start button.
std::function<bool(const doc::Node&, const canvas::Screen& r, float zoom, canvas::Vec2 p)>
start_button_hook(Terms& terms, std::uint32_t me);

// The canvas's hook for the text selection gesture: starts the selection at
// the cell under the pointer, or moves its head there (see
// canvas::View::terminal_select).
std::function<bool(std::uint64_t card, canvas::Vec2 origin, float zoom, canvas::Vec2 p, bool start)>
select_hook(Terms& terms, std::optional<TermSelection>& selection);

// The canvas's hook for scrolling over a focused terminal's body: moves the
// view into history (positive lines: back), within what the screen holds.
std::function<void(const doc::Node&, int lines)> scroll_hook(Terms& terms);

// The cell under screen point `p` on a card whose top-left corner on screen
// is `card_min` (for the selection gesture). None without a terminal.
std::optional<CellPos> cell_under(Terms& terms, std::uint64_t card, ImVec2 card_min, float zoom, ImVec2 p);

}  // namespace ui::terminal
