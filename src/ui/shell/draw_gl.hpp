#pragma once
// Renders the toolkit's draw data with OpenGL 3, pixel for pixel as the
// toolkit's own OpenGL 3 backend does, at a fraction of a software
// renderer's cost. Under Mesa's llvmpipe a pixel's cost is its fragment
// shader's: a texture fetch costs about five times what the rest of the
// shader does, and an opaque fill without blending is close to a clear. Most
// of an interface's pixels are flat fills sampling the atlas's white texel
// (colour times one), so each command's triangles are split into runs:
//   - flat and opaque: colour only, blending off;
//   - flat: colour only, blended;
//   - atlas texels laid one to one on pixels (text at the size it was baked
//     at): the toolkit's shader with nearest filtering, blended;
//   - anything else: the toolkit's shader, colour times texture, blended.
// Each run gives the same pixels either way: white texel times colour is the
// colour, blending an opaque colour gives the colour, and a pixel centre on a
// texel centre filters to that texel alone.
// A draw callback other than the toolkit's reset may change the GL state
// (a blend function of its own); until the reset every run is drawn with the
// toolkit's shader and the state the callback left.
#include <imgui.h>

#include <cstdint>
#include <vector>

namespace ui {

// How a triangle of a draw command can be drawn: the cheapest kind that
// gives its pixels exactly.
enum class RunKind : std::uint8_t { Opaque, Flat, Aligned, Textured };

// The font atlas as a command samples it.
struct Atlas {
  ImVec2 white;        // the white texel's coordinates
  ImVec2 size{0, 0};   // in texels; 0 where texels can't be laid on pixels
};

struct DrawRun {
  RunKind kind;
  unsigned first = 0, count = 0;  // indices, from the command's first
};

// The runs of one command's triangles, in order, when it samples the font
// atlas; a command with any other texture (null) is one textured run.
std::vector<DrawRun> draw_runs(const ImDrawList& list, const ImDrawCmd& cmd, const Atlas* atlas);

class DrawRenderer {
 public:
  DrawRenderer() = default;
  DrawRenderer(const DrawRenderer&) = delete;
  DrawRenderer& operator=(const DrawRenderer&) = delete;
  // Needs the GL context it drew with to be current.
  ~DrawRenderer();

  // Renders `d` into the current framebuffer, over what is there. False,
  // drawing nothing, where the toolkit's shader could not be built: the
  // caller draws with the toolkit's backend instead; without the colour-only
  // shader every command is drawn whole. `split`: commands are split into
  // runs; without, each is drawn whole with the toolkit's shader, which is
  // cheaper where few pixels are drawn (each run is a draw call and a state
  // change, whatever its pixels).
  bool render(const ImDrawData& d, bool split = true);

  struct Counts {
    std::uint64_t draws = 0;      // draw calls made, the last frame
    std::uint64_t triangles = 0;  // by kind, the last frame
    std::uint64_t opaque = 0, flat = 0, aligned = 0;
  };
  const Counts& counts() const { return counts_; }

 private:
  bool ready();
  bool flat_ready();
  void setup(const ImDrawData& d, int fb_width, int fb_height);

  bool tried_ = false, ok_ = false, flat_tried_ = false;
  unsigned textured_ = 0, flat_ = 0;  // programs
  int textured_mtx_ = -1, textured_tex_ = -1, flat_mtx_ = -1;
  unsigned vao_ = 0, vbo_ = 0, ebo_ = 0;
  unsigned nearest_ = 0;  // a sampler object, where the context has them
  long vbo_size_ = 0, ebo_size_ = 0;
  float projection_[16] = {};
  Counts counts_;
};

}  // namespace ui
