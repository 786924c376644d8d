#include "ui/shell/present.hpp"

#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>
#include <GL/glx.h>
#include <imgui_impl_opengl3.h>
#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#ifndef GLX_BACK_BUFFER_AGE_EXT
#define GLX_BACK_BUFFER_AGE_EXT 0x20F4
#endif

namespace ui {

namespace {

// The pixels the OpenGL 3 backend lets a clip rectangle through, computed as
// it computes its scissor box (truncating), top-down.
PixelRect scissor_of(const ImVec4& clip, ImVec2 pos, ImVec2 scale, int height) {
  const ImVec2 cmin((clip.x - pos.x) * scale.x, (clip.y - pos.y) * scale.y);
  const ImVec2 cmax((clip.z - pos.x) * scale.x, (clip.w - pos.y) * scale.y);
  if (cmax.x <= cmin.x || cmax.y <= cmin.y) return {};
  const int x = int(cmin.x), w = int(cmax.x - cmin.x);
  const int gy = int(float(height) - cmax.y), h = int(cmax.y - cmin.y);
  return {x, height - (gy + h), x + w, height - gy};
}

// Appends the bytes of a value to the buffer a command's hash is taken over.
template <class T>
void put(std::vector<unsigned char>& buf, const T& v) {
  const auto* p = reinterpret_cast<const unsigned char*>(&v);
  buf.insert(buf.end(), p, p + sizeof(T));
}

// Whether a rectangle in window pixels maps to a clip rectangle and back
// exactly (whole pixels at a scale of 1 or 2 from a whole-point origin).
bool exact_scale(ImVec2 pos, ImVec2 scale) {
  const auto whole = [](float v) { return std::floor(v) == v; };
  return (scale.x == 1 || scale.x == 2) && scale.x == scale.y && whole(pos.x) && whole(pos.y);
}

}  // namespace

PixelRect PixelRect::united(const PixelRect& o) const {
  if (empty()) return o;
  if (o.empty()) return *this;
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

PixelRect PixelRect::cut(const PixelRect& o) const {
  PixelRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  return r.empty() ? PixelRect{} : r;
}

std::vector<CommandPrint> command_prints(const ImDrawData& d, int height) {
  std::vector<CommandPrint> out;
  const ImVec2 pos = d.DisplayPos, scale = d.FramebufferScale;
  const int width = int(d.DisplaySize.x * scale.x);
  const PixelRect window{0, 0, width, height};
  std::vector<unsigned char> buf;
  std::vector<ImDrawIdx> rel;
  for (int l = 0; l < d.CmdListsCount; ++l) {
    const ImDrawList& list = *d.CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback) {  // unknown drawing: it may touch any pixel
        out.push_back({XXH3_64bits(&cmd.UserCallback, sizeof(cmd.UserCallback)), window});
        continue;
      }
      const PixelRect scissor = scissor_of(cmd.ClipRect, pos, scale, height).cut(window);
      if (scissor.empty() || cmd.ElemCount == 0) continue;
      const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
      const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
      ImDrawIdx lo = idx[0], hi = idx[0];
      for (unsigned i = 1; i < cmd.ElemCount; ++i) {
        lo = std::min(lo, idx[i]);
        hi = std::max(hi, idx[i]);
      }
      float minx = vtx[lo].pos.x, miny = vtx[lo].pos.y, maxx = minx, maxy = miny;
      for (unsigned v = lo; v <= hi; ++v) {
        minx = std::min(minx, vtx[v].pos.x);
        maxx = std::max(maxx, vtx[v].pos.x);
        miny = std::min(miny, vtx[v].pos.y);
        maxy = std::max(maxy, vtx[v].pos.y);
      }
      // A pixel of margin for the rasteriser's rounding at the edges.
      const PixelRect reach{int(std::floor((minx - pos.x) * scale.x)) - 1, int(std::floor((miny - pos.y) * scale.y)) - 1,
                            int(std::ceil((maxx - pos.x) * scale.x)) + 1, int(std::ceil((maxy - pos.y) * scale.y)) + 1};
      const PixelRect bounds = reach.cut(scissor);
      if (bounds.empty()) continue;
      rel.assign(idx, idx + cmd.ElemCount);
      for (ImDrawIdx& i : rel) i = ImDrawIdx(i - lo);
      buf.clear();
      put(buf, cmd.TextureId);
      put(buf, scissor);
      const auto* vb = reinterpret_cast<const unsigned char*>(vtx + lo);
      buf.insert(buf.end(), vb, vb + std::size_t(hi - lo + 1) * sizeof(ImDrawVert));
      const auto* ib = reinterpret_cast<const unsigned char*>(rel.data());
      buf.insert(buf.end(), ib, ib + rel.size() * sizeof(ImDrawIdx));
      out.push_back({XXH3_64bits(buf.data(), buf.size()), bounds});
    }
  }
  return out;
}

std::optional<PixelRect> changed_area(std::span<const CommandPrint> before, std::span<const CommandPrint> after) {
  // Pixels outside what the differing middle touches are drawn by the same
  // commands in the same order in both frames, so they come out the same.
  const std::size_t n = before.size(), m = after.size();
  std::size_t p = 0;
  while (p < n && p < m && before[p].hash == after[p].hash) ++p;
  std::size_t s = 0;
  while (s < n - p && s < m - p && before[n - 1 - s].hash == after[m - 1 - s].hash) ++s;
  if (p + s == n && p + s == m) return std::nullopt;
  PixelRect r;
  for (std::size_t i = p; i < n - s; ++i) r = r.united(before[i].bounds);
  for (std::size_t i = p; i < m - s; ++i) r = r.united(after[i].bounds);
  if (r.empty()) return std::nullopt;
  return r;
}

// Whether the window's back buffer still holds the last frame shown when the
// next one begins. GLX says so through the buffer's age where it can; Mesa's
// software rasterisers, which cannot, show a frame by copying the back buffer
// out and keep it. Anything else is drawn whole every frame.
bool Presenter::back_buffer_kept() {
  if (!checked_) {
    checked_ = true;
    Display* dpy = glXGetCurrentDisplay();
    const char* ext = dpy ? glXQueryExtensionsString(dpy, DefaultScreen(dpy)) : nullptr;
    age_known_ = ext && std::strstr(ext, "GLX_EXT_buffer_age") != nullptr;
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    software_ = renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") ||
                             std::strstr(renderer, "Software Rasterizer"));
  }
  if (age_known_) {
    unsigned age = 0;
    glXQueryDrawable(glXGetCurrentDisplay(), glXGetCurrentDrawable(), GLX_BACK_BUFFER_AGE_EXT, &age);
    return age == 1;
  }
  return software_;
}

void Presenter::render(const ImDrawData& d, int width, int height, ImU32 clear) {
  if (width <= 0 || height <= 0) return;
  auto* data = const_cast<ImDrawData*>(&d);  // clip rectangles are narrowed below, then restored
  std::vector<CommandPrint> prints = command_prints(d, height);
  const std::uint64_t textures = texture_changes();
  const PixelRect window{0, 0, width, height};
  const bool whole = whole_ || width != width_ || height != height_ || textures != textures_seen_ ||
                     clear != clear_ || d.DisplayPos.x != pos_.x || d.DisplayPos.y != pos_.y ||
                     d.FramebufferScale.x != scale_.x || d.FramebufferScale.y != scale_.y ||
                     !exact_scale(d.DisplayPos, d.FramebufferScale) || !back_buffer_kept();
  std::optional<PixelRect> area = whole ? std::optional<PixelRect>(window) : changed_area(last_, prints);
  if (area) area = area->cut(window);

  glViewport(0, 0, width, height);
  if (area && !area->empty()) {
    const ImVec4 bg = ImGui::ColorConvertU32ToFloat4(clear);
    glEnable(GL_SCISSOR_TEST);
    glScissor(area->x0, height - area->y1, area->x1 - area->x0, area->y1 - area->y0);
    glClearColor(bg.x, bg.y, bg.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    if (*area == window) {
      // A software renderer compiles a shader for each program and state a
      // draw first uses, on the draw. The first frame, which the user waits
      // for with nothing on screen, uses one; splitting into runs begins
      // with the next.
      if (!renderer_.render(*data, shown_)) ImGui_ImplOpenGL3_RenderDrawData(data);
    } else {
      // Every command drawn again only inside the area, so each of its
      // pixels gets what a whole frame gives it.
      std::vector<ImVec4> kept;
      const ImVec2 pos = d.DisplayPos, scale = d.FramebufferScale;
      for (int l = 0; l < d.CmdListsCount; ++l)
        for (ImDrawCmd& cmd : d.CmdLists[l]->CmdBuffer) {
          kept.push_back(cmd.ClipRect);
          const PixelRect p = scissor_of(cmd.ClipRect, pos, scale, height).cut(*area);
          cmd.ClipRect = p.empty() ? ImVec4(0, 0, 0, 0)
                                   : ImVec4(float(p.x0) / scale.x + pos.x, float(p.y0) / scale.y + pos.y,
                                            float(p.x1) / scale.x + pos.x, float(p.y1) / scale.y + pos.y);
        }
      // A small area costs by its triangles and draw calls, not its pixels.
      const double share = double(area->x1 - area->x0) * double(area->y1 - area->y0) / (double(width) * double(height));
      if (!renderer_.render(*data, share > 0.25)) ImGui_ImplOpenGL3_RenderDrawData(data);
      std::size_t k = 0;
      for (int l = 0; l < d.CmdListsCount; ++l)
        for (ImDrawCmd& cmd : d.CmdLists[l]->CmdBuffer) cmd.ClipRect = kept[k++];
    }
  }

  const double drawn = area ? double(area->x1 - area->x0) * double(area->y1 - area->y0) : 0;
  stats_.last_share = drawn / (double(width) * double(height));
  if (!area || area->empty()) ++stats_.same;
  else if (*area == window) ++stats_.whole;
  else ++stats_.partial;
  last_ = std::move(prints);
  whole_ = false;
  shown_ = true;
  width_ = width;
  height_ = height;
  textures_seen_ = textures;
  clear_ = clear;
  pos_ = d.DisplayPos;
  scale_ = d.FramebufferScale;
}

}  // namespace ui
