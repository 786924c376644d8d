// The keyboard shortcut tables and their gating.
#include "ui/canvas/shortcuts.hpp"

#include <algorithm>
#include <array>

namespace ui::keys {

namespace {

// Decides which key presses are shortcuts and what each one does. collect tries the pattern tables
// against the events as the gate allows, marks the events it uses as taken and returns the matched
// patterns; command_for then turns a pattern into an action. The taken flag is the shared state:
// an event used by one pattern is passed over by later ones, so table order is priority.
// first_field_opener runs both steps on copies of single events to find a press that opens a text
// field.
constexpr Mods kNone{};
constexpr Mods kCmd{true, false, false};
constexpr Mods kShift{false, true, false};
constexpr Mods kCmdShift{true, true, false};
constexpr Mods kCmdAlt{true, false, true};

// These are tried before the canvas rows and also work while a text field has the focus.
constexpr std::array<Pattern, 8> kCommand{{
    {kCmd, Key::O}, {kCmd, Key::K}, {kCmd, Key::P}, {kCmd, Key::Backslash},
    {kCmd, Key::I}, {kCmd, Key::S}, {kCmdShift, Key::T}, {kCmdShift, Key::A},
}};

// Used only while neither a terminal nor a text field has the focus, since the bare letters,
// arrows and Backspace here would otherwise be taken from typing.
constexpr std::array<Pattern, 34> kCanvas{{
    {kCmdShift, Key::Z}, {kCmd, Key::Z}, {kCmdAlt, Key::RightBracket}, {kCmdAlt, Key::LeftBracket},
    {kCmd, Key::RightBracket}, {kCmd, Key::LeftBracket}, {kCmd, Key::A}, {kCmd, Key::C},
    {kCmd, Key::X}, {kCmd, Key::V}, {kCmd, Key::D}, {kCmd, Key::Equals},
    {kCmd, Key::Plus}, {kCmd, Key::Minus}, {kShift, Key::Num0}, {kShift, Key::Num1},
    {kShift, Key::Num2}, {kShift, Key::Left}, {kShift, Key::Right}, {kShift, Key::Up},
    {kShift, Key::Down}, {kNone, Key::V}, {kNone, Key::H}, {kNone, Key::F},
    {kNone, Key::N}, {kNone, Key::Z}, {kNone, Key::Escape}, {kNone, Key::Enter},
    {kNone, Key::Backspace}, {kNone, Key::Delete}, {kNone, Key::Left}, {kNone, Key::Right},
    {kNone, Key::Up}, {kNone, Key::Down},
}};

constexpr Pattern kSettings{kCmd, Key::Comma};
constexpr Pattern kEscape{kNone, Key::Escape};
constexpr Pattern kCmdEscape{kCmd, Key::Escape};

// Takes one event at most, so two presses of a toggle arriving together act once and the second
// stays untaken.
bool take_first(std::span<KeyEvent> events, const Pattern& p) {
  for (auto& e : events)
    if (!e.taken && matches(e, p)) {
      e.taken = true;
      return true;
    }
  return false;
}

// Adds the pattern once per matching event, so two Left presses in one batch nudge twice.
void take_all(std::span<KeyEvent> events, const Pattern& p, std::vector<Pattern>& out) {
  for (auto& e : events)
    if (!e.taken && matches(e, p)) {
      e.taken = true;
      out.push_back(p);
    }
}

}  // namespace

// The modifiers must be equal, not merely include the pattern's: Ctrl+Shift+Z does not also match
// Ctrl+Z. Key releases never match.
bool matches(const KeyEvent& e, const Pattern& p) {
  return e.press && (e.logical == p.key || e.physical == p.key) && e.mods == p.mods && p.key != Key::Other;
}

// Of the command rows only Ctrl+Shift+T and Ctrl+Shift+A pass the modifier test. The event is not
// marked as taken.
bool application_over_terminal(const KeyEvent& e) {
  return std::any_of(kCommand.begin(), kCommand.end(),
                     [&](const Pattern& p) { return p.mods.command && p.mods.shift && matches(e, p); });
}

std::span<const Pattern> command_table() { return kCommand; }
std::span<const Pattern> canvas_table() { return kCanvas; }

// The result follows the order of the tables, not of the presses: Ctrl+S followed by Ctrl+K in one
// batch returns Ctrl+K first.
std::vector<Pattern> collect(std::span<KeyEvent> events, const Gate& gate) {
  std::vector<Pattern> out;
  if (gate.palette_or_onboarding) return out;
  if (take_first(events, kSettings)) out.push_back(kSettings);
  if (gate.settings_open) {
    // A focused text field keeps Escape: the event stays untaken.
    if (!gate.text_field_focused && take_first(events, kEscape)) out.push_back(kEscape);
    return out;
  }
  for (const Pattern& p : kCommand) {
    // Ctrl stands for the command key on this platform, so inside a focused
    // terminal Ctrl+letter belongs to the terminal (Ctrl+S, Ctrl+K, Ctrl+\ ...
    // mean something there); the Ctrl+Shift rows stay.
    if (gate.terminal_focused && p.mods.command && !p.mods.shift) continue;
    take_all(events, p, out);
  }
  if (gate.terminal_focused) {
    // Plain Escape is left for the terminal; Ctrl+Escape is reported as plain Escape, so callers
    // handle a single pattern.
    if (take_first(events, kCmdEscape)) out.push_back(kEscape);
  } else if (!gate.text_field_focused) {
    for (const Pattern& p : kCanvas) take_all(events, p, out);
  }
  return out;
}

std::optional<Command> command_for(const Pattern& p) {
  const Mods m = p.mods;
  const float step = m.shift ? 10.0f : 1.0f;
  if (m.command) {
    if (m.shift) {
      // Ctrl+Shift combinations end here, so an unlisted one gives nothing instead of acting like
      // its Ctrl-only form.
      switch (p.key) {
        case Key::T: return Command{Action::NewTerminal};
        case Key::A: return Command{Action::NewAgent};
        case Key::Z: return Command{Action::Redo};
        default: return std::nullopt;
      }
    }
    switch (p.key) {
      case Key::Comma: return Command{Action::ToggleSettings};
      case Key::O: return Command{Action::PickWorkspace};
      case Key::K:
      case Key::P: return Command{Action::OpenPalette};
      case Key::Backslash: return Command{Action::ToggleSidebar};
      case Key::I: return Command{Action::ToggleInspector};
      case Key::S: return Command{Action::Save};
      case Key::Z: return Command{Action::Undo};
      case Key::RightBracket: return Command{m.alt ? Action::BringToFront : Action::BringForward};
      case Key::LeftBracket: return Command{m.alt ? Action::SendToBack : Action::SendBackward};
      case Key::A: return Command{Action::SelectAll};
      case Key::C: return Command{Action::Copy};
      case Key::X: return Command{Action::Cut};
      case Key::V: return Command{Action::Paste};
      case Key::D: return Command{Action::Duplicate};
      case Key::Equals:
      case Key::Plus: return Command{Action::ZoomIn};
      case Key::Minus: return Command{Action::ZoomOut};
      case Key::Escape: return Command{Action::Escape};
      default: return std::nullopt;
    }
  }
  // Shift is not checked below, it only sets the nudge step: Shift+Left gives -10, Left gives -1.
  // A bare 0 would also map to ActualSize; the tables keep it out by listing only Shift+0.
  switch (p.key) {
    case Key::Num0: return Command{Action::ActualSize};
    case Key::Num1: return Command{Action::ZoomAll};
    case Key::Num2: return Command{Action::ZoomSelection};
    case Key::Left: return Command{Action::Nudge, -step, 0};
    case Key::Right: return Command{Action::Nudge, step, 0};
    case Key::Up: return Command{Action::Nudge, 0, -step};
    case Key::Down: return Command{Action::Nudge, 0, step};
    case Key::V: return Command{Action::PointerTool};
    case Key::H: return Command{Action::HandTool};
    case Key::F: return Command{Action::OpenFilePalette};
    case Key::N: return Command{Action::NewNote};
    case Key::Z: return Command{Action::NewZone};
    case Key::Escape: return Command{Action::Escape};
    case Key::Enter: return Command{Action::FocusSelected};
    case Key::Backspace:
    case Key::Delete: return Command{Action::Delete};
    default: return std::nullopt;
  }
}

std::optional<std::size_t> first_field_opener(std::span<const KeyEvent> events, const Gate& gate) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    // collect marks events as taken, so it gets a copy and the caller's events stay unchanged. One
    // event at a time also keeps the order of presses: Ctrl+S then N returns 1 when the gate is
    // open.
    KeyEvent one = events[i];
    if (one.taken) continue;
    for (const Pattern& p : collect(std::span(&one, 1), gate)) {
      const auto cmd = command_for(p);
      if (cmd && (cmd->action == Action::OpenPalette || cmd->action == Action::OpenFilePalette ||
                  cmd->action == Action::NewNote))
        return i;
    }
  }
  return std::nullopt;
}

}  // namespace ui::keys
