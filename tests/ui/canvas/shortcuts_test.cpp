/*
 * Checks how one frame's key events become canvas actions. collect filters the events through a
 * Gate, marks the ones it uses as taken and yields their patterns in table order; command_for then
 * turns a pattern into its action. Beside that path stand two separate rules: which keys remain
 * the application's over a focused terminal, and which press in a frame is the first to open a
 * text field.
 */
#include <gtest/gtest.h>

#include "ui/canvas/shortcuts.hpp"

using namespace ui::keys;

namespace {

// With physical left at Key::Other, an event can match a table row only through its logical key k.
KeyEvent press(Key k, Mods m = {}, Key physical = Key::Other) { return KeyEvent{k, physical, m, true, false}; }
// Mods is filled by position, Ctrl first and Shift second.
constexpr Mods kCmd{true, false, false};
constexpr Mods kShift{false, true, false};

std::vector<Action> actions(const std::vector<Pattern>& ps) {
  std::vector<Action> out;
  // The lookup is dereferenced unchecked, so every pattern passed in must have a command; the
  // table test below establishes that for all rows.
  for (const auto& p : ps) out.push_back(command_for(p)->action);
  return out;
}

TEST(Shortcuts, TablesHaveTheirRowsAndEveryRowAnAction) {
  // Exact sizes, so adding or removing a shortcut means changing these numbers too.
  EXPECT_EQ(command_table().size(), 8u);
  EXPECT_EQ(canvas_table().size(), 34u);
  for (const auto& p : command_table()) EXPECT_TRUE(command_for(p));
  for (const auto& p : canvas_table()) EXPECT_TRUE(command_for(p));
}

// Over a focused terminal only the Ctrl+Shift rows of the command table stay
// the application's; Ctrl+letter, Ctrl+Shift+C/V and Ctrl+Shift+Z are the
// terminal's.
TEST(Shortcuts, ApplicationKeysOverATerminal) {
  constexpr Mods kCmdShift{true, true, false};
  EXPECT_TRUE(application_over_terminal(press(Key::T, kCmdShift)));
  EXPECT_TRUE(application_over_terminal(press(Key::A, kCmdShift)));
  EXPECT_TRUE(application_over_terminal(press(Key::Other, kCmdShift, Key::T)));  // by the physical key
  for (Key k : {Key::C, Key::V, Key::Z, Key::K, Key::Other})
    EXPECT_FALSE(application_over_terminal(press(k, kCmdShift))) << int(k);
  EXPECT_FALSE(application_over_terminal(press(Key::T, kCmd)));
  // The third modifier alone spoils the match with the Ctrl+Shift+T row, because modifiers must be
  // equal.
  EXPECT_FALSE(application_over_terminal(press(Key::T, {true, true, true})));
  KeyEvent release = press(Key::T, kCmdShift);
  release.press = false;
  EXPECT_FALSE(application_over_terminal(release));
}

TEST(Shortcuts, GatingPerState) {
  struct Case {
    const char* name;
    // Filled by position: palette open, settings open, text field active, terminal focused.
    Gate gate;
    std::vector<Action> want;
  } cases[] = {
      {"palette open", {true, false, false, false}, {}},
      {"settings open", {false, true, false, false}, {Action::ToggleSettings, Action::Escape}},
      {"settings with a text field", {false, true, true, false}, {Action::ToggleSettings}},
      {"text field", {false, false, true, false}, {Action::ToggleSettings, Action::OpenPalette}},
      {"terminal focused", {false, false, false, true}, {Action::ToggleSettings}},
      {"canvas", {false, false, false, false},
       {Action::ToggleSettings, Action::OpenPalette, Action::Undo, Action::Escape, Action::Delete, Action::Nudge}},
  };
  for (const auto& c : cases) {
    // The presses run in the reverse of the expected order, so the canvas case passes only if
    // collect sorts by table row. The list is rebuilt for each case because collect marks events
    // as taken.
    std::vector<KeyEvent> evs{press(Key::Left), press(Key::Delete), press(Key::Escape), press(Key::Z, kCmd),
                              press(Key::K, kCmd), press(Key::Comma, kCmd)};
    EXPECT_EQ(actions(collect(evs, c.gate)), c.want) << c.name;
  }
}

TEST(Shortcuts, ATerminalKeepsCtrlLettersButNotCtrlShiftRows) {
  std::vector<KeyEvent> evs{press(Key::S, kCmd), press(Key::T, {true, true, false})};
  EXPECT_EQ(actions(collect(evs, Gate{false, false, false, true})), std::vector<Action>{Action::NewTerminal});
  // Ctrl+S stays unmarked, which leaves it to the terminal.
  EXPECT_FALSE(evs[0].taken);
}

TEST(Shortcuts, CtrlEscapeReleasesAFocusedTerminalAndPlainEscapeStaysThere) {
  std::vector<KeyEvent> evs{press(Key::Escape), press(Key::Escape, kCmd)};
  const auto got = collect(evs, Gate{false, false, false, true});
  ASSERT_EQ(got.size(), 1u);
  // The Ctrl is dropped: Ctrl+Escape comes out as the plain Escape pattern.
  EXPECT_EQ(got[0], (Pattern{{}, Key::Escape}));
  EXPECT_FALSE(evs[0].taken);
  EXPECT_TRUE(evs[1].taken);
}

TEST(Shortcuts, MatchingRules) {
  // Modifiers must be exact; the physical key also matches; releases never do.
  EXPECT_FALSE(matches(press(Key::Z, {true, true, false}), Pattern{kCmd, Key::Z}));
  // Shift can turn the 1 key into another symbol, so the logical key is Other here and only the
  // physical key identifies it.
  EXPECT_TRUE(matches(press(Key::Other, kShift, Key::Num1), Pattern{kShift, Key::Num1}));
  KeyEvent up = press(Key::V);
  up.press = false;
  EXPECT_FALSE(matches(up, Pattern{{}, Key::V}));
  // Two presses of one shortcut in a frame are two entries, carried out in
  // table order rather than key order.
  std::vector<KeyEvent> evs{press(Key::Z, kCmd), press(Key::Z, {true, true, false}), press(Key::Z, kCmd)};
  // The middle press comes out first, since Redo's row precedes Undo's, and both Undo presses
  // survive.
  EXPECT_EQ(actions(collect(evs, Gate{})), (std::vector<Action>{Action::Redo, Action::Undo, Action::Undo}));
  // Shift makes arrows move by 10.
  EXPECT_EQ(command_for(Pattern{kShift, Key::Left})->dx, -10);
  EXPECT_EQ(command_for(Pattern{{}, Key::Down})->dy, 1);
  EXPECT_EQ(command_for(Pattern{{true, false, true}, Key::RightBracket})->action, Action::BringToFront);
}

}  // namespace

TEST(Shortcuts, TheFirstPressThatOpensAFieldEndsTheFramesTyping) {
  struct Case {
    const char* name;
    std::vector<KeyEvent> events;
    Gate gate;
    // Index into events of the opening press, so 0 is a real answer and nullopt means no press
    // opens a field.
    std::optional<std::size_t> want;
  };
  const std::vector<Case> cases = {
      {"N after an arrow", {press(Key::Left), press(Key::N), press(Key::H)}, {}, 1},
      {"Ctrl+K", {press(Key::K, kCmd), press(Key::A)}, {}, 0},
      {"Ctrl+P while a text field has the keyboard", {press(Key::P, kCmd)}, {false, false, true, false}, 0},
      {"N is typing in a text field", {press(Key::N)}, {false, false, true, false}, std::nullopt},
      {"F opens the file list", {press(Key::V), press(Key::F)}, {}, 1},
      {"Ctrl+K belongs to a focused terminal", {press(Key::K, kCmd)}, {false, false, false, true}, std::nullopt},
      {"nothing runs under the palette", {press(Key::N)}, {true, false, false, false}, std::nullopt},
      {"a zone opens no field", {press(Key::Z)}, {}, std::nullopt},
  };
  // In the first case Left at 0 only nudges and N at 1 opens a field, giving 1; the H after it has
  // no effect on the result.
  for (const Case& c : cases) EXPECT_EQ(first_field_opener(c.events, c.gate), c.want) << c.name;
}
