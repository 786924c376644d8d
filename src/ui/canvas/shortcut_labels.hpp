#pragma once
// The shortcuts as the interface names them: one table of the key pattern
// behind each action a label, tooltip, menu or palette row mentions, written
// in this platform's notation ("Ctrl+Shift+T", "Shift+1"). Every place that
// shows a shortcut takes it from here, so a hint never disagrees with
// another or with the key tables that act on the press. Header-only: the
// panels' rule libraries use it without the rest of the canvas.
#include <optional>
#include <string>
#include <string_view>

#include "ui/canvas/shortcuts.hpp"

namespace ui::keys {

struct ShownShortcut {
  Action action;
  Pattern pattern;
};

namespace shown_detail {
inline constexpr Mods kNone{};
inline constexpr Mods kCtrl{true, false, false};
inline constexpr Mods kCtrlShift{true, true, false};
inline constexpr Mods kCtrlAlt{true, false, true};
inline constexpr Mods kShift{false, true, false};
}  // namespace shown_detail

// Where an action has several keys (zoom in on = and +, delete on Backspace
// and Delete), the one shown is the one named here.
inline constexpr ShownShortcut kShownShortcuts[] = {
    {Action::ToggleSettings, {shown_detail::kCtrl, Key::Comma}},
    {Action::PickWorkspace, {shown_detail::kCtrl, Key::O}},
    {Action::OpenPalette, {shown_detail::kCtrl, Key::K}},
    {Action::ToggleSidebar, {shown_detail::kCtrl, Key::Backslash}},
    {Action::ToggleInspector, {shown_detail::kCtrl, Key::I}},
    {Action::Save, {shown_detail::kCtrl, Key::S}},
    {Action::NewTerminal, {shown_detail::kCtrlShift, Key::T}},
    {Action::NewAgent, {shown_detail::kCtrlShift, Key::A}},
    {Action::BringToFront, {shown_detail::kCtrlAlt, Key::RightBracket}},
    {Action::SendToBack, {shown_detail::kCtrlAlt, Key::LeftBracket}},
    {Action::Copy, {shown_detail::kCtrl, Key::C}},
    {Action::Paste, {shown_detail::kCtrl, Key::V}},
    {Action::Duplicate, {shown_detail::kCtrl, Key::D}},
    {Action::ZoomIn, {shown_detail::kCtrl, Key::Plus}},
    {Action::ZoomOut, {shown_detail::kCtrl, Key::Minus}},
    {Action::ActualSize, {shown_detail::kShift, Key::Num0}},
    {Action::ZoomAll, {shown_detail::kShift, Key::Num1}},
    {Action::ZoomSelection, {shown_detail::kShift, Key::Num2}},
    {Action::OpenFilePalette, {shown_detail::kNone, Key::F}},
    {Action::NewNote, {shown_detail::kNone, Key::N}},
    {Action::NewZone, {shown_detail::kNone, Key::Z}},
    {Action::PointerTool, {shown_detail::kNone, Key::V}},
    {Action::HandTool, {shown_detail::kNone, Key::H}},
    {Action::Delete, {shown_detail::kNone, Key::Delete}},
};

// The key's own name as a keyboard's legend shows it.
constexpr std::string_view key_name(Key k) {
  switch (k) {
    case Key::A: return "A";
    case Key::C: return "C";
    case Key::D: return "D";
    case Key::F: return "F";
    case Key::H: return "H";
    case Key::I: return "I";
    case Key::K: return "K";
    case Key::N: return "N";
    case Key::O: return "O";
    case Key::P: return "P";
    case Key::S: return "S";
    case Key::T: return "T";
    case Key::V: return "V";
    case Key::X: return "X";
    case Key::Z: return "Z";
    case Key::Num0: return "0";
    case Key::Num1: return "1";
    case Key::Num2: return "2";
    case Key::Comma: return ",";
    case Key::Backslash: return "\\";
    case Key::LeftBracket: return "[";
    case Key::RightBracket: return "]";
    case Key::Equals: return "=";
    case Key::Plus: return "+";
    case Key::Minus: return "\xE2\x88\x92";  // the minus sign, not a hyphen
    case Key::Left: return "Left";
    case Key::Right: return "Right";
    case Key::Up: return "Up";
    case Key::Down: return "Down";
    case Key::Escape: return "Esc";
    case Key::Enter: return "Enter";
    case Key::Backspace: return "Backspace";
    case Key::Delete: return "Del";
    case Key::Other: break;
  }
  return {};
}

// "Ctrl+Shift+T": the modifiers in the order Ctrl, Shift, Alt, then the key.
inline std::string pattern_text(const Pattern& p) {
  std::string out;
  if (p.mods.command) out += "Ctrl+";
  if (p.mods.shift) out += "Shift+";
  if (p.mods.alt) out += "Alt+";
  out += key_name(p.key);
  return out;
}

constexpr std::optional<Pattern> shown_pattern(Action a) {
  for (const ShownShortcut& s : kShownShortcuts)
    if (s.action == a) return s.pattern;
  return std::nullopt;
}

// The shortcut of an action as shown; empty when it has none to show.
inline std::string shortcut_text(Action a) {
  const auto p = shown_pattern(a);
  return p ? pattern_text(*p) : std::string();
}

// A tooltip naming an action and its shortcut: "New terminal  Ctrl+Shift+T"
// (two spaces before the shortcut).
inline std::string with_shortcut(std::string_view label, Action a) {
  std::string out(label);
  if (auto s = shortcut_text(a); !s.empty()) out += "  " + s;
  return out;
}

}  // namespace ui::keys
