#pragma once
// Showing a built frame. Where the window's back buffer still holds the frame
// shown last (software renderers, or GLX reporting the buffer's age as 1),
// the toolkit's draw data is rendered again only where it differs from that
// frame. Under a software renderer a frame costs what its pixels cost to
// fill, and most frames change a few of them (a face's motion, a hovered row,
// a typed letter). A copy from an image of our own would cost as much as
// drawing the whole window there, so there is none.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ui/shell/draw_gl.hpp"
#include "ui/shell/texture_changes.hpp"

namespace ui {

// An integer rectangle of window pixels, top-down: [x0, x1) x [y0, y1).
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  PixelRect united(const PixelRect& o) const;
  PixelRect cut(const PixelRect& o) const;
  bool operator==(const PixelRect&) const = default;
};

// What one draw command leaves on screen: a hash of everything that decides
// its pixels (texture, the pixels its clip rectangle lets through, its
// triangles' vertices in order) and the pixels its triangles can touch.
struct CommandPrint {
  std::uint64_t hash = 0;
  PixelRect bounds;
};
// The prints of a frame's commands in drawing order, for a framebuffer of
// `height` pixels; commands that can touch no pixel are left out.
std::vector<CommandPrint> command_prints(const ImDrawData& d, int height);

// The pixels that may differ between frames drawn by `before` and `after`:
// those the commands outside the two frames' common first and last runs
// touch. None when the frames draw the same.
std::optional<PixelRect> changed_area(std::span<const CommandPrint> before, std::span<const CommandPrint> after);

class Presenter {
 public:
  Presenter() = default;
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Renders `d` over `clear` (opaque) into the current context's window
  // back buffer of width x height pixels; the context must stay the same.
  void render(const ImDrawData& d, int width, int height, ImU32 clear);
  // The next frame is drawn whole.
  void redraw_all() { whole_ = true; }

  struct Stats {
    std::uint64_t whole = 0, partial = 0, same = 0;  // frames by what was drawn again
    double last_share = 0;                           // of the window drawn again by the last frame
  };
  const Stats& stats() const { return stats_; }
  const DrawRenderer& renderer() const { return renderer_; }

 private:
  bool back_buffer_kept();

  bool checked_ = false, age_known_ = false, software_ = false;
  int width_ = 0, height_ = 0;
  bool whole_ = true;
  bool shown_ = false;  // a frame has been drawn
  ImU32 clear_ = 0;
  ImVec2 pos_{}, scale_{1, 1};
  std::uint64_t textures_seen_ = 0;
  std::vector<CommandPrint> last_;
  Stats stats_;
  DrawRenderer renderer_;
};

}  // namespace ui
