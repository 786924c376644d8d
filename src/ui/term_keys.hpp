#pragma once
// Typing into the focused terminal card: the frame's SDL events mapped onto
// the terminal's key encoding. Ctrl stands for the command key on this
// platform, so inside a focused terminal Ctrl+letter belongs to the program
// and the clipboard moves to Ctrl+Shift+C and Ctrl+Shift+V (as terminal
// programs on Linux do); Ctrl+Escape stays for the shortcut that releases the
// focus. The Super key never reaches the terminal.
//
// The namespace is `ui::terminal`, not `ui::term`, so that `term::` inside
// namespace ui keeps naming the terminal module.
#include <SDL.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "term/keys.hpp"
#include "ui/input.hpp"

namespace ui::terminal {

// The terminal's name for a key, or none for keys it never encodes itself
// (their characters arrive as text input).
std::optional<::term::Key> key_from_sdl(SDL_Keycode sym);
// SDL modifier state as the terminal's modifier bits (Super is Command).
std::uint8_t mods_from_sdl(std::uint16_t mod);

// What the focused terminal took from one frame's events.
struct Typed {
  std::string bytes;   // for the program, in the order typed
  int scroll = 0;      // lines to scroll the view back (negative: forward)
  bool copy = false;   // Ctrl+Shift+C: copy the terminal's selection
};

// Runs over the untaken events in order and marks those the terminal takes:
// key presses the encoding produces bytes or a scroll for, text input, and
// the copy and paste keys. `clipboard` is asked for the text of a paste (at
// the moment the key is seen, so typing before and after keeps its order).
Typed take_terminal_input(std::vector<InputEvent>& events, bool app_cursor, bool bracketed_paste,
                          const std::function<std::string()>& clipboard);

}  // namespace ui::terminal
