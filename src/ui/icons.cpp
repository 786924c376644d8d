/*
 * Turns the SVG icons compiled into the program into OpenGL textures and draws them, tinted, into
 * ImGui draw lists. register_icons fills an ImageLoader with recoloured SVG text under each icon's
 * URI. paint_sized then works out the edge in points, rounds it up to a raster size in pixels, and
 * asks the thread's loader for that texture, which is rasterised on first use and kept by URI and
 * size. Before anything shows, set_loader must run on the painting thread and the icons must be
 * registered. Making or deleting textures needs a current OpenGL context.
 */
#include "ui/icons.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include <GL/gl.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "appearance/text.hpp"
#include "ui/assets.hpp"

namespace ui::icons {

namespace {

// Indexed by the Icon's number, so the order must follow the enum. A list that is too short still
// compiles and leaves empty names at the end.
constexpr std::array<std::string_view, ICON_COUNT> kNames = {
    "mouse-pointer-2", "hand", "square-terminal", "bot", "file-code", "sticky-note", "square-dashed", "plus",
    "search", "rotate-ccw", "square", "save", "trash", "copy", "maximize-2", "folder-open", "folder",
    "file-text", "app-window", "brands/claude-color", "brands/openai", "brands/gemini-color", "brands/opencode",
    "brands/cursor", "brands/amp", "brands/githubcopilot", "brands/qwen-color", "brands/pi", "users",
    "chevron-down", "chevron-right", "x", "panel-left", "share-2", "layers", "brands/github",
    "brands/google-color", "mail", "log-out", "arrow-right", "arrow-left", "pencil", "dices", "circle-alert",
    "user", "laptop", "check", "settings", "palette", "refresh-cw", "download"};

// Each thread has its own pointer, null until set_loader runs there; paint_sized draws nothing
// while it is null.
thread_local ImageLoader* g_loader = nullptr;

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Continue after the inserted text, so a replacement that contains `from` is not matched again
    // and the loop ends.
    pos += to.size();
  }
  return s;
}

}  // namespace

std::string_view image_name(Icon icon) { return kNames[static_cast<int>(icon)]; }

std::string uri(Icon icon) {
  std::string u = "bytes://icon/";
  u += image_name(icon);
  u += ".svg";
  return u;
}

// For these icons paint_sized swaps the tint's colour for white and keeps only its alpha.
bool keeps_own_colours(Icon icon) {
  return icon == Icon::Claude || icon == Icon::Gemini || icon == Icon::Qwen || icon == Icon::Pi ||
         icon == Icon::Google;
}

// Matches the first word exactly, case included: "  claude --resume" gives Claude, while
// "/usr/bin/claude", "Claude" and an empty command all give Bot.
Icon for_agent(std::string_view command) {
  // The first word: white space is Unicode's, leading white space skipped.
  using appearance::text::is_space;
  using appearance::text::next_char;
  std::size_t i = 0;
  while (i < command.size()) {
    std::size_t k = i;
    if (!is_space(next_char(command, k))) break;
    i = k;
  }
  std::size_t j = i;
  while (j < command.size()) {
    std::size_t k = j;
    if (is_space(next_char(command, k))) break;
    j = k;
  }
  const std::string_view word = command.substr(i, j - i);
  static constexpr std::pair<std::string_view, Icon> kAgents[] = {
      {"claude", Icon::Claude}, {"codex", Icon::OpenAi},   {"gemini", Icon::Gemini},
      {"opencode", Icon::OpenCode}, {"cursor-agent", Icon::Cursor}, {"amp", Icon::Amp},
      {"copilot", Icon::Copilot}, {"qwen", Icon::Qwen},     {"pi", Icon::Pi},
  };
  for (const auto& [name, icon] : kAgents)
    if (word == name) return icon;
  return Icon::Bot;
}

std::string_view source_svg(Icon icon) {
  std::string_view s = assets::icon_svg(static_cast<int>(icon));
  if (!s.empty() && s.back() == '\0') s.remove_suffix(1);  // the terminator added when embedding
  return s;
}

// White is what makes tinting work: the renderer multiplies texture by tint, so a white shape
// takes exactly the tint's colour. Strokes are thinned only where the attribute is spelled exactly
// this way.
std::string recolour(std::string_view svg) {
  std::string s = replace_all(std::string(svg), "currentColor", "#ffffff");
  return replace_all(std::move(s), "stroke-width=\"2\"", "stroke-width=\"1.6\"");
}

// Caps the size at the rectangle's longer side, with a floor of 4 points: size 24 in a 16 x 20
// rectangle gives 20, and in a 2 x 2 one gives 4, which spills over its edges.
float paint_edge(float size, ImVec2 rect_size) {
  return std::max(std::min(size, std::max(rect_size.x, rect_size.y)), 4.0f);
}

// Rounds up to a fixed ladder so that nearby sizes share one texture: 14 points at scale 2 need 28
// pixels and get 32. Above 96 pixels the answer is 128, so a larger icon is stretched.
int raster_edge(float pixels_per_point, float edge_points) {
  const float p = std::max(pixels_per_point * edge_points, 8.0f);
  for (int e : {16, 24, 32, 48, 64, 96})
    if (static_cast<float>(e) >= p) return e;
  return 128;
}

// ---- The image loader ------------------------------------------------------

struct ImageLoader::Impl {
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> sources;
  // Texture 0 records a failed rasterisation, so it is not retried each frame.
  std::map<std::pair<std::string, int>, GLuint, std::less<>> textures;
};

ImageLoader::ImageLoader() : impl_(std::make_unique<Impl>()) {}
// Deletes textures, so the OpenGL context must still be current when the loader goes.
ImageLoader::~ImageLoader() { clear_textures(); }

void ImageLoader::register_svg(std::string u, std::string bytes) {
  // A new source replaces the old one and its rasters.
  for (auto it = impl_->textures.begin(); it != impl_->textures.end();) {
    // Every raster size of this URI goes, or texture() would go on returning the old picture from
    // the cache.
    if (it->first.first == u) {
      if (it->second) glDeleteTextures(1, &it->second);
      it = impl_->textures.erase(it);
    } else {
      ++it;
    }
  }
  impl_->sources[std::move(u)] = std::move(bytes);
}

bool ImageLoader::has(std::string_view u) const { return impl_->sources.find(u) != impl_->sources.end(); }

namespace {

// Rasterises the SVG into an edge x edge square, aspect kept and centred, as
// straight-alpha RGBA. Empty on failure.
std::vector<std::uint8_t> rasterise(std::string_view svg, int edge) {
  GError* err = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &err);
  if (!handle) {
    if (err) g_error_free(err);
    return {};
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, edge, edge);
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, static_cast<double>(edge), static_cast<double>(edge)};
  const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &err);
  // A failed render may set err, and it has to be freed whatever `ok` says.
  if (err) g_error_free(err);
  cairo_destroy(cr);
  g_object_unref(handle);
  std::vector<std::uint8_t> out;
  // A surface that could not be created is caught here too: cairo keeps the error as a status
  // instead of returning null, so the calls above need no checks.
  if (ok && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    // Pending drawing must reach the memory before the pixels are read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    out.resize(static_cast<std::size_t>(edge) * edge * 4);
    for (int y = 0; y < edge; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < edge; ++x) {
        // cairo: premultiplied ARGB in native words. The renderer blends
        // straight alpha, so undo the premultiplication here, once.
        const std::uint32_t px = row[x];
        const unsigned a = px >> 24;
        unsigned r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
        // Alpha 255 needs no change and alpha 0 would divide by zero. Adding a / 2 rounds to
        // nearest: alpha 128 with stored red 64 gives (16320 + 64) / 128 = 128. The cap keeps a
        // channel slightly above its alpha from passing 255.
        if (a != 0 && a != 255) {
          r = std::min(255u, (r * 255u + a / 2) / a);
          g = std::min(255u, (g * 255u + a / 2) / a);
          b = std::min(255u, (b * 255u + a / 2) / a);
        }
        std::uint8_t* o = &out[(static_cast<std::size_t>(y) * edge + x) * 4];
        o[0] = static_cast<std::uint8_t>(r);
        o[1] = static_cast<std::uint8_t>(g);
        o[2] = static_cast<std::uint8_t>(b);
        o[3] = static_cast<std::uint8_t>(a);
      }
    }
  }
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace

// Returns the cached texture, or rasterises and uploads it on the first request for this URI and
// edge. Zero means there is nothing to draw.
ImTextureID ImageLoader::texture(std::string_view u, int edge) {
  auto key = std::pair<std::string, int>(std::string(u), edge);
  if (auto it = impl_->textures.find(key); it != impl_->textures.end())
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(it->second));
  auto src = impl_->sources.find(u);
  // These refusals are not recorded in the cache, so a URI that is registered later works on the
  // next call.
  if (src == impl_->sources.end() || edge <= 0 || edge > 1024) return ImTextureID{};
  GLuint tex = 0;
  const std::vector<std::uint8_t> pixels = rasterise(src->second, edge);
  if (!pixels.empty()) {
    // The caller's texture binding is saved here and restored after the upload, so a call in the
    // middle of other drawing does not disturb it.
    GLint last = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The pixels are tightly packed, and a row length left by other code would skew the image.
    // Rows are edge * 4 bytes, so an alignment of 4 adds no padding.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, edge, edge, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
  }
  impl_->textures.emplace(std::move(key), tex);
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(tex));
}

// The sources stay, so the next texture() call rasterises again.
void ImageLoader::clear_textures() {
  for (auto& [key, tex] : impl_->textures)
    if (tex) glDeleteTextures(1, &tex);
  impl_->textures.clear();
}

// Counts recorded failures as well as real textures.
std::size_t ImageLoader::texture_count() const { return impl_->textures.size(); }

void register_icons(ImageLoader& loader) {
  for (int i = 0; i < ICON_COUNT; ++i) {
    const auto icon = static_cast<Icon>(i);
    loader.register_svg(uri(icon), recolour(source_svg(icon)));
  }
}

// Keeps a plain pointer and takes no ownership: the loader must outlive its use on this thread, or
// be replaced with null first.
void set_loader(ImageLoader* l) { g_loader = l; }
ImageLoader* loader() { return g_loader; }

// Draws a square centred in the rectangle, and silently draws nothing without a painter, a loader
// or a texture.
void paint_sized(ImDrawList* painter, ImVec2 min, ImVec2 max, Icon icon, ImU32 tint, float size) {
  if (!painter || !g_loader) return;
  const float edge = paint_edge(size, ImVec2(max.x - min.x, max.y - min.y));
  // White leaves the picture's colours as they are, while the kept alpha still lets the icon fade
  // with its surroundings.
  if (keeps_own_colours(icon)) tint = (tint & IM_COL32_A_MASK) | (IM_COL32_WHITE & ~IM_COL32_A_MASK);
  // The scale only chooses the raster's sharpness; the drawn square stays in points. Without a
  // context, or with a scale of zero or less, 1 is used.
  const float ppp = ImGui::GetCurrentContext() ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
  const int px = raster_edge(ppp > 0 ? ppp : 1.0f, edge);
  const ImTextureID tex = g_loader->texture(uri(icon), px);
  if (!tex) return;
  const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
  const float h = edge * 0.5f;
  painter->AddImage(tex, ImVec2(c.x - h, c.y - h), ImVec2(c.x + h, c.y + h), ImVec2(0, 0), ImVec2(1, 1), tint);
}

}  // namespace ui::icons
