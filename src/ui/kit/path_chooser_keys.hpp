#pragma once
// The keys the open chooser acts on, handed over from the frame's events: a
// key pressed and released within one frame never shows as pressed to the
// toolkit, and the chooser must not lose Enter, Escape or Tab.
#include <cstdint>

namespace ui::chooser {

enum class Key : std::uint8_t { Enter, Escape, Tab };
// Queues a key for the chooser's next draw.
void press(Key key);

}  // namespace ui::chooser
