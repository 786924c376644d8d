#pragma once
// The 51 pictograms of the interface: their numbering and names, the embedded
// SVG sources, and their painting at the size and tint of the moment.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <imgui.h>

namespace ui::icons {

enum class Icon : std::uint8_t {
  MousePointer, Hand, SquareTerminal, Bot, FileCode, StickyNote, SquareDashed, Plus, Search, RotateCcw,
  Square, Save, Trash, Copy, Maximize, FolderOpen, Folder, FileText, AppWindow, Claude,
  OpenAi, Gemini, OpenCode, Cursor, Amp, Copilot, Qwen, Pi, Users, ChevronDown,
  ChevronRight, X, PanelLeft, Share, Layers, GitHub, Google, Mail, LogOut, ArrowRight,
  ArrowLeft, Pencil, Dices, CircleAlert, User, Laptop, Check, Settings, Palette, RefreshCw,
  Download,
};
inline constexpr int ICON_COUNT = 51;

// "mouse-pointer-2", "brands/claude-color", ...
std::string_view image_name(Icon icon);
// "bytes://icon/<image name>.svg"
std::string uri(Icon icon);
std::string_view uri_view(Icon icon);  // the same, kept for the process
// The five marks that carry their own colours and are never tinted.
bool keeps_own_colours(Icon icon);
// The brand icon for an agent command's first word; Bot for anything else.
Icon for_agent(std::string_view command);

// The embedded SVG source of an icon, as shipped.
std::string_view source_svg(Icon icon);
// The registration rule: "currentColor" becomes "#ffffff", then
// stroke-width="2" becomes stroke-width="1.6".
std::string recolour(std::string_view svg);

// Sizing rules of the painter, exposed for tests.
// The painted edge: the smaller of the size and the rectangle's larger side, at least 4.
float paint_edge(float size, ImVec2 rect_size);
// The raster edge in pixels: the first of 16, 24, 32, 48, 64, 96 at least
// pixels_per_point x edge (itself at least 8), else 128.
int raster_edge(float pixels_per_point, float edge_points);

// The image loader: SVG sources registered by URI, rasterised on demand
// (librsvg + cairo) into OpenGL textures with straight alpha, cached per
// (URI, edge). GUI thread only; the GL context must be current whenever it
// creates or deletes textures, including at destruction.
class ImageLoader {
 public:
  ImageLoader();
  ~ImageLoader();
  ImageLoader(const ImageLoader&) = delete;
  ImageLoader& operator=(const ImageLoader&) = delete;

  void register_svg(std::string uri, std::string bytes);
  bool has(std::string_view uri) const;
  // The texture of the image rasterised into an edge x edge square (aspect
  // kept, centred), or 0 when the URI is unknown or failed to rasterise.
  ImTextureID texture(std::string_view uri, int edge);
  // Deletes every texture (the sources stay registered).
  void clear_textures();
  std::size_t texture_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Registers the 51 icons, recoloured, under their URIs.
void register_icons(ImageLoader& loader);

// Makes the loader the one paint_sized uses on this thread (null to remove).
// The shell sets it once after creating the loader and clears it before
// destroying it.
void set_loader(ImageLoader* loader);
ImageLoader* loader();

// Paints the icon centred in the rectangle at the size (points), tinted with
// the colour (ImGui straight alpha; see ui::theme::to_imgui). The five colour
// marks are painted white at the tint's opacity instead. Paints nothing when
// no loader is set or the image is not registered.
void paint_sized(ImDrawList* painter, ImVec2 min, ImVec2 max, Icon icon, ImU32 tint, float size);

}  // namespace ui::icons
