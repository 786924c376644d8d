#pragma once
// The frame's input, kept in our own list before the GUI toolkit sees it.
// Dear ImGui 1.86 has no event queue from which a key can be taken back, so
// the focused terminal and the global shortcuts look at this list first and
// mark what they take; only the rest is handed to the toolkit.
#include <SDL.h>

#include <vector>

namespace ui {

struct InputEvent {
  SDL_Event ev{};
  bool taken = false;
};

struct FrameInput {
  std::vector<InputEvent> events;

  // Primary modifier: what other platforms put on the command key is Ctrl here.
  static bool ctrl(const SDL_Event& e) { return e.type == SDL_KEYDOWN && (e.key.keysym.mod & KMOD_CTRL); }
  static bool shift(const SDL_Event& e) { return e.type == SDL_KEYDOWN && (e.key.keysym.mod & KMOD_SHIFT); }

  // Takes the first untaken key press of `key` with exactly these modifiers
  // (Ctrl, Shift, Alt; others ignored). Returns whether one was there.
  bool take_key(SDL_Keycode key, bool ctrl, bool shift = false, bool alt = false) {
    for (auto& ie : events) {
      if (ie.taken || ie.ev.type != SDL_KEYDOWN || ie.ev.key.keysym.sym != key) continue;
      auto m = ie.ev.key.keysym.mod;
      if (bool(m & KMOD_CTRL) != ctrl || bool(m & KMOD_SHIFT) != shift || bool(m & KMOD_ALT) != alt) continue;
      ie.taken = true;
      return true;
    }
    return false;
  }
  bool any() const { return !events.empty(); }
};

}  // namespace ui
