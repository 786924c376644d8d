#pragma once
// The GUI context handle that App and background jobs share. It is how any
// thread asks for a repaint, and how the GUI thread schedules its next frame:
// the event loop sleeps until input arrives, a wake-up is posted, or the
// earliest requested repaint time has come.
#include <cstdint>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <memory>
#include <mutex>
#include <optional>

#include "base/clock.hpp"
#include "base/waker.hpp"

namespace ui {

// What the frame may ask of the native window. The shell fills it with the
// real window; tests and benchmarks leave the hooks empty.
struct WindowControl {
  std::function<void()> close;
  std::function<void()> minimise;
  std::function<void()> toggle_maximise;
  std::function<bool()> maximised;
};

struct DragRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class Context {
 public:
  // `post` wakes the event loop; it must be callable from any thread.
  explicit Context(std::function<void()> post = {}, const base::Clock& clock = base::system_clock());

  // Any thread: draw a frame as soon as possible.
  void wake() const;
  base::Waker waker() const;

  // GUI thread: draw another frame at once, or after `seconds`. The loop keeps
  // the earliest of all requests made since the last frame.
  void request_repaint() { request_repaint_after(0.0); }
  void request_repaint_after(double seconds);
  // GUI thread, by the loop: the earliest requested time, cleared.
  std::optional<base::Instant> take_due();

  const base::Clock& clock() const { return clock_; }
  WindowControl& window() { return window_; }

  // Areas of the window that move it when dragged (the panels stand in for a
  // title bar). Rebuilt every frame; read by the window's hit test.
  void begin_drag_rects();
  void add_drag_rect(DragRect r);
  bool in_drag_rect(float x, float y) const;

  // Where the controls a test may click were drawn, by name: filled while a
  // frame is drawn, kept whole once it is (the state report gives them to
  // the GUI tests, which click controls by name rather than by layout).
  using Spot = std::array<float, 4>;  // x0, y0, x1, y1 in window pixels
  void begin_spots() { spots_next_.clear(); }
  void end_spots() { spots_.swap(spots_next_); }
  void spot(const std::string& name, Spot rect) { spots_next_[name] = rect; }
  // The spots of the last whole frame.
  const std::map<std::string, Spot>& spots() const { return spots_; }
  // A spot of this frame so far, else of the last whole frame.
  std::optional<Spot> find_spot(const std::string& name) const;

  // A request to close the window (our own close button, a test hook).
  void request_close() { close_requested_ = true; }
  bool close_requested() const { return close_requested_; }

  // Frames drawn so far (the test harness checks that an idle window rests).
  std::uint64_t frames = 0;
  // Of those, the frames whose pixels were all drawn again, the frames drawn
  // again only where they changed, and the frames that changed nothing.
  std::uint64_t frames_whole = 0, frames_in_part = 0, frames_unchanged = 0;

 private:
  struct Wake {
    std::function<void()> post;
  };
  std::shared_ptr<const Wake> wake_;
  const base::Clock& clock_;
  std::optional<base::Instant> due_;
  WindowControl window_;
  mutable std::mutex drag_mu_;  // the hit test may run inside the event pump
  std::vector<DragRect> drag_, drag_next_;
  std::map<std::string, Spot> spots_, spots_next_;
  bool close_requested_ = false;
};

}  // namespace ui

namespace ui {
// The Context of the current GUI toolkit context (kept in its user data), for
// drawing code that needs another frame (animations). Null in tests.
Context* current_context();
void bind_context(Context* ctx);
inline void ask_repaint(double seconds) {
  if (auto* c = current_context()) c->request_repaint_after(seconds);
}
// Records where a named control was drawn this frame (none without a context).
inline void spot(const std::string& name, float x0, float y0, float x1, float y1) {
  if (auto* c = current_context()) c->spot(name, {x0, y0, x1, y1});
}
}  // namespace ui
