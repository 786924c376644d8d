#pragma once
// Toasts: the one way the application tells the user of an outcome. The list
// logic and the layout maths live here without the GUI toolkit so they can be
// tested alone; App::toasts_ui paints them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.hpp"

namespace ui::toast {

// How a toast looks and how long it lives. The numbers are those of the test
// pipe's "toast" command and of the state report.
enum class Level : std::uint8_t { Plain = 0, Success = 1, Error = 2 };

struct Toast {
  std::string text;
  base::Instant born;
  Level level = Level::Plain;
  // Set when the toast is first drawn; its life is counted from then, so one
  // pushed while the window is still starting is not gone before it is seen.
  bool shown = false;
};

// Seconds a toast lives: 4, or 8 for an error.
double lifetime(Level level);

// Removes every toast with the same text, then appends the new one, so a
// repeated sentence moves to the newest place with a fresh timer.
void push(std::vector<Toast>& list, std::string text, Level level, base::Instant now);

// Drops the toasts whose lifetime has passed; keeps the order of the rest.
void expire(std::vector<Toast>& list, base::Instant now);

// Fade-in over 0.15 s times fade-out over the last 0.4 s, within 0..1.
float opacity(const Toast& t, base::Instant now);

struct Size {
  float w = 0, h = 0;
};

struct Placed {
  std::size_t index = 0;  // into the list
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float left_pad = 14, right_pad = 14;
  float text_w = 0, text_h = 0;
  float opacity = 0;
};

inline constexpr std::size_t kShown = 3;
inline constexpr float kWrap = 460.0f;

// Places at most three toasts, newest lowest, above the canvas's bottom edge.
// `measure` lays a text out wrapped at kWrap and gives its size.
std::vector<Placed> layout(const std::vector<Toast>& list, float view_x0, float view_x1, float view_y1,
                           base::Instant now, const std::function<Size(const std::string&)>& measure);

}  // namespace ui::toast
