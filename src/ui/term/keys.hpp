#pragma once
// Typing into the focused terminal card: the frame's SDL events mapped onto
// the terminal's key encoding. Ctrl stands for the command key on this
// platform, so inside a focused terminal Ctrl+letter belongs to the program
// and the clipboard moves to Ctrl+Shift+C and Ctrl+Shift+V (as terminal
// programs on Linux do); Ctrl+Escape stays for the shortcut that releases the
// focus, and the application's own Ctrl+Shift shortcuts (new terminal, new
// agent) stay the application's. The Super key never reaches the terminal.
//
// The namespace is `ui::terminal`, not `ui::term`, so that `term::` inside
// namespace ui keeps naming the terminal module.
#include <SDL.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/lib.hpp"
#include "term/keys.hpp"
#include "ui/shell/input.hpp"
#include "ui/term/upkeep.hpp"
#include "ui/kit/toast.hpp"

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
  bool enter = false;  // Enter was among the keys
};

// Runs over the untaken events in order and marks those the terminal takes:
// key presses the encoding produces bytes or a scroll for, text input, and
// the copy and paste keys. `clipboard` is asked for the text of a paste (at
// the moment the key is seen, so typing before and after keeps its order).
// Presses for which `application_key` holds stay in the queue.
Typed take_terminal_input(std::vector<InputEvent>& events, bool app_cursor, bool bracketed_paste,
                          const std::function<std::string()>& clipboard,
                          const std::function<bool(const SDL_KeyboardEvent&)>& application_key = {});

// A cell of a terminal's view.
struct CellPos {
  std::uint16_t row = 0, col = 0;
  friend bool operator==(const CellPos&, const CellPos&) = default;
};

// A text selection inside one terminal card.
struct TermSelection {
  std::uint64_t card = 0;
  CellPos anchor, head;
};

// What typing needs from outside the terminal.
struct InputServices {
  std::function<void(std::string, toast::Level)> toast;
  // Whether a toast starting with this text was pushed within the seconds.
  std::function<bool(std::string_view prefix, double seconds)> toasted_recently;
  std::function<std::string(std::uint32_t owner)> owner_name;
  // Typed input for a card another computer runs (with a session); null
  // without one.
  std::function<void(std::uint64_t card, std::vector<std::uint8_t> bytes)> send_input;
  std::function<std::string()> clipboard_text;        // the system clipboard
  std::function<void(const std::string&)> set_clipboard;
  // Presses the application keeps over a focused terminal (its Ctrl+Shift
  // shortcuts); null: none.
  std::function<bool(const SDL_KeyboardEvent&)> application_key;
  // Starts the program of an own card that has none running (Enter on it).
  std::function<void(std::uint64_t card)> start;
};

// The notice for typing into an own card whose program is not running.
inline constexpr std::string_view kNotRunning = "This terminal isn't running. Press Enter to start it.";

// The focused terminal takes its keys from `input` (they leave the queue for
// the shortcuts and the toolkit), scrolls, copies its selection, and sends
// what was typed: to its program when this computer (`me`) owns the card, to
// the owner when typing is shared, else nowhere with a "View only" notice at
// most every 2 s. On an own card with no program running, Enter starts it and
// other typing only brings up a notice saying so (at most every 2 s). Does nothing when no terminal or agent card of `page` is
// focused or it has no terminal; the caller skips it while the command
// palette or onboarding has the keyboard.
void terminal_input(FrameInput& input, Terms& terms, std::optional<TermSelection>& selection,
                    const doc::Page& page, std::optional<std::uint64_t> focused, std::uint32_t me,
                    const InputServices& services);

}  // namespace ui::terminal
