/*
 * Records faces into an ImGui draw list, as a plain disc while the layers are being made and as
 * three blended quads afterwards. Each paint gathers the frame's input, asks the context's cache
 * for the face and passes on any repaint a finished face wants. The cache is owned by a shutdown
 * hook of the ImGui context. Its default builder hands jobs to worker threads over one channel and
 * gets bitmaps back over another, leaving the OpenGL upload to the thread that collects them.
 */
#include "ui/avatar/paint.hpp"

#include <GL/gl.h>
#include <SDL.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "avatar/registry.hpp"
#include "base/channel.hpp"
#include "ui/shell/context.hpp"
#include "ui/kit/paint.hpp"
#include "ui/shell/texture_changes.hpp"

namespace ui::avatar {

namespace av = ::avatar;

namespace {

// --- textures and the worker builder ---

class GlTexture final : public Texture {
 public:
  explicit GlTexture(GLuint id) : id_(id) {}
  // OpenGL deletes names in the current context, so the last handle must drop while the one that
  // made the texture, or one sharing with it, is current.
  ~GlTexture() override { glDeleteTextures(1, &id_); }
  GlTexture(const GlTexture&) = delete;
  GlTexture& operator=(const GlTexture&) = delete;
  ImTextureID id() const override { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id_)); }

 private:
  GLuint id_;
};

class GlBuilder final : public Builder {
 public:
  GlBuilder(unsigned threads, base::Waker wake) : wake_(std::move(wake)) {
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) workers_.emplace_back([this] { work(); });
  }
  ~GlBuilder() override {
    // Set before closing, so a worker that takes another queued job returns instead of rendering
    // it. The joins wait for jobs in progress, which still use done_ and wake_.
    stop_ = true;
    jobs_.close();
    for (auto& w : workers_) w.join();
  }
  GlBuilder(const GlBuilder&) = delete;
  GlBuilder& operator=(const GlBuilder&) = delete;

  void submit(Job job) override { jobs_.send(std::move(job)); }

  std::vector<Done> take() override {
    std::vector<Done> out;
    while (auto d = done_.try_recv()) out.push_back(std::move(*d));
    return out;
  }

  TextureRef upload(const std::string&, const std::vector<std::uint8_t>& rgba, std::uint32_t px) override {
    // Headless frames (benchmarks, tests without a window) have no GL to load into.
    if (rgba.size() != std::size_t(px) * px * 4 || !SDL_GL_GetCurrentContext()) return nullptr;
    GLint last = 0;
    GLuint tex = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
    glGenTextures(1, &tex);
    if (!tex) return nullptr;
    glBindTexture(GL_TEXTURE_2D, tex);
    // OpenGL's default minifying filter expects mipmaps; with this single level the texture would
    // be incomplete, so a plain linear filter has to be set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A row length left over from other code would skew the image; 0 means rows of exactly px
    // pixels.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The bytes stay premultiplied; the quads are blended accordingly.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(px), GLsizei(px), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
    note_textures_changed();
    return std::make_shared<GlTexture>(tex);
  }

 private:
  void work() {
    while (auto job = jobs_.recv()) {
      if (stop_) return;
      // The result is sent before the wake, so the woken GUI thread finds it waiting. Failed faces
      // are sent too, without bitmaps, so that their entries can leave Pending.
      done_.send(build_layers(std::move(*job)));
      wake_.wake();
    }
  }

  base::Waker wake_;
  std::atomic<bool> stop_{false};
  base::Channel<Job> jobs_;
  base::Channel<Done> done_;
  std::vector<std::thread> workers_;
};

// --- the cache of each GUI context ---

void drop_cache(ImGuiContext*, ImGuiContextHook* hook) {
  delete static_cast<Cache*>(hook->UserData);
  hook->UserData = nullptr;
}

ImGuiContextHook* cache_hook() {
  // The callback's address identifies the hook. The returned pointer goes into the context's own
  // list, so it must not be kept across AddContextHook, which may move the list.
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (ImGuiContextHook& h : g.Hooks)
    if (h.Type == ImGuiContextHookType_Shutdown && h.Callback == &drop_cache) return &h;
  return nullptr;
}

// Straight from the premultiplied layer bytes: ONE / ONE_MINUS_SRC_ALPHA.
// The toolkit's own state comes back with its reset callback.
void premultiplied_blend(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }

// The window being drawn (the one whose GL context is current) has the keyboard.
bool window_focused() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  SDL_Window* focus = SDL_GetKeyboardFocus();
  return focus && focus == SDL_GL_GetCurrentWindow();
}

// The window being drawn is shown: not hidden, not minimised.
bool window_visible() {
  // Without SDL video a frame counts as visible but not focused, so only a playing poke asks for
  // repaints.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return true;
  SDL_Window* w = SDL_GL_GetCurrentWindow();
  return !w || !(SDL_GetWindowFlags(w) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

}  // namespace

Cache& install_cache(std::unique_ptr<Builder> builder) {
  auto fresh = std::make_unique<Cache>(std::move(builder));
  if (ImGuiContextHook* h = cache_hook()) {
    // The old cache goes with its builder and texture handles, so references to it, and draw
    // commands still using its textures, must be finished with by now.
    delete static_cast<Cache*>(h->UserData);
    h->UserData = fresh.get();
    return *fresh.release();
  }
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = &drop_cache;
  hook.UserData = fresh.get();
  ImGui::AddContextHook(ImGui::GetCurrentContext(), &hook);
  return *fresh.release();
}

Cache& cache() {
  if (ImGuiContextHook* h = cache_hook(); h && h->UserData) return *static_cast<Cache*>(h->UserData);
  Context* ctx = current_context();
  return install_cache(gl_builder(2, ctx ? ctx->waker() : base::Waker{}));
}

std::unique_ptr<Builder> gl_builder(unsigned threads, base::Waker wake) {
  return std::make_unique<GlBuilder>(threads, std::move(wake));
}

Inputs current_inputs() {
  const ImGuiIO& io = ImGui::GetIO();
  Inputs in;
  in.frame = std::uint64_t(ImGui::GetFrameCount());
  in.time = ImGui::GetTime();
  in.pixels_per_point = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
  in.focused = window_focused();
  in.visible = window_visible();
  if (ImGui::IsMousePosValid()) in.hover = io.MousePos;
  // A click is a press and release without a drag in between.
  in.clicked = io.MouseReleased[0] && io.MouseDragMaxDistanceSqr[0] <= io.MouseDragThreshold * io.MouseDragThreshold;
  if (in.clicked && in.hover) in.interact = in.hover;
  Context* ctx = current_context();
  in.now = ctx ? ctx->clock().now() : base::system_clock().now();
  return in;
}

void quad(ImDrawList* dl, ImTextureID texture, ImVec2 min, ImVec2 max, const av::Transform& m, float o) {
  for (double v : {m.a, m.b, m.c, m.d, m.e, m.f})
    if (!std::isfinite(v)) return;
  const float scale = (max.x - min.x) / 100;
  // All four channels get this value because the texels are premultiplied: colour and alpha must
  // fade together. An opacity of 0.5 gives 0.5 x 255 + 0.5 = 128.
  const auto b = std::uint8_t(std::clamp(o, 0.0f, 1.0f) * 255 + 0.5f);
  const ImU32 col = IM_COL32(b, b, b, b);
  static constexpr float kCorners[4][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  dl->PushTextureID(texture);
  dl->PrimReserve(6, 4);
  // Read after PrimReserve, which may restart the vertex numbering, and before PrimWriteVtx, which
  // advances it. The writes below must match the reserved 6 indices and 4 vertices.
  const auto base = ImDrawIdx(dl->_VtxCurrentIdx);
  for (const auto& c : kCorners) {
    const av::Point p = m.apply(c[0], c[1]);
    const ImVec2 pos{float(min.x + p.x * scale), float(min.y + p.y * scale)};
    dl->PrimWriteVtx(pos, {c[0] / 100, c[1] / 100}, col);
  }
  for (int i : {0, 1, 2, 0, 2, 3}) dl->PrimWriteIdx(ImDrawIdx(base + i));
  dl->PopTextureID();
}

void paint(ImDrawList* dl, std::string_view key, float cx, float cy, float size, float opacity) {
  // The opacity test is written so that NaN is refused too. A fully faded face returns before the
  // cache sees it, so its key ages as if it were not shown.
  if (!dl || !ImGui::GetCurrentContext() || !(opacity > 0.0f)) return;
  opacity = std::min(opacity, 1.0f);
  Inputs in = current_inputs();
  const ImVec2 cmin = dl->GetClipRectMin(), cmax = dl->GetClipRectMax();
  in.clip = ImVec4(cmin.x, cmin.y, cmax.x, cmax.y);
  const std::optional<Face> f = cache().face(key, cx, cy, size, in);
  if (!f) return;
  if (!f->ready) {
    dl->AddCircleFilled({cx, cy}, 0.75f * size, paint::fade(f->colour, opacity));
    return;
  }
  const ImVec2 min{f->left, f->top}, max{f->left + f->side, f->top + f->side};
  // Both callbacks run when the draw list is rendered, not now, so the premultiplied blend covers
  // just the three quads recorded between them. Their order puts the body over the floor and the
  // eyes on top.
  dl->AddCallback(&premultiplied_blend, nullptr);
  quad(dl, f->layers[0]->id(), min, max, f->pose.floor, float(f->pose.floor_opacity) * opacity);
  quad(dl, f->layers[1]->id(), min, max, f->pose.body, opacity);
  quad(dl, f->layers[2]->id(), min, max, f->pose.eyes, opacity);
  dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  if (f->repaint) ask_repaint(*f->repaint);
}

void put_style(std::string_view key, const std::optional<av::style::Style>& style, bool from_peer) {
  // Nothing is invalidated here: the cache compares styles whenever a face is requested and
  // rebuilds it on a difference.
  av::registry::put_style(key, style, from_peer);
}

void forget(std::string_view prefix) { av::registry::forget(prefix); }

std::string peer_key(std::uint64_t seed, std::uint32_t peer_id, std::string_view name) {
  return av::registry::peer_key(seed, peer_id, name);
}

ImU32 color(std::string_view key) {
  const auto c = av::registry::color(key);
  return IM_COL32(c[0], c[1], c[2], c[3]);
}

}  // namespace ui::avatar
