#pragma once
// The frame's input, kept in our own list before the GUI toolkit sees it.
// Dear ImGui 1.86 has no event queue from which a key can be taken back, so
// the focused terminal and the global shortcuts look at this list first and
// mark what they take; only the rest is handed to the toolkit.
//
// The toolkit also reads key and button state once a frame: a key pressed and
// released between two frames never shows as pressed, and a release followed
// by a press reads as a button that never went up. `InputTrickle` therefore
// hands each frame at most one change of each key's and each button's state
// and keeps the rest waiting for the next frames, in order.
#include <SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace ui {

struct InputEvent {
  SDL_Event ev{};
  bool taken = false;
};

struct FrameInput {
  std::vector<InputEvent> events;
  // Events the frame gave back: they come again, first, in the next frame.
  std::vector<SDL_Event> carried;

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
  // Gives back the events from `index` on: nobody sees them in this frame.
  // Used when a key opens a field that can take the typing only from the
  // next frame on.
  void carry_from(std::size_t index);
  bool any() const { return !events.empty(); }
};

// Whether a key press acts on its own rather than only typing its character:
// keys without a character (arrows, Backspace, Enter, modifiers) and any key
// with Ctrl, Alt or the system key held. A text field reads a frame's typed
// characters before its keys, so typing after such a press waits a frame.
bool acts_as_key(const SDL_KeyboardEvent& key);

// Counts successive presses of a mouse button by the times and places the
// events carry, not by frames: a double click stays one at any frame rate.
class ClickCounter {
 public:
  ClickCounter(double max_seconds, float max_distance) : max_ms_(max_seconds * 1000), max_dist_(max_distance) {}
  // The press's place in its series: 1 for a single press, 2 for the second
  // of a double click, and so on.
  int press(std::uint8_t button, std::uint32_t time_ms, int x, int y);

 private:
  struct Last {
    std::uint32_t time = 0;
    int x = 0, y = 0, count = 0;
  };
  double max_ms_;
  float max_dist_;
  std::array<Last, 8> last_{};
};

class InputTrickle {
 public:
  explicit InputTrickle(ClickCounter clicks = ClickCounter(0.30, 6.0f)) : clicks_(clicks) {}

  // A newly arrived event, after every waiting one.
  void add(const SDL_Event& e) { waiting_.push_back(e); }
  // Events a frame gave back (FrameInput::carried): before every waiting one.
  void put_back(const std::vector<SDL_Event>& evs) { waiting_.insert(waiting_.begin(), evs.begin(), evs.end()); }
  // This frame's share, from the front: it stops before an event that would
  // change a key or button a second time, before typing that follows a key
  // press acting on its own, and before pointer motion after a button change
  // (the toolkit reads one pointer position a frame, the one of the press).
  std::vector<InputEvent> next_frame();
  bool waiting() const { return !waiting_.empty(); }
  // The events of the share the toolkit gets after the frame gave some back.
  void handed(const std::vector<InputEvent>& events);

  // State after the events handed so far: buttons held (SDL_BUTTON masks),
  // the modifiers of the last key event, and for each of the toolkit's three
  // buttons (left, right, middle) the count of a press handed in the last
  // share (0 when none).
  std::uint32_t buttons() const { return buttons_; }
  SDL_Keymod mods() const { return mods_; }
  int clicks(int imgui_button) const { return frame_clicks_[std::size_t(imgui_button)]; }
  // With nothing waiting the window system's own state is the truth; it also
  // heals a release that happened outside the window.
  void settle(std::uint32_t buttons, SDL_Keymod mods) {
    buttons_ = buttons;
    mods_ = mods;
  }

 private:
  std::deque<SDL_Event> waiting_;
  ClickCounter clicks_;
  std::uint32_t buttons_ = 0;
  SDL_Keymod mods_ = KMOD_NONE;
  std::array<int, 3> frame_clicks_{};
};

}  // namespace ui
