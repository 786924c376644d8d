#pragma once
// The application's keyboard shortcuts as data: the three pattern tables, the
// matching rule, which tables are live in which state, and what each recorded
// press does. The frame takes matching presses out of its input before any
// widget sees them, then carries them out in table order.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ui::keys {

// The keys the tables name; everything else is Other.
enum class Key : std::uint8_t {
  Other, A, C, D, F, H, I, K, N, O, P, S, T, V, X, Z,
  Num0, Num1, Num2, Comma, Backslash, LeftBracket, RightBracket, Equals, Plus, Minus,
  Left, Right, Up, Down, Escape, Enter, Backspace, Delete,
};

// Only command (Ctrl here), shift and alt take part in matching.
struct Mods {
  bool command = false;
  bool shift = false;
  bool alt = false;
  friend bool operator==(const Mods&, const Mods&) = default;
};

struct Pattern {
  Mods mods;
  Key key = Key::Other;
  friend bool operator==(const Pattern&, const Pattern&) = default;
};

// One key event of the frame as the tables see it. A press matches a pattern
// by its logical or its physical key (so Shift+1 matches on layouts where that
// press types "!").
struct KeyEvent {
  Key logical = Key::Other;
  Key physical = Key::Other;
  Mods mods;
  bool press = true;  // auto-repeated presses count
  bool taken = false;
};

bool matches(const KeyEvent& e, const Pattern& p);

// Whether a press belongs to the application even while a terminal card has
// the keyboard: the Ctrl+Shift rows of the command table (new terminal, new
// agent). Plain Ctrl+letter presses go to the program in the terminal, and
// Ctrl+Shift+C and Ctrl+Shift+V are the terminal's copy and paste.
bool application_over_terminal(const KeyEvent& e);

std::span<const Pattern> command_table();  // 8 rows
std::span<const Pattern> canvas_table();   // 34 rows

// The state that decides which tables are live.
struct Gate {
  bool palette_or_onboarding = false;  // nothing here runs
  bool settings_open = false;
  bool text_field_focused = false;
  bool terminal_focused = false;  // a terminal or agent card has the keyboard
};

// Phase one: takes the matching presses out of `events` (marking them taken)
// and returns the recorded patterns in table order. Inside a focused
// terminal the Ctrl-only rows are left to the terminal, and Ctrl+Escape is
// recorded as a plain Escape.
std::vector<Pattern> collect(std::span<KeyEvent> events, const Gate& gate);

enum class Action : std::uint8_t {
  ToggleSettings, CloseSettings, PickWorkspace, OpenPalette, ToggleSidebar, ToggleInspector, Save,
  NewTerminal, NewAgent, Redo, Undo, BringToFront, SendToBack, BringForward, SendBackward, SelectAll,
  Copy, Cut, Paste, Duplicate, ZoomIn, ZoomOut, ActualSize, ZoomAll, ZoomSelection, Nudge, PointerTool,
  HandTool, OpenFilePalette, NewNote, NewZone, Escape, FocusSelected, Delete,
};

struct Command {
  Action action;
  float dx = 0, dy = 0;  // Nudge: the move (10 with Shift, else 1)
};

// Phase two's lookup of one recorded pattern. A plain Escape is the Escape
// cascade, whose first step closes the settings window when it is open.
std::optional<Command> command_for(const Pattern& p);

// The first press that, under this gate, opens a field for typing (the
// palette, its file list, a new note), if any. A field takes the keyboard
// only from the frame after it opened, so what is typed after such a press
// waits for that frame.
std::optional<std::size_t> first_field_opener(std::span<const KeyEvent> events, const Gate& gate);

}  // namespace ui::keys
