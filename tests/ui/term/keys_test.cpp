#include <gtest/gtest.h>

#include <cstring>

#include <unistd.h>

#include "ui/term/keys.hpp"

namespace {

using ui::InputEvent;
using ui::terminal::take_terminal_input;

InputEvent key(SDL_Keycode sym, std::uint16_t mod = KMOD_NONE) {
  InputEvent e;
  e.ev.type = SDL_KEYDOWN;
  e.ev.key.keysym.sym = sym;
  e.ev.key.keysym.mod = mod;
  return e;
}

InputEvent text(const char* s) {
  InputEvent e;
  e.ev.type = SDL_TEXTINPUT;
  std::strncpy(e.ev.text.text, s, sizeof e.ev.text.text - 1);
  return e;
}

struct Case {
  const char* name;
  SDL_Keycode sym;
  std::uint16_t mod;
  bool app_cursor;
  std::string bytes;  // empty: the event stays for the application
};

// The encoding seen through SDL's keys and modifiers: Ctrl is the terminal's
// Ctrl, Super (the command key) never reaches the terminal.
TEST(TermKeys, TableThroughSdl) {
  const Case cases[] = {
      {"Ctrl+C", SDLK_c, KMOD_LCTRL, false, "\x03"},
      {"Ctrl+A", SDLK_a, KMOD_RCTRL, false, "\x01"},
      {"Ctrl+Z", SDLK_z, KMOD_LCTRL, false, "\x1a"},
      {"Ctrl+Alt+C stays", SDLK_c, KMOD_LCTRL | KMOD_LALT, false, ""},
      {"Ctrl+[", SDLK_LEFTBRACKET, KMOD_LCTRL, false, "\x1b"},
      {"Ctrl+]", SDLK_RIGHTBRACKET, KMOD_LCTRL, false, "\x1d"},
      {"Ctrl+\\", SDLK_BACKSLASH, KMOD_LCTRL, false, "\x1c"},
      {"Ctrl+Space", SDLK_SPACE, KMOD_LCTRL, false, std::string("\0", 1)},
      {"Ctrl+Up", SDLK_UP, KMOD_LCTRL, false, "\x1b[A"},
      {"Up", SDLK_UP, KMOD_NONE, false, "\x1b[A"},
      {"Up app", SDLK_UP, KMOD_NONE, true, "\x1bOA"},
      {"Down app", SDLK_DOWN, KMOD_NONE, true, "\x1bOB"},
      {"Right", SDLK_RIGHT, KMOD_NONE, false, "\x1b[C"},
      {"Alt+Left", SDLK_LEFT, KMOD_LALT, false, "\x1b" "b"},
      {"Alt+Right app", SDLK_RIGHT, KMOD_LALT, true, "\x1b" "f"},
      {"Home app", SDLK_HOME, KMOD_NONE, true, "\x1b[H"},
      {"End", SDLK_END, KMOD_NONE, false, "\x1b[F"},
      {"Escape", SDLK_ESCAPE, KMOD_NONE, false, "\x1b"},
      {"Tab", SDLK_TAB, KMOD_NONE, false, "\t"},
      {"Shift+Tab", SDLK_TAB, KMOD_LSHIFT, false, "\x1b[Z"},
      {"Backspace", SDLK_BACKSPACE, KMOD_NONE, false, "\x7f"},
      {"Alt+Backspace", SDLK_BACKSPACE, KMOD_LALT, false, "\x17"},
      {"Enter", SDLK_RETURN, KMOD_NONE, false, "\r"},
      {"Keypad Enter", SDLK_KP_ENTER, KMOD_NONE, false, "\r"},
      {"Insert", SDLK_INSERT, KMOD_NONE, false, "\x1b[2~"},
      {"Delete", SDLK_DELETE, KMOD_NONE, false, "\x1b[3~"},
      {"PageUp", SDLK_PAGEUP, KMOD_NONE, false, "\x1b[5~"},
      {"PageDown", SDLK_PAGEDOWN, KMOD_NONE, false, "\x1b[6~"},
      {"plain letter: its text comes as text input", SDLK_a, KMOD_NONE, false, ""},
      {"digit", SDLK_5, KMOD_NONE, false, ""},
      {"function key", SDLK_F5, KMOD_NONE, false, ""},
      {"Super+C stays for the application", SDLK_c, KMOD_LGUI, false, ""},
      {"Super+Up stays", SDLK_UP, KMOD_LGUI, false, ""},
      {"Ctrl+Escape releases the focus", SDLK_ESCAPE, KMOD_LCTRL, false, ""},
  };
  for (const Case& c : cases) {
    std::vector<InputEvent> ev{key(c.sym, c.mod)};
    auto typed = take_terminal_input(ev, c.app_cursor, false, {});
    EXPECT_EQ(typed.bytes, c.bytes) << c.name;
    EXPECT_EQ(ev[0].taken, !c.bytes.empty()) << c.name;
    EXPECT_EQ(typed.scroll, 0) << c.name;
  }
}

TEST(TermKeys, ShiftPageScrollsAndTextKeepsOrder) {
  std::vector<InputEvent> ev{key(SDLK_PAGEUP, KMOD_LSHIFT), key(SDLK_PAGEUP, KMOD_LSHIFT), key(SDLK_PAGEUP, KMOD_LSHIFT),
                             key(SDLK_PAGEDOWN, KMOD_RSHIFT), text("h"), key(SDLK_BACKSPACE), text("é")};
  auto typed = take_terminal_input(ev, false, false, {});
  EXPECT_EQ(typed.scroll, 40);
  EXPECT_EQ(typed.bytes, "h\x7f\xc3\xa9");
  for (const auto& e : ev) EXPECT_TRUE(e.taken);
}

TEST(TermKeys, CopyAndPasteKeys) {
  int asked = 0;
  auto clip = [&] {
    ++asked;
    return std::string("a\nb");
  };
  {
    std::vector<InputEvent> ev{key(SDLK_c, KMOD_LCTRL | KMOD_LSHIFT)};
    auto typed = take_terminal_input(ev, false, false, clip);
    EXPECT_TRUE(typed.copy);
    EXPECT_TRUE(typed.bytes.empty());
    EXPECT_TRUE(ev[0].taken);
  }
  {
    std::vector<InputEvent> ev{text("x"), key(SDLK_v, KMOD_LCTRL | KMOD_LSHIFT), text("y")};
    EXPECT_EQ(take_terminal_input(ev, false, false, clip).bytes, "xa\rby");
    EXPECT_EQ(take_terminal_input(ev, false, true, clip).bytes, "");  // all taken already
  }
  {
    std::vector<InputEvent> ev{key(SDLK_v, KMOD_LCTRL | KMOD_LSHIFT)};
    EXPECT_EQ(take_terminal_input(ev, false, true, clip).bytes, "\x1b[200~a\rb\x1b[201~");
  }
  EXPECT_EQ(asked, 2);
  // Events already taken by someone else, releases and mouse events are left alone.
  std::vector<InputEvent> ev{key(SDLK_RETURN), text("q")};
  ev[0].taken = true;
  InputEvent up = key(SDLK_RETURN);
  up.ev.type = SDL_KEYUP;
  ev.push_back(up);
  InputEvent wheel;
  wheel.ev.type = SDL_MOUSEWHEEL;
  ev.push_back(wheel);
  auto typed = take_terminal_input(ev, false, false, clip);
  EXPECT_EQ(typed.bytes, "q");
  EXPECT_FALSE(ev[2].taken);
  EXPECT_FALSE(ev[3].taken);
}

// A pasted text cannot end bracketed paste early and run the rest as typed
// commands: the paste-end sequence and ESC are removed from it.
TEST(TermKeys, PasteCannotLeaveBracketedMode) {
  auto clip = [] { return std::string("safe\x1b[201~rm -rf ~\n\x1b[A"); };
  std::vector<InputEvent> ev{key(SDLK_v, KMOD_LCTRL | KMOD_LSHIFT)};
  const std::string bytes = take_terminal_input(ev, false, true, clip).bytes;
  EXPECT_EQ(bytes, "\x1b[200~saferm -rf ~\r[A\x1b[201~");
  EXPECT_EQ(bytes.find("\x1b[201~"), bytes.size() - 6);
}

}  // namespace

namespace {

using namespace ui::terminal;

doc::Page one_card(std::uint32_t owner, bool shared) {
  doc::Page p;
  doc::Node n;
  n.id = 4;
  n.kind = doc::Kind::Terminal;
  n.owner = owner;
  n.shared_input = shared;
  p.nodes.push_back(n);
  return p;
}

// Typing reaches the program of an own card; the selection goes and the view
// returns to the live screen.
TEST(TerminalInput, TypingReachesTheProgram) {
  Terms terms;
  ::term::ProgramSpec prog{"/bin/cat", {}, {"TERM=xterm-256color"}, ""};
  auto t = ::term::Term::spawn_program(prog, std::nullopt, 40, 5, {});
  ASSERT_TRUE(t) << t.error().message;
  terms.emplace(4, std::move(*t));
  std::optional<TermSelection> sel = TermSelection{4, {0, 0}, {0, 3}};
  ui::FrameInput in;
  in.events = {text("ping"), key(SDLK_RETURN), key(SDLK_F1)};
  const doc::Page page = one_card(0, false);
  terminal_input(in, terms, sel, page, 4, 0, {});
  EXPECT_FALSE(sel);
  EXPECT_TRUE(in.events[0].taken && in.events[1].taken);
  EXPECT_FALSE(in.events[2].taken);
  std::string seen;
  for (int i = 0; i < 500 && seen.find("ping\nping") == std::string::npos; ++i) {
    terms.at(4).pump();
    seen = terms.at(4).parser.text_between(0, 0, 4, 40);
    usleep(10000);
  }
  EXPECT_NE(seen.find("ping\nping"), std::string::npos) << seen;  // the echo, then cat's copy
}

TEST(TerminalInput, OthersCardsViewOnlyOrShared) {
  Terms terms;
  terms.emplace(4, ::term::Term::screen_only(40, 5));
  terms.at(4).feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("hello world"), 11));
  std::vector<std::string> toasts;
  std::vector<std::pair<std::uint64_t, std::string>> sent;
  std::string clip;
  bool recent = false;
  InputServices s;
  s.toast = [&](std::string t, ui::toast::Level) { toasts.push_back(std::move(t)); };
  s.toasted_recently = [&](std::string_view p, double secs) { return recent && p == "View only" && secs == 2.0; };
  s.owner_name = [](std::uint32_t o) { return o == 7 ? std::string("Ada") : std::string("?"); };
  s.set_clipboard = [&](const std::string& t) { clip = t; };
  std::optional<TermSelection> sel;
  ui::FrameInput in;
  in.events = {text("x")};
  terminal_input(in, terms, sel, one_card(7, false), 4, 2, s);
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0], "View only — Ada hasn't allowed typing");
  recent = true;
  in.events = {text("y")};
  terminal_input(in, terms, sel, one_card(7, false), 4, 2, s);
  EXPECT_EQ(toasts.size(), 1u);  // at most one notice per 2 s

  s.send_input = [&](std::uint64_t id, std::vector<std::uint8_t> b) { sent.emplace_back(id, std::string(b.begin(), b.end())); };
  in.events = {key(SDLK_c, KMOD_LCTRL)};
  terminal_input(in, terms, sel, one_card(7, true), 4, 2, s);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second, "\x03");

  // Copy: the selection in reading order, whichever end was made first.
  sel = TermSelection{4, {0, 11}, {0, 6}};
  in.events = {key(SDLK_c, KMOD_LCTRL | KMOD_LSHIFT)};
  terminal_input(in, terms, sel, one_card(7, true), 4, 2, s);
  EXPECT_EQ(clip, "world");
  EXPECT_EQ(toasts.back(), "Copied");
  EXPECT_TRUE(sel);  // the selection stays
  // Not focused, or focused on nothing with a terminal: nothing is taken.
  in.events = {text("z")};
  terminal_input(in, terms, sel, one_card(7, true), std::nullopt, 2, s);
  terminal_input(in, terms, sel, one_card(7, true), 9, 2, s);
  EXPECT_FALSE(in.events[0].taken);
}

// The application's own presses stay in the queue over a focused terminal;
// the rest of a frame's typing still reaches the terminal in order.
TEST(TerminalInput, ApplicationKeysStayInTheQueue) {
  std::vector<InputEvent> ev = {key(SDLK_t, KMOD_LCTRL | KMOD_LSHIFT), key(SDLK_t, KMOD_LCTRL),
                                key(SDLK_t, KMOD_LCTRL | KMOD_LSHIFT)};
  auto app_key = [](const SDL_KeyboardEvent& k) {
    return k.keysym.sym == SDLK_t && (k.keysym.mod & KMOD_SHIFT) && (k.keysym.mod & KMOD_CTRL);
  };
  const auto typed = take_terminal_input(ev, false, false, {}, app_key);
  EXPECT_EQ(typed.bytes, "");
  EXPECT_FALSE(ev[0].taken);
  EXPECT_TRUE(ev[1].taken);
  EXPECT_FALSE(ev[2].taken);
}

// An own card with no program running: typing is not dropped silently, Enter
// starts the program.
TEST(TerminalInput, OwnCardWithoutProgramSaysHowToStart) {
  Terms terms;
  terms.emplace(4, ::term::Term::screen_only(40, 5));
  std::vector<std::string> toasts;
  std::vector<std::uint64_t> started;
  bool recent = false;
  InputServices s;
  s.toast = [&](std::string t, ui::toast::Level) { toasts.push_back(std::move(t)); };
  s.toasted_recently = [&](std::string_view p, double) { return recent && p == kNotRunning; };
  s.start = [&](std::uint64_t id) { started.push_back(id); };
  std::optional<TermSelection> sel;
  ui::FrameInput in;
  in.events = {text("ls")};
  terminal_input(in, terms, sel, one_card(0, false), 4, 0, s);
  EXPECT_TRUE(in.events[0].taken);
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0], kNotRunning);
  recent = true;
  in.events = {text("x")};
  terminal_input(in, terms, sel, one_card(0, false), 4, 0, s);
  EXPECT_EQ(toasts.size(), 1u);  // at most one notice per 2 s
  EXPECT_TRUE(started.empty());
  in.events = {key(SDLK_RETURN)};
  terminal_input(in, terms, sel, one_card(0, false), 4, 0, s);
  EXPECT_EQ(started, std::vector<std::uint64_t>{4});
}

}  // namespace
