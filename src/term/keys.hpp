#pragma once
// Key encoding for terminal cards: which bytes a pressed key sends to the
// program, as an xterm would. GUI-free: the interface maps its toolkit's keys
// and modifiers onto these and hands over typed text (Text events) itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace term {

enum class Key : std::uint8_t {
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Space, Backslash, LeftBracket, RightBracket,
  ArrowUp, ArrowDown, ArrowRight, ArrowLeft,
  Escape, Tab, Backspace, Enter, Insert, Delete, Home, End, PageUp, PageDown,
  Other,  // digits, punctuation, function keys...: their text arrives as Text events
};

// Modifier bits.
enum Mod : std::uint8_t {
  kModShift = 1 << 0,
  kModCtrl = 1 << 1,
  kModAlt = 1 << 2,     // Option
  kModCommand = 1 << 3, // Command (Super): application shortcuts, never the terminal
};

// Lines a Shift+PageUp / Shift+PageDown scrolls the view.
inline constexpr int kPageScrollLines = 20;

struct KeyOutcome {
  std::string bytes;  // to send to the program
  int scroll = 0;     // lines to scroll the view back (negative: forward)
  // The key belongs to the terminal; the event leaves the GUI's queue.
  bool consumed() const { return !bytes.empty() || scroll != 0; }
};

// A pressed key (auto-repeat included): Shift+PageUp/PageDown scroll; Ctrl
// without Alt gives control characters for letters, Space, \ [ ]; then the
// keys of encode_key. With Command held nothing is produced, so application
// shortcuts stay reachable.
KeyOutcome encode_key_press(Key key, std::uint8_t mods, bool app_cursor);

// The named keys alone: arrows (ESC O x in application-cursor mode, Alt+Left
// and Alt+Right as word moves ESC b / ESC f), Escape, Tab (Shift: ESC [ Z),
// Backspace (Alt: 0x17), Enter, Insert, Delete, Home, End, PageUp, PageDown.
std::optional<std::string> encode_key(Key key, std::uint8_t mods, bool app_cursor);

// A paste: line feeds become carriage returns (a CR LF pair becomes one CR).
// In bracketed-paste mode the text is wrapped in ESC [200~ .. ESC [201~ and
// may not end the paste early: the paste-end sequence and every ESC are
// removed from it.
std::string encode_paste(std::string_view text, bool bracketed);

}  // namespace term
