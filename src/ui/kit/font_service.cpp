// The fonts of the GUI thread: installing a choice of faces, the builder
// thread that bakes larger atlases, and the lookup of a baked font.
#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include "ui/kit/fonts.hpp"
#include "ui/kit/atlas_cache.hpp"
#include "ui/kit/font_state.hpp"
#include "ui/shell/texture_changes.hpp"

namespace ui::theme {

namespace font_kit {

State& state() {
  static State s;
  return s;
}

namespace {

bool has_wants(const State& st) {
  for (std::size_t i = 0; i < kFaces.size(); ++i)
    if (!st.want_sizes[i].empty() || !st.want_glyphs[i].empty()) return true;
  return false;
}

std::size_t pending_count(const State& st) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < kFaces.size(); ++i) n += st.want_sizes[i].size() + st.want_glyphs[i].size();
  return n;
}

// The plan in use with everything noted since, the notes cleared.
Plan next_plan(State& st) {
  Plan p = st.plan;
  p.wide = st.wide.chars();
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    for (float s : st.want_sizes[i])
      if (p.sizes[i].size() < kMaxSizes) insert_sorted(p.sizes[i], s);
    for (char32_t c : st.want_glyphs[i])
      if (p.glyphs[i].size() < kMaxGlyphs) insert_sorted(p.glyphs[i], c);
    // Glyphs are baked into every size of their family; a family asked only
    // for glyphs gets one size to carry them.
    if (p.sizes[i].empty() && !p.glyphs[i].empty()) {
      const FontList& stand_in = st.fonts[static_cast<int>(kStandIn[i])];
      p.sizes[i].push_back(stand_in.empty() ? 13.5f : stand_in.front().first);
    }
    st.want_sizes[i].clear();
    st.want_glyphs[i].clear();
  }
  return p;
}

// Puts a built atlas into the current context; the previous one is dropped.
void adopt(Built&& b) {
  State& st = state();
  ImGuiIO& io = ImGui::GetIO();
  ImGuiContext& ctx = *ImGui::GetCurrentContext();
  ImFontAtlas* old = io.Fonts;
  io.Fonts = b.atlas.release();
  if (old && ctx.FontAtlasOwnedByContext) IM_DELETE(old);
  ctx.FontAtlasOwnedByContext = true;  // the context drops the new atlas with itself
  st.installed = true;
  st.plan = std::move(b.plan);
  // Atlases built in this process carry a prefix of the order; the first one
  // (perhaps read from the cache) starts it.
  if (st.plan.wide.size() > st.wide.size()) st.wide = wide_map(st.plan);
  st.fonts = std::move(b.fonts);
  st.face_sources = std::move(b.sources);
  st.family_of.clear();
  for (std::size_t i = 0; i < kFaces.size(); ++i)
    for (const auto& [s, f] : st.fonts[i]) st.family_of.emplace_back(f, int(i));
  std::sort(st.family_of.begin(), st.family_of.end());
  for (auto m : b.missing) insert_sorted(st.unavailable, m);
  st.from_cache = b.from_cache;
  ++st.builds;
  io.FontDefault = font(TextStyle::Body);
  // Glyphs baked for a denser display are drawn back at their size in points.
  io.FontGlobalScale = st.plan.ppp > 0 ? 1.0f / st.plan.ppp : 1.0f;
  // The renderer makes its font texture with its first frame; replacing it
  // before that would leave that first one behind.
  if (io.BackendRendererUserData != nullptr && ImGui::GetFrameCount() > 0) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    note_textures_changed();
  }
}

void note_size(int family, float size) {
  State& st = state();
  const float want = bake_size(size);
  auto& plan = st.plan.sizes[family];
  if (std::binary_search(plan.begin(), plan.end(), want)) return;
  insert_sorted(st.want_sizes[family], want);
}

}  // namespace

}  // namespace font_kit

struct FontsAhead::Impl {
  appearance::custom::Font ui, code;
  float ppp = 1.0f;
  struct Read {
    font_kit::Sources sources;
    std::optional<font_kit::Built> cached;
  };
  std::future<Read> read;
};

FontsAhead FontsAhead::start(std::optional<std::filesystem::path> cache_dir, appearance::custom::Font ui_font,
                             appearance::custom::Font code_font, float pixels_per_point) {
  FontsAhead a;
  a.impl = std::make_shared<Impl>();
  a.impl->ui = ui_font;
  a.impl->code = code_font;
  a.impl->ppp = pixels_per_point;
  a.impl->read = std::async(std::launch::async, [cache_dir = std::move(cache_dir), ui_font, code_font,
                                                 pixels_per_point] {
    Impl::Read r;
    r.sources = font_kit::resolve_sources(ui_font, code_font);
    if (cache_dir) r.cached = font_kit::load_cached(*cache_dir, ui_font, code_font, pixels_per_point, r.sources);
    return r;
  });
  return a;
}

struct FontService::Impl {
  std::optional<std::filesystem::path> cache;
  base::Waker wake;
  FontsAhead ahead;  // taken by the first install
  std::mutex mutex;
  std::optional<font_kit::Built> done;  // under mutex
  bool running = false;                 // GUI thread: a build was started and not yet taken
  std::jthread worker;

  void start(font_kit::Plan plan, font_kit::Sources sources) {
    running = true;
    if (worker.joinable()) worker.join();
    worker = std::jthread([this, plan = std::move(plan), sources = std::move(sources)] {
      font_kit::Built b = font_kit::build_atlas(plan, sources, true);
      if (!b.atlas->IsBuilt()) b = font_kit::build_atlas(plan, font_kit::geist_sources(), false);
      if (cache && b.atlas->IsBuilt()) font_kit::store_cached(*cache, b, sources);
      // Converted here so that the GUI thread only uploads it.
      unsigned char* px = nullptr;
      int w = 0, h = 0;
      b.atlas->GetTexDataAsRGBA32(&px, &w, &h);
      {
        std::lock_guard lock(mutex);
        done = std::move(b);
      }
      wake();
    });
  }

  std::optional<font_kit::Built> take() {
    std::lock_guard lock(mutex);
    std::optional<font_kit::Built> b = std::move(done);
    done.reset();
    if (b) running = false;
    return b;
  }
};

FontService::FontService(std::optional<std::filesystem::path> cache_dir, base::Waker wake, FontsAhead ahead)
    : impl_(std::make_unique<Impl>()) {
  impl_->cache = std::move(cache_dir);
  impl_->wake = std::move(wake);
  impl_->ahead = std::move(ahead);
  font_kit::state().service = impl_.get();
}

FontService::~FontService() {
  if (font_kit::state().service == impl_.get()) font_kit::state().service = nullptr;
  if (impl_->worker.joinable()) impl_->worker.join();
}

void install_fonts_with(appearance::custom::Font ui_font, appearance::custom::Font code_font, float pixels_per_point) {
  font_kit::State& st = font_kit::state();
  FontService::Impl* service = st.service;
  // What was read ahead serves the first install of the same faces.
  std::optional<FontsAhead::Impl::Read> ahead;
  if (service && service->ahead.impl) {
    const auto a = std::exchange(service->ahead.impl, nullptr);
    if (!st.installed && a->ui == ui_font && a->code == code_font && a->ppp == pixels_per_point && a->read.valid())
      ahead = a->read.get();
  }
  font_kit::Sources sources = ahead ? std::move(ahead->sources) : font_kit::resolve_sources(ui_font, code_font);
  // A later start loads the last atlas instead of baking.
  if (service && service->cache && !st.installed) {
    std::optional<font_kit::Built> cached =
        ahead ? std::move(ahead->cached)
              : font_kit::load_cached(*service->cache, ui_font, code_font, pixels_per_point, sources);
    if (cached) {
      st.sources = std::move(sources);
      font_kit::adopt(std::move(*cached));
      return;
    }
  }
  // What the previous atlas had met is asked for again, off this thread.
  std::array<std::vector<float>, FAMILY_COUNT> again;
  std::array<std::vector<char32_t>, FAMILY_COUNT> glyphs_again;
  if (st.installed && st.plan.ppp == pixels_per_point) {
    again = st.plan.sizes;
    glyphs_again = st.plan.glyphs;
  }
  font_kit::Plan plan = font_kit::start_plan(ui_font, code_font, pixels_per_point, service != nullptr);
  plan.wide = st.wide.chars();
  font_kit::Built b = font_kit::build_atlas(plan, sources, true);
  if (!b.atlas->IsBuilt()) {
    // A system file FreeType cannot use: fall back to the compiled-in faces.
    sources = font_kit::geist_sources();
    b = font_kit::build_atlas(plan, sources, false);
  }
  st.sources = std::move(sources);
  font_kit::adopt(std::move(b));
  for (std::size_t i = 0; i < font_kit::kFaces.size(); ++i) {
    for (float s : again[i]) font_kit::note_size(int(i), s);
    for (char32_t c : glyphs_again[i]) font_kit::insert_sorted(st.want_glyphs[i], c);
  }
}

bool poll_fonts() {
  font_kit::State& st = font_kit::state();
  FontService::Impl* service = st.service;
  if (!service || !st.installed) return false;
  bool changed = false;
  if (auto b = service->take()) {
    // A build for another choice of faces (switched meanwhile) is dropped.
    if (b->plan.ui == st.plan.ui && b->plan.code == st.plan.code && b->plan.ppp == st.plan.ppp) {
      font_kit::adopt(std::move(*b));
      changed = true;
    }
  }
  if (!service->running && font_kit::has_wants(st)) service->start(font_kit::next_plan(st), st.sources);
  return changed;
}

bool settle_fonts(int timeout_ms) {
  font_kit::State& st = font_kit::state();
  if (!st.service) {  // no builder thread: build here
    if (!st.installed || !font_kit::has_wants(st)) return false;
    font_kit::Built b = font_kit::build_atlas(font_kit::next_plan(st), st.sources, true);
    if (!b.atlas->IsBuilt()) return false;
    font_kit::adopt(std::move(b));
    return true;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool changed = false;
  for (;;) {
    changed = poll_fonts() || changed;
    if (!st.service || (!st.service->running && !font_kit::has_wants(st))) return changed;
    if (std::chrono::steady_clock::now() >= end) return changed;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

FontStatus font_status() {
  const font_kit::State& st = font_kit::state();
  FontStatus s;
  s.builds = st.builds;
  s.from_cache = st.from_cache;
  s.building = st.service && st.service->running;
  for (std::size_t i = 0; i < font_kit::kFaces.size(); ++i) {
    s.fonts += st.fonts[i].size();
    s.glyphs += st.plan.glyphs[i].size();
  }
  s.pending = font_kit::pending_count(st);
  s.unavailable = st.unavailable.size();
  if (ImGui::GetCurrentContext()) {
    s.width = ImGui::GetIO().Fonts->TexWidth;
    s.height = ImGui::GetIO().Fonts->TexHeight;
  }
  return s;
}

ImFont* font(Family family, float size) {
  font_kit::State& st = font_kit::state();
  if (!st.installed) return nullptr;
  if (!(size > 0)) size = 0.5f;
  const int fi = static_cast<int>(family);
  const font_kit::FontList& list = st.fonts[fi];
  const font_kit::FontList* from = &list;
  if (list.empty()) {
    font_kit::note_size(fi, size);
    Family stand_in = font_kit::kStandIn[fi];
    while (st.fonts[static_cast<int>(stand_in)].empty() && stand_in != Family::Proportional)
      stand_in = font_kit::kStandIn[static_cast<int>(stand_in)];
    from = &st.fonts[static_cast<int>(stand_in)];
    if (from->empty()) return nullptr;
  }
  const std::pair<float, ImFont*>* best = nullptr;
  for (const auto& e : *from)
    if (e.first >= size) {
      best = &e;
      break;
    }
  if (from == &list && (!best || best->first > size * MAX_SCALE_DOWN)) font_kit::note_size(fi, size);
  return best ? best->second : from->back().second;
}

ImFont* font(TextStyle style) { return font(text_family(style), text_size(style)); }

FaceSource face_source(Family family) { return font_kit::state().face_sources[static_cast<int>(family)]; }

}  // namespace ui::theme
