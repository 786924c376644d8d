/*
 * Turns one frame's SDL events into bytes, scrolling and a copy request, then applies them to the
 * focused terminal card. The first pass only marks events as taken and collects the result; events
 * it leaves stay in the queue for other handlers. The second step scrolls, copies, and then
 * delivers the bytes to the local program or to the card's owner. Copying comes before delivery
 * because delivery clears the selection.
 */
#include "ui/term/keys.hpp"

#include <cstring>

#include <fmt/format.h>

namespace ui::terminal {

using ::term::Key;

std::optional<Key> key_from_sdl(SDL_Keycode sym) {
  // Relies on the letters being consecutive in both enums: SDLK_c is two past SDLK_a, so it maps
  // to Key::A + 2.
  if (sym >= SDLK_a && sym <= SDLK_z) return Key(int(Key::A) + (sym - SDLK_a));
  switch (sym) {
    case SDLK_SPACE: return Key::Space;
    case SDLK_BACKSLASH: return Key::Backslash;
    case SDLK_LEFTBRACKET: return Key::LeftBracket;
    case SDLK_RIGHTBRACKET: return Key::RightBracket;
    case SDLK_UP: return Key::ArrowUp;
    case SDLK_DOWN: return Key::ArrowDown;
    case SDLK_RIGHT: return Key::ArrowRight;
    case SDLK_LEFT: return Key::ArrowLeft;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_TAB: return Key::Tab;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_INSERT: return Key::Insert;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    default: return std::nullopt;
  }
}

std::uint8_t mods_from_sdl(std::uint16_t mod) {
  std::uint8_t m = 0;
  if (mod & KMOD_SHIFT) m |= ::term::kModShift;
  if (mod & KMOD_CTRL) m |= ::term::kModCtrl;
  if (mod & KMOD_ALT) m |= ::term::kModAlt;
  if (mod & KMOD_GUI) m |= ::term::kModCommand;
  return m;
}

Typed take_terminal_input(std::vector<InputEvent>& events, bool app_cursor, bool bracketed_paste,
                          const std::function<std::string()>& clipboard,
                          const std::function<bool(const SDL_KeyboardEvent&)>& application_key) {
  Typed out;
  for (InputEvent& ie : events) {
    if (ie.taken) continue;
    const SDL_Event& e = ie.ev;
    if (e.type == SDL_TEXTINPUT) {
      // The event's text is a fixed-size array, so the length search is bounded by its size.
      out.bytes.append(e.text.text, strnlen(e.text.text, sizeof e.text.text));
      ie.taken = true;
      continue;
    }
    if (e.type != SDL_KEYDOWN) continue;
    const std::uint8_t mods = mods_from_sdl(e.key.keysym.mod);
    if (mods & ::term::kModCommand) continue;
    // Asked before the copy and paste checks, so a shortcut the application claims wins even over
    // those.
    if (application_key && application_key(e.key)) continue;
    const SDL_Keycode sym = e.key.keysym.sym;
    // Alt is part of the mask so that Ctrl+Shift+Alt+C does not count as copy and goes on to the
    // key encoding instead.
    const bool ctrl_shift_only =
        (mods & (::term::kModCtrl | ::term::kModShift | ::term::kModAlt)) == (::term::kModCtrl | ::term::kModShift);
    if (ctrl_shift_only && sym == SDLK_c) {
      out.copy = true;
      ie.taken = true;
      continue;
    }
    if (ctrl_shift_only && sym == SDLK_v) {
      // Appended in place, so typing "a", pasting and typing "b" in one frame keeps that order.
      // The key is taken even without a clipboard service.
      if (clipboard) out.bytes += ::term::encode_paste(clipboard(), bracketed_paste);
      ie.taken = true;
      continue;
    }
    // Ctrl+Escape releases the terminal's focus: the shortcut step's.
    if (sym == SDLK_ESCAPE && (mods & ::term::kModCtrl)) continue;
    const std::optional<Key> key = key_from_sdl(sym);
    if (!key) continue;
    ::term::KeyOutcome k = ::term::encode_key_press(*key, mods, app_cursor);
    // A press the encoder doesn't consume stays untaken; a printable key's character then arrives
    // as a text event.
    if (!k.consumed()) continue;
    out.bytes += k.bytes;
    out.scroll += k.scroll;
    out.enter = out.enter || *key == Key::Enter;
    ie.taken = true;
  }
  return out;
}

void terminal_input(FrameInput& input, Terms& terms, std::optional<TermSelection>& selection,
                    const doc::Page& page, std::optional<std::uint64_t> focused, std::uint32_t me,
                    const InputServices& services) {
  if (!focused) return;
  const doc::Node* card = nullptr;
  for (const doc::Node& n : page.nodes)
    if (n.id == *focused) card = &n;
  if (!card || !doc::is_terminal(card->kind)) return;
  auto it = terms.find(card->id);
  if (it == terms.end()) return;
  ::term::Term& t = it->second;
  // Read once per frame, before any of its keys are encoded, so the whole batch uses the same
  // cursor-key and paste modes.
  const ::term::Modes modes = t.parser.modes();
  Typed typed = take_terminal_input(input.events, modes.app_cursor, modes.bracketed_paste, services.clipboard_text,
                                    services.application_key);
  if (typed.scroll != 0) t.parser.set_scroll_offset(std::int64_t(t.parser.scroll_offset()) + typed.scroll);
  if (typed.copy && selection && selection->card == card->id) {
    CellPos a = selection->anchor, b = selection->head;
    // A selection dragged backwards has its head first: anchor (5, 2) and head (3, 10) are
    // swapped, so the text runs from row 3, column 10 to row 5, column 2.
    if (std::pair(b.row, b.col) < std::pair(a.row, a.col)) std::swap(a, b);
    const std::string text = t.parser.text_between(a.row, a.col, b.row, b.col);
    if (!text.empty()) {
      if (services.set_clipboard) services.set_clipboard(text);
      if (services.toast) services.toast("Copied", toast::Level::Plain);
    }
  }
  // A frame that only scrolled or copied ends here, keeping its selection and scroll position.
  if (typed.bytes.empty()) return;
  selection.reset();
  // Typing returns the view to the newest output, overriding a scroll made in the same frame.
  t.parser.set_scroll_offset(0);
  if (card->owner == me && !t.running()) {
    // Nothing would read the bytes: say so instead of dropping them silently.
    if (typed.enter && services.start) {
      // The frame's bytes are dropped even when Enter starts the program; they are not replayed to
      // it.
      services.start(card->id);
    } else if (!(services.toasted_recently && services.toasted_recently(kNotRunning, 2.0)) && services.toast) {
      services.toast(std::string(kNotRunning), toast::Level::Plain);
    }
    return;
  }
  // Checked before shared input, so an own card is written to directly whatever its sharing
  // setting.
  if (card->owner == me) {
    t.write(typed.bytes);
  } else if (card->shared_input) {
    if (services.send_input)
      services.send_input(card->id, std::vector<std::uint8_t>(typed.bytes.begin(), typed.bytes.end()));
  } else if (!(services.toasted_recently && services.toasted_recently("View only", 2.0))) {
    // The notice must keep beginning with "View only", the prefix used above to find a recent one.
    if (services.toast)
      services.toast(fmt::format("View only — {} hasn't allowed typing",
                                 services.owner_name ? services.owner_name(card->owner) : std::string("the owner")),
                     toast::Level::Plain);
  }
}

}  // namespace ui::terminal
