/*
 * Turns embedded SVG sources into tinted pictures on screen. register_icons hands recoloured
 * sources to an ImageLoader, and paint_sized later asks the thread's loader for a texture at one
 * of a few pixel edges. On the first request for an edge the loader takes the pixels from the
 * raster folder or rasterises the source and keeps the result there, then uploads them to OpenGL.
 * Later requests are answered from its map. The loader and the raster folder must therefore be set
 * before painting for either to have an effect.
 */
#include "ui/kit/icons.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <system_error>
#include <vector>

#include <GL/gl.h>
#include <unistd.h>
#include <fmt/format.h>

#include "appearance/text.hpp"
#include "avatar/svg.hpp"
#include "base/file.hpp"
#include "base/hex.hpp"
#include "base/siphash.hpp"
#include "ui/kit/assets.hpp"
#include "ui/kit/icon_rasters.hpp"
#include "ui/shell/texture_changes.hpp"

namespace ui::icons {

namespace {

// In the order of the Icon enum, whose values index this table: Icon::Bot is 3 and gives "bot". An
// icon inserted in one list must go to the same place in the other.
constexpr std::array<std::string_view, ICON_COUNT> kNames = {
    "mouse-pointer-2", "hand", "square-terminal", "bot", "file-code", "sticky-note", "square-dashed", "plus",
    "search", "rotate-ccw", "square", "save", "trash", "copy", "maximize-2", "folder-open", "folder",
    "file-text", "app-window", "brands/claude-color", "brands/openai", "brands/gemini-color", "brands/opencode",
    "brands/cursor", "brands/amp", "brands/githubcopilot", "brands/qwen-color", "brands/pi", "users",
    "chevron-down", "chevron-right", "x", "panel-left", "share-2", "layers", "brands/github",
    "brands/google-color", "mail", "log-out", "arrow-right", "arrow-left", "pencil", "dices", "circle-alert",
    "user", "laptop", "check", "settings", "palette", "refresh-cw", "download"};

// Not owned, and separate for each thread: on a thread that has set no loader, paint_sized draws
// nothing.
thread_local ImageLoader* g_loader = nullptr;

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Goes on after the inserted text, so a replacement that contains `from` is not replaced
    // again. `from` must not be empty, since an empty string matches everywhere and the loop would
    // not end.
    pos += to.size();
  }
  return s;
}

}  // namespace

std::string_view image_name(Icon icon) {
  const auto i = static_cast<std::size_t>(icon);
  return i < kNames.size() ? kNames[i] : std::string_view();
}

std::string uri(Icon icon) { return std::string(uri_view(icon)); }

std::string_view uri_view(Icon icon) {
  // Built on the first call and never changed, so the views handed out stay valid and painting
  // builds no strings.
  static const std::array<std::string, ICON_COUNT> uris = [] {
    std::array<std::string, ICON_COUNT> out;
    for (int i = 0; i < ICON_COUNT; ++i) out[i] = "bytes://icon/" + std::string(kNames[i]) + ".svg";
    return out;
  }();
  const auto i = static_cast<std::size_t>(icon);
  return i < uris.size() ? std::string_view(uris[i]) : std::string_view();
}

bool keeps_own_colours(Icon icon) {
  return icon == Icon::Claude || icon == Icon::Gemini || icon == Icon::Qwen || icon == Icon::Pi ||
         icon == Icon::Google;
}

Icon for_agent(std::string_view command) {
  const std::string_view word = appearance::text::first_word(command);
  static constexpr std::pair<std::string_view, Icon> kAgents[] = {
      {"claude", Icon::Claude}, {"codex", Icon::OpenAi},   {"gemini", Icon::Gemini},
      {"opencode", Icon::OpenCode}, {"cursor-agent", Icon::Cursor}, {"amp", Icon::Amp},
      {"copilot", Icon::Copilot}, {"qwen", Icon::Qwen},     {"pi", Icon::Pi},
  };
  // The word must match in full: "cursor-agent" gives the Cursor icon, while "cursor" alone falls
  // through to Bot.
  for (const auto& [name, icon] : kAgents)
    if (word == name) return icon;
  return Icon::Bot;
}

std::string_view source_svg(Icon icon) {
  std::string_view s = assets::icon_svg(static_cast<int>(icon));
  if (!s.empty() && s.back() == '\0') s.remove_suffix(1);  // the terminator added when embedding
  return s;
}

std::string recolour(std::string_view svg) {
  // White is the neutral colour for tinting: the draw colour multiplies the texture, so a white
  // pixel takes exactly the tint.
  std::string s = replace_all(std::string(svg), "currentColor", "#ffffff");
  return replace_all(std::move(s), "stroke-width=\"2\"", "stroke-width=\"1.6\"");
}

float paint_edge(float size, ImVec2 rect_size) {
  // A size of 24 in a 16 x 20 rectangle gives 20. The minimum is applied last, so an empty
  // rectangle still gives 4.
  return std::max(std::min(size, std::max(rect_size.x, rect_size.y)), 4.0f);
}

int raster_edge(float pixels_per_point, float edge_points) {
  // At 1.5 pixels per point an edge of 14 points needs 21 pixels and gets the 24 raster. The few
  // steps let nearby sizes share a texture; above 128 pixels the raster is enlarged when drawn.
  const float p = std::max(pixels_per_point * edge_points, 8.0f);
  for (int e : {16, 24, 32, 48, 64, 96})
    if (static_cast<float>(e) >= p) return e;
  return 128;
}

// ---- The image loader ------------------------------------------------------

struct ImageLoader::Impl {
  struct Image {
    std::string source;
    // By raster edge. Texture 0 records a failed rasterisation, so it is not
    // retried every frame.
    std::map<int, GLuint> textures;
  };
  // Looked up by string_view: painting allocates nothing once an icon is cached.
  std::map<std::string, Image, std::less<>> images;

  static void release(Image& image) {
    for (auto& [edge, tex] : image.textures)
      if (tex) glDeleteTextures(1, &tex);
    // Also forgets recorded failures, so the next request for an edge tries again.
    image.textures.clear();
  }
};

ImageLoader::ImageLoader() : impl_(std::make_unique<Impl>()) {}
// Image holds bare texture names that nothing else frees, so they must be deleted before the map
// goes.
ImageLoader::~ImageLoader() { clear_textures(); }

void ImageLoader::register_svg(std::string u, std::string bytes) {
  // A new source replaces the old one and its rasters.
  Impl::Image& image = impl_->images[std::move(u)];
  // For a new URI the entry was just created empty and there is nothing to delete.
  Impl::release(image);
  image.source = std::move(bytes);
}

bool ImageLoader::has(std::string_view u) const { return impl_->images.find(u) != impl_->images.end(); }

namespace {
// Shared by the whole process, unlike the loader pointer. Until it is set, no raster is read from
// disk or written to it.
std::optional<std::filesystem::path> g_raster_folder;
}  // namespace

void keep_rasters_in(std::optional<std::filesystem::path> dir) { g_raster_folder = std::move(dir); }
const std::optional<std::filesystem::path>& raster_folder() { return g_raster_folder; }

std::filesystem::path kept_raster_path(const std::filesystem::path& dir, std::string_view source, int edge) {
  // The format's version goes into the hash: a new format never reads old files.
  base::SipHasher13 h(0x716d69636f6e7331ull, std::uint64_t(edge));
  h.write(source.data(), source.size());
  return dir / fmt::format("{}-{}.rgba", base::hex16(h.finish()), edge);
}

std::optional<std::vector<std::uint8_t>> kept_raster(const std::filesystem::path& dir, std::string_view source,
                                                     int edge) {
  // Four bytes a pixel: an edge of 24 makes 2304 bytes, the only length accepted.
  const std::size_t size = std::size_t(edge) * std::size_t(edge) * 4;
  // The limit is one byte above the expected size, so that a longer file cannot pass for a whole
  // one by being cut at the limit.
  auto bytes = base::read_file(kept_raster_path(dir, source, edge), size + 1);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

void keep_raster(const std::filesystem::path& dir, std::string_view source, int edge,
                 std::span<const std::uint8_t> pixels) {
  std::error_code ec;
  // The error is collected instead of thrown and then ignored: if the folder can't be made, the
  // write fails too and the icon is still drawn from memory.
  std::filesystem::create_directories(dir, ec);
  // A cache: not synced; a torn file has the wrong size and is made again.
  base::WriteOptions o;
  o.sync = false;
  // The process id keeps two running instances from writing to the same temporary file.
  o.temp_suffix = fmt::format(".{}.tmp", ::getpid());
  (void)base::write_file_atomic(kept_raster_path(dir, source, edge),
                                std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size()), o);
}

namespace {

// Rasterises the SVG into an edge x edge square, aspect kept and centred, as
// straight-alpha RGBA. Empty on failure.
std::vector<std::uint8_t> rasterise(std::string_view svg, int edge) {
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(edge) * edge);
  if (!::avatar::svg::render(svg, static_cast<std::uint32_t>(edge), ::avatar::svg::Placement::FitSquare, argb.data()))
    return {};
  std::vector<std::uint8_t> out(argb.size() * 4);
  for (std::size_t i = 0; i < argb.size(); ++i) {
    // Premultiplied ARGB in native words. The renderer blends straight
    // alpha, so undo the premultiplication here, once.
    const std::uint32_t px = argb[i];
    const unsigned a = px >> 24;
    unsigned r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
    // Alpha 0 would divide by zero and alpha 255 needs no change. Adding a / 2 rounds to nearest:
    // a stored 64 at alpha 128 becomes (16320 + 64) / 128 = 128. The cap holds a channel larger
    // than its alpha within a byte.
    if (a != 0 && a != 255) {
      r = std::min(255u, (r * 255u + a / 2) / a);
      g = std::min(255u, (g * 255u + a / 2) / a);
      b = std::min(255u, (b * 255u + a / 2) / a);
    }
    std::uint8_t* o = &out[i * 4];
    o[0] = static_cast<std::uint8_t>(r);
    o[1] = static_cast<std::uint8_t>(g);
    o[2] = static_cast<std::uint8_t>(b);
    o[3] = static_cast<std::uint8_t>(a);
  }
  return out;
}

}  // namespace

ImTextureID ImageLoader::texture(std::string_view u, int edge) {
  auto image = impl_->images.find(u);
  // The upper bound keeps one raster to at most 4 MiB.
  if (image == impl_->images.end() || edge <= 0 || edge > 1024) return ImTextureID{};
  auto& textures = image->second.textures;
  // An entry holding 0 is a hit as well, which is how a failed source returns at once on later
  // frames.
  if (auto it = textures.find(edge); it != textures.end())
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(it->second));
  GLuint tex = 0;
  const std::string& source = image->second.source;
  std::vector<std::uint8_t> pixels;
  const auto& folder = raster_folder();
  if (auto kept = folder ? kept_raster(*folder, source, edge) : std::nullopt) {
    pixels = std::move(*kept);
  } else {
    pixels = rasterise(source, edge);
    // An empty result is not written, so a failure is remembered only in this loader and a later
    // run tries again.
    if (folder && !pixels.empty()) keep_raster(*folder, source, edge, pixels);
  }
  if (!pixels.empty()) {
    GLint last = 0;
    // The caller's texture binding is read here and put back after the upload, so drawing code
    // around this call is not disturbed.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Unpack settings belong to the context and may have been changed elsewhere. The rows are
    // packed without gaps, and at four bytes a pixel they meet the alignment of 4.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, edge, edge, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
    note_textures_changed();
  }
  // Reached on failure too, with 0 as the texture.
  textures.emplace(edge, tex);
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(tex));
}

void ImageLoader::clear_textures() {
  for (auto& [u, image] : impl_->images) Impl::release(image);
}

std::size_t ImageLoader::texture_count() const {
  std::size_t n = 0;
  // Counts recorded failures along with real textures.
  for (const auto& [u, image] : impl_->images) n += image.textures.size();
  return n;
}

void register_icons(ImageLoader& loader) {
  for (int i = 0; i < ICON_COUNT; ++i) {
    // The loop number serves as the icon's value, so its URI and its source come from the same
    // index.
    const auto icon = static_cast<Icon>(i);
    loader.register_svg(uri(icon), recolour(source_svg(icon)));
  }
}

void set_loader(ImageLoader* l) { g_loader = l; }
ImageLoader* loader() { return g_loader; }

void paint_sized(ImDrawList* painter, ImVec2 min, ImVec2 max, Icon icon, ImU32 tint, float size) {
  if (!painter || !g_loader) return;
  const float edge = paint_edge(size, ImVec2(max.x - min.x, max.y - min.y));
  // Keeps the tint's alpha and makes the rest white: a red tint at alpha 128 becomes white at
  // alpha 128, which fades the mark without changing its colours.
  if (keeps_own_colours(icon)) tint = (tint & IM_COL32_A_MASK) | (IM_COL32_WHITE & ~IM_COL32_A_MASK);
  // Without an ImGui context there is no display scale to read, so one pixel per point is assumed.
  const float ppp = ImGui::GetCurrentContext() ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
  const int px = raster_edge(ppp > 0 ? ppp : 1.0f, edge);
  const ImTextureID tex = g_loader->texture(uri_view(icon), px);
  if (!tex) return;
  // The square is centred: size 16 in a rectangle from (0, 0) to (30, 20) covers (7, 2) to (23,
  // 18). Its edge is limited by the longer side only, so at size 30 it extends 5 points above and
  // below that rectangle.
  const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
  const float h = edge * 0.5f;
  painter->AddImage(tex, ImVec2(c.x - h, c.y - h), ImVec2(c.x + h, c.y + h), ImVec2(0, 0), ImVec2(1, 1), tint);
}

}  // namespace ui::icons
