/*
 * Draws the toolkit's draw lists with OpenGL, cutting each command into runs of triangles that can
 * use cheaper state than the general textured, blended case. draw_runs classifies the triangles on
 * the CPU and merges runs too short to pay for a state change; render then uploads each list and
 * draws its runs in order, sending only the state that differs from the run before. Programs and
 * buffers are made on first use and kept, so every call, the destructor included, needs the GL
 * context current. Where a cheaper path is unavailable, its runs fall back to the textured
 * program.
 */
#include "ui/shell/draw_gl.hpp"

// Must come before the include: it makes the GL headers declare the newer entry points, such as
// glCreateShader, as functions.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace ui {

namespace {

// The toolkit's own shaders (its GLSL 1.50 form), so textured runs come out
// exactly as the toolkit's backend draws them.
constexpr const char* kVertex = R"(#version 150
uniform mat4 ProjMtx;
in vec2 Position;
in vec2 UV;
in vec4 Color;
out vec2 Frag_UV;
out vec4 Frag_Color;
void main()
{
    Frag_UV = UV;
    Frag_Color = Color;
    gl_Position = ProjMtx * vec4(Position.xy,0,1);
}
)";
constexpr const char* kTextured = R"(#version 150
uniform sampler2D Texture;
in vec2 Frag_UV;
in vec4 Frag_Color;
out vec4 Out_Color;
void main()
{
    Out_Color = Frag_Color * texture(Texture, Frag_UV.st);
}
)";
// Leaves out the texture lookup, which at the atlas's white texel would only multiply the colour
// by one.
constexpr const char* kFlat = R"(#version 150
in vec2 Frag_UV;
in vec4 Frag_Color;
out vec4 Out_Color;
void main()
{
    Out_Color = Frag_Color;
}
)";

GLuint compile(GLenum type, const char* source) {
  const GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[512] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    std::fprintf(stderr, "quillmesh: a shader did not compile: %s\n", log);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Returns 0 on failure with everything it made released, so callers can test the result and have
// nothing to delete.
GLuint link(const char* fragment) {
  const GLuint vs = compile(GL_VERTEX_SHADER, kVertex), fs = compile(GL_FRAGMENT_SHADER, fragment);
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return 0;
  }
  const GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  // Attribute locations take effect at link time, so they are set before it. Both programs get the
  // same three, which lets one vertex array serve either.
  glBindAttribLocation(p, 0, "Position");
  glBindAttribLocation(p, 1, "UV");
  glBindAttribLocation(p, 2, "Color");
  glLinkProgram(p);
  glDetachShader(p, vs);
  glDetachShader(p, fs);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

// Runs shorter than these are drawn as the next more general kind (the same
// pixels): a draw call and a state change cost more than they save.
constexpr unsigned kMinOpaqueTriangles = 8;
constexpr unsigned kMinFlatTriangles = 2;
constexpr unsigned kMinAlignedTriangles = 4;

// Joins neighbours of the same kind.
void coalesce(std::vector<DrawRun>& runs) {
  // Compacts in place: `out` never passes `i`, so no unread run is overwritten. Adding counts
  // while keeping the earlier start is right only because the runs are contiguous and in order.
  std::size_t out = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (out > 0 && runs[out - 1].kind == runs[i].kind) runs[out - 1].count += runs[i].count;
    else runs[out++] = runs[i];
  }
  runs.resize(out);
}

void widen_short(std::vector<DrawRun>& runs, RunKind kind, unsigned min_triangles, RunKind into) {
  for (DrawRun& r : runs)
    if (r.kind == kind && r.count < 3 * min_triangles) r.kind = into;
  coalesce(runs);
}

}  // namespace

namespace {

// Whether the triangle's texels land one to one on its pixels: texel
// coordinates minus pixel coordinates the same whole numbers at each corner.
bool aligned(const ImDrawVert* v, const ImDrawIdx* i, ImVec2 size) {
  // render leaves the size at zero to rule out aligned runs, and this is where that takes effect.
  if (!(size.x > 0) || !(size.y > 0)) return false;
  float dx[3], dy[3];
  for (int k = 0; k < 3; ++k) {
    dx[k] = v[i[k]].uv.x * size.x - v[i[k]].pos.x;
    dy[k] = v[i[k]].uv.y * size.y - v[i[k]].pos.y;
  }
  // Allows for float rounding in the products. With a 512-wide atlas, u = 0.25 and x = 100 give an
  // offset of 28, which is whole; x = 100.5 gives 27.5, so the triangle needs filtering.
  constexpr float kTolerance = 1.0f / 1024;
  const auto whole = [](float a) { return std::abs(a - std::round(a)) < kTolerance; };
  return std::abs(dx[1] - dx[0]) < kTolerance && std::abs(dx[2] - dx[0]) < kTolerance &&
         std::abs(dy[1] - dy[0]) < kTolerance && std::abs(dy[2] - dy[0]) < kTolerance && whole(dx[0]) && whole(dy[0]);
}

}  // namespace

std::vector<DrawRun> draw_runs(const ImDrawList& list, const ImDrawCmd& cmd, const Atlas* atlas) {
  std::vector<DrawRun> runs;
  if (cmd.ElemCount == 0) return runs;
  // Without an atlas nothing is known about the texture, so the command stays one textured run.
  if (!atlas) {
    runs.push_back({RunKind::Textured, 0, cmd.ElemCount});
    return runs;
  }
  const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
  const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
  const ImVec2 white = atlas->white;
  // Indices left over after the last full triangle still get a run at the end, so the runs cover
  // the whole command.
  const unsigned whole = cmd.ElemCount - cmd.ElemCount % 3;
  for (unsigned i = 0; i < whole; i += 3) {
    bool flat = true, opaque = true;
    for (unsigned k = 0; k < 3; ++k) {
      const ImDrawVert& v = vtx[idx[i + k]];
      // Exact comparison works because the toolkit copies the white texel's coordinates unchanged
      // into the vertices of solid shapes.
      flat = flat && v.uv.x == white.x && v.uv.y == white.y;
      opaque = opaque && (v.col >> IM_COL32_A_SHIFT & 0xff) == 0xff;
    }
    // Opacity counts only for flat triangles: in a textured one the texel's own alpha can still
    // make a pixel translucent.
    const RunKind kind = flat                              ? (opaque ? RunKind::Opaque : RunKind::Flat)
                         : aligned(vtx, idx + i, atlas->size) ? RunKind::Aligned
                                                              : RunKind::Textured;
    if (!runs.empty() && runs.back().kind == kind) runs.back().count += 3;
    else runs.push_back({kind, i, 3});
  }
  if (whole < cmd.ElemCount) runs.push_back({RunKind::Textured, whole, cmd.ElemCount - whole});
  // From special to general, so a widened run can lengthen its neighbours before they are
  // measured. One opaque triangle beside one flat one becomes a flat run of two and stays flat; in
  // the other order the single flat triangle would already have become textured.
  widen_short(runs, RunKind::Opaque, kMinOpaqueTriangles, RunKind::Flat);
  widen_short(runs, RunKind::Flat, kMinFlatTriangles, RunKind::Textured);
  widen_short(runs, RunKind::Aligned, kMinAlignedTriangles, RunKind::Textured);
  return runs;
}

DrawRenderer::~DrawRenderer() {
  if (vao_) glDeleteVertexArrays(1, &vao_);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (ebo_) glDeleteBuffers(1, &ebo_);
  if (nearest_) glDeleteSamplers(1, &nearest_);
  if (textured_) glDeleteProgram(textured_);
  if (flat_) glDeleteProgram(flat_);
}

bool DrawRenderer::ready() {
  // The first outcome is final: after a failed link, later frames return at once without compiling
  // again.
  if (tried_) return ok_;
  tried_ = true;
  textured_ = link(kTextured);
  if (!textured_) return false;
  textured_mtx_ = glGetUniformLocation(textured_, "ProjMtx");
  textured_tex_ = glGetUniformLocation(textured_, "Texture");
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ebo_);
  // The vertex array records the index buffer binding and the attribute layout, and each attribute
  // pointer takes the vertex buffer bound at that moment, so all three are bound before the layout
  // is set.
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                        reinterpret_cast<const void*>(offsetof(ImDrawVert, pos)));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                        reinterpret_cast<const void*>(offsetof(ImDrawVert, uv)));
  // GL_TRUE scales the colour bytes to 0..1, so 255 reaches the shader as 1.0.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                        reinterpret_cast<const void*>(offsetof(ImDrawVert, col)));
  // Sampler objects came with OpenGL 3.3; without them no run is drawn
  // with nearest filtering.
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // Version 3.3 gives 33 and passes, 3.2 gives 32. Below that nearest_ stays 0, which render takes
  // as a ban on aligned runs.
  if (major * 10 + minor >= 33) {
    glGenSamplers(1, &nearest_);
    glSamplerParameteri(nearest_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(nearest_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(nearest_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(nearest_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  ok_ = true;
  return ok_;
}

// The colour-only program is built when a frame is first split into runs:
// a frame drawn whole with the toolkit's shader never needs it. Without it
// every run is drawn with the toolkit's shader (the same pixels).
bool DrawRenderer::flat_ready() {
  if (flat_tried_) return flat_ != 0;
  flat_tried_ = true;
  flat_ = link(kFlat);
  if (flat_) flat_mtx_ = glGetUniformLocation(flat_, "ProjMtx");
  return flat_ != 0;
}

// The toolkit backend's state: blending with straight alpha, scissor on,
// nothing else, its orthographic projection.
void DrawRenderer::setup(const ImDrawData& d, int fb_width, int fb_height) {
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glEnable(GL_SCISSOR_TEST);
  glDisable(GL_PRIMITIVE_RESTART);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glViewport(0, 0, fb_width, fb_height);
  const float L = d.DisplayPos.x, R = d.DisplayPos.x + d.DisplaySize.x;
  const float T = d.DisplayPos.y, B = d.DisplayPos.y + d.DisplaySize.y;
  // Column-major, with y flipped because the toolkit counts down from the top. For an 800 by 600
  // display at the origin, (0, 0) maps to (-1, 1) and (800, 600) to (1, -1).
  const float m[16] = {2.0f / (R - L), 0, 0, 0, 0, 2.0f / (T - B), 0, 0, 0, 0, -1.0f, 0, (R + L) / (L - R),
                       (T + B) / (B - T), 0, 1.0f};
  std::copy(std::begin(m), std::end(m), projection_);
  // Uniforms belong to a program, so each needs its own copy of the matrix. The textured program
  // comes last and stays in use, which is the state render assumes after every setup.
  if (flat_) {
    glUseProgram(flat_);
    glUniformMatrix4fv(flat_mtx_, 1, GL_FALSE, projection_);
  }
  glUseProgram(textured_);
  glUniform1i(textured_tex_, 0);
  glUniformMatrix4fv(textured_mtx_, 1, GL_FALSE, projection_);
  glActiveTexture(GL_TEXTURE0);
  if (nearest_) glBindSampler(0, 0);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
}

bool DrawRenderer::render(const ImDrawData& d, bool split) {
  const int fb_width = int(d.DisplaySize.x * d.FramebufferScale.x);
  const int fb_height = int(d.DisplaySize.y * d.FramebufferScale.y);
  counts_ = {};
  if (!ready()) return false;
  // An empty framebuffer counts as success with nothing drawn; only a failed ready() gives false.
  if (fb_width <= 0 || fb_height <= 0) return true;
  // Comes before setup, which uploads the flat program's matrix only if that program already
  // exists.
  if (split && !flat_ready()) split = false;
  setup(d, fb_width, fb_height);
  // What the GL state is now, so that only changes are sent.
  GLuint program = textured_;
  bool blending = true, nearest = false;
  bool custom = false;  // a callback's own state holds until the next reset
  const ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
  // The zero size means no aligned runs until the test below fills it in.
  Atlas atlas{fonts.TexUvWhitePixel, {0, 0}};
  // Texels fall one to one on pixels only where a point is a pixel.
  if (nearest_ && d.FramebufferScale.x == 1 && d.FramebufferScale.y == 1 && d.DisplayPos.x == std::floor(d.DisplayPos.x) &&
      d.DisplayPos.y == std::floor(d.DisplayPos.y))
    atlas.size = ImVec2(float(fonts.TexWidth), float(fonts.TexHeight));
  const ImVec2 clip_off = d.DisplayPos, clip_scale = d.FramebufferScale;
  for (int n = 0; n < d.CmdListsCount; ++n) {
    const ImDrawList& list = *d.CmdLists[n];
    const long vtx_size = long(list.VtxBuffer.Size) * long(sizeof(ImDrawVert));
    const long idx_size = long(list.IdxBuffer.Size) * long(sizeof(ImDrawIdx));
    // Storage only grows, to the largest list seen so far; smaller lists overwrite its start.
    if (vbo_size_ < vtx_size) {
      vbo_size_ = vtx_size;
      glBufferData(GL_ARRAY_BUFFER, vbo_size_, nullptr, GL_STREAM_DRAW);
    }
    if (ebo_size_ < idx_size) {
      ebo_size_ = idx_size;
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, ebo_size_, nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, vtx_size, list.VtxBuffer.Data);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, idx_size, list.IdxBuffer.Data);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback) {
        // The reset marker is a special value, not a function to call. After setup the tracked
        // state must be put back too, or later runs would skip changes they need.
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
          setup(d, fb_width, fb_height);
          program = textured_;
          blending = true;
          nearest = false;
          custom = false;
        } else {
          // The toolkit's backend has blending on whenever a callback runs.
          if (!blending) glEnable(GL_BLEND);
          if (program != textured_) glUseProgram(textured_);
          if (nearest) glBindSampler(0, 0);
          program = textured_;
          blending = true;
          nearest = false;
          custom = true;
          cmd.UserCallback(&list, &cmd);
        }
        continue;
      }
      const ImVec2 cmin((cmd.ClipRect.x - clip_off.x) * clip_scale.x, (cmd.ClipRect.y - clip_off.y) * clip_scale.y);
      const ImVec2 cmax((cmd.ClipRect.z - clip_off.x) * clip_scale.x, (cmd.ClipRect.w - clip_off.y) * clip_scale.y);
      // Nothing would show through such a clip, and glScissor rejects negative sizes.
      if (cmax.x <= cmin.x || cmax.y <= cmin.y) continue;
      // GL measures the scissor box from the bottom: with a height of 600, a clip from y 100 to
      // 250 starts at 350 and is 150 high.
      glScissor(int(cmin.x), int(float(fb_height) - cmax.y), int(cmax.x - cmin.x), int(cmax.y - cmin.y));
      glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<std::intptr_t>(cmd.GetTexID())));
      // Splitting relies on the font atlas's white texel and on state set here, so other textures
      // and commands following a custom callback are drawn whole.
      const bool on_atlas = split && !custom && cmd.GetTexID() == fonts.TexID;
      for (const DrawRun& run : draw_runs(list, cmd, on_atlas ? &atlas : nullptr)) {
        const bool textured = run.kind == RunKind::Textured || run.kind == RunKind::Aligned;
        const GLuint want = textured ? textured_ : flat_;
        // At full alpha, blending would give the source colour anyway, so it can be off.
        const bool blend = run.kind != RunKind::Opaque;
        const bool near = run.kind == RunKind::Aligned;
        if (want != program) glUseProgram(want);
        if (blend != blending) {
          if (blend) glEnable(GL_BLEND);
          else glDisable(GL_BLEND);
        }
        // A bound sampler overrides the texture's own filtering without altering the texture;
        // binding 0 gives that filtering back.
        if (near != nearest) glBindSampler(0, near ? nearest_ : 0);
        program = want;
        blending = blend;
        nearest = near;
        // A run starts relative to its command, so the command's offset is added and the sum
        // turned into bytes: 300 + 12 with 16-bit indices is byte 624. The base vertex lets such
        // indices reach vertices beyond 65535.
        glDrawElementsBaseVertex(
            GL_TRIANGLES, GLsizei(run.count), sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
            reinterpret_cast<const void*>(std::uintptr_t(cmd.IdxOffset + run.first) * sizeof(ImDrawIdx)),
            GLint(cmd.VtxOffset));
        ++counts_.draws;
        counts_.triangles += run.count / 3;
        if (run.kind == RunKind::Opaque) counts_.opaque += run.count / 3;
        if (run.kind == RunKind::Flat) counts_.flat += run.count / 3;
        if (run.kind == RunKind::Aligned) counts_.aligned += run.count / 3;
      }
    }
  }
  // Leaves blending on and texture unit 0 without a sampler, whatever the last run used, so
  // neither carries over into later drawing.
  if (!blending) glEnable(GL_BLEND);
  if (nearest) glBindSampler(0, 0);
  return true;
}

}  // namespace ui
