// The per-frame share of the window system's events.
#include "ui/shell/input.hpp"

#include <bitset>
#include <cmath>

namespace ui {

namespace {

bool modifier_key(SDL_Keycode k) {
  switch (k) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT: case SDLK_RALT:
    case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR:
      return true;
    default:
      return false;
  }
}

// A key whose press and release the toolkit must see as state: every key but
// one that only types its character (whose typing arrives as text events, in
// order, however many a frame holds).
bool key_state_counts(const SDL_KeyboardEvent& key) {
  const SDL_Keycode k = key.keysym.sym;
  const bool character = !(k & SDLK_SCANCODE_MASK) && k >= ' ' && k != SDLK_DELETE;
  return !character || (key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI));
}

int imgui_button(std::uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
  }
}

}  // namespace

void FrameInput::carry_from(std::size_t index) {
  // What was already taken has acted in this frame and does not come again.
  for (std::size_t i = index; i < events.size(); ++i)
    if (!events[i].taken) carried.push_back(events[i].ev);
  if (index < events.size()) events.resize(index);
}

bool acts_as_key(const SDL_KeyboardEvent& key) { return key_state_counts(key) && !modifier_key(key.keysym.sym); }

int ClickCounter::press(std::uint8_t button, std::uint32_t time_ms, int x, int y) {
  Last& l = last_[button % last_.size()];
  const bool series = l.count > 0 && double(time_ms - l.time) < max_ms_ &&
                      std::hypot(float(x - l.x), float(y - l.y)) < max_dist_;
  l = {time_ms, x, y, series ? l.count + 1 : 1};
  return l.count;
}

std::vector<InputEvent> InputTrickle::next_frame() {
  std::vector<InputEvent> out;
  std::bitset<SDL_NUM_SCANCODES> keys_changed;
  std::uint32_t buttons_changed = 0;
  bool acted = false;        // a key press acting on its own went out
  bool pointer_held = false;  // a button changed: the pointer stays where it was
  while (!waiting_.empty()) {
    const SDL_Event& e = waiting_.front();
    switch (e.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const bool repeat = e.type == SDL_KEYDOWN && e.key.repeat;
        const auto code = std::size_t(e.key.keysym.scancode) % SDL_NUM_SCANCODES;
        if (key_state_counts(e.key) && !repeat) {
          if (keys_changed[code]) return out;
          keys_changed[code] = true;
        }
        if (e.type == SDL_KEYDOWN && acts_as_key(e.key)) acted = true;
        break;
      }
      case SDL_TEXTINPUT:
        if (acted) return out;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const std::uint32_t mask = SDL_BUTTON(e.button.button);
        if (buttons_changed & mask) return out;
        buttons_changed |= mask;
        pointer_held = true;
        break;
      }
      case SDL_MOUSEMOTION:
        if (pointer_held) return out;
        break;
      default:
        break;
    }
    out.push_back({e, false});
    waiting_.pop_front();
  }
  return out;
}

void InputTrickle::handed(const std::vector<InputEvent>& events) {
  frame_clicks_ = {};
  for (const InputEvent& ie : events) {
    const SDL_Event& e = ie.ev;
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
      mods_ = SDL_Keymod(e.key.keysym.mod);
    } else if (e.type == SDL_MOUSEBUTTONDOWN) {
      buttons_ |= SDL_BUTTON(e.button.button);
      const int count = clicks_.press(e.button.button, e.button.timestamp, e.button.x, e.button.y);
      if (int b = imgui_button(e.button.button); b >= 0) frame_clicks_[std::size_t(b)] = count;
    } else if (e.type == SDL_MOUSEBUTTONUP) {
      buttons_ &= ~SDL_BUTTON(e.button.button);
    }
  }
}

}  // namespace ui
