#pragma once
// SDL key presses as the shortcut tables see them: Ctrl stands for the
// command key on this platform.
#include <SDL.h>

#include "ui/canvas/shortcuts.hpp"

namespace ui::keys {

KeyEvent key_event_from_sdl(const SDL_KeyboardEvent& e);

}  // namespace ui::keys
