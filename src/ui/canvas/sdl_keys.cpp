// SDL key presses as the shortcut tables see them.
#include "ui/canvas/sdl_keys.hpp"

namespace ui::keys {

namespace {

// Turns an SDL keyboard event into the KeyEvent that the shortcut tables are matched against.
// key_event_from_sdl passes two keycodes through key_of, the event's own and the one SDL gives for
// its scancode, then adds the modifiers and whether the key went down. Keypad plus, minus and
// Enter fold into the main keys, and a key without a case becomes Other, which matches no pattern.
Key key_of(SDL_Keycode k) {
  using K = Key;
  switch (k) {
    case SDLK_a: return K::A;
    case SDLK_c: return K::C;
    case SDLK_d: return K::D;
    case SDLK_f: return K::F;
    case SDLK_h: return K::H;
    case SDLK_i: return K::I;
    case SDLK_k: return K::K;
    case SDLK_n: return K::N;
    case SDLK_o: return K::O;
    case SDLK_p: return K::P;
    case SDLK_s: return K::S;
    case SDLK_t: return K::T;
    case SDLK_v: return K::V;
    case SDLK_x: return K::X;
    case SDLK_z: return K::Z;
    case SDLK_0: return K::Num0;
    case SDLK_1: return K::Num1;
    case SDLK_2: return K::Num2;
    case SDLK_COMMA: return K::Comma;
    case SDLK_BACKSLASH: return K::Backslash;
    case SDLK_LEFTBRACKET: return K::LeftBracket;
    case SDLK_RIGHTBRACKET: return K::RightBracket;
    case SDLK_EQUALS: return K::Equals;
    case SDLK_PLUS:
    case SDLK_KP_PLUS: return K::Plus;
    case SDLK_MINUS:
    case SDLK_KP_MINUS: return K::Minus;
    case SDLK_LEFT: return K::Left;
    case SDLK_RIGHT: return K::Right;
    case SDLK_UP: return K::Up;
    case SDLK_DOWN: return K::Down;
    case SDLK_ESCAPE: return K::Escape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return K::Enter;
    case SDLK_BACKSPACE: return K::Backspace;
    case SDLK_DELETE: return K::Delete;
    default: return K::Other;
  }
}


}  // namespace

KeyEvent key_event_from_sdl(const SDL_KeyboardEvent& e) {
  const auto m = e.keysym.mod;
  KeyEvent k;
  k.logical = key_of(e.keysym.sym);
  k.physical = key_of(SDL_GetKeyFromScancode(e.keysym.scancode));
  // Each mask covers the left and the right key. Caps Lock and Num Lock are left out, since
  // patterns compare modifiers exactly and a lock would otherwise block every shortcut.
  k.mods = {bool(m & KMOD_CTRL), bool(m & KMOD_SHIFT), bool(m & KMOD_ALT)};
  k.press = e.type == SDL_KEYDOWN;
  return k;
}

}  // namespace ui::keys
