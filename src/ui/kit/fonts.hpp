#pragma once
// Font installation into the ImGui font atlas for one (interface, code) pair
// of choices, and lookup of the installed faces by family and size.
//
// ImGui 1.86 bakes glyphs at fixed pixel sizes into one atlas of 16-bit code
// points. Start-up bakes only the interface's text styles (or loads the last
// atlas from the cache folder); every other size and every character a frame
// meets that the atlas lacks is noted, a larger atlas is built on a thread of
// its own and swapped in between frames (`poll_fonts`). Characters the faces
// lack come from fontconfig's best match for each of them. `font(family,
// size)` gives the baked font nearest at or above the size, which painting
// code scales down (by at most `MAX_SCALE_DOWN`) with AddText's size.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "appearance/custom.hpp"
#include "base/waker.hpp"

namespace ui::theme {

namespace wide {
class Map;
}

// The named families. Proportional and Monospace are the toolkit's two main
// families; the others are selected by their names.
enum class Family : std::uint8_t {
  Proportional,    // "sans"
  Monospace,       // "mono"
  MonoBold,        // "mono-bold"
  Medium,          // "medium"
  Semibold,        // "semibold"
  Display,         // "display"
  DisplayRegular,  // "display-regular"
};
inline constexpr int FAMILY_COUNT = 7;

std::string_view family_name(Family f);
std::optional<Family> family_by_name(std::string_view name);

// The text styles of the interface, with their sizes and families:
// Small 11.5 proportional, Body 13.5 proportional, Button 12.5 "medium",
// Heading 15 "semibold", Monospace 12 monospace.
enum class TextStyle : std::uint8_t { Small, Body, Button, Heading, Monospace };
float text_size(TextStyle s);
Family text_family(TextStyle s);

// Installs the faces for the pair into the current context's font atlas,
// replacing every font it had, and sets the Body font as the default. When the
// OpenGL3 renderer backend is already initialised the font texture is rebuilt
// too. Call on the GUI thread between frames (never between NewFrame and
// Render). `pixels_per_point` bakes glyphs for a high-density display (and
// sets io.FontGlobalScale to its inverse, so text keeps its size in points).
void install_fonts_with(appearance::custom::Font ui_font, appearance::custom::Font code_font,
                        float pixels_per_point = 1.0f);

// The installed font of the family baked nearest at or above the size in
// points (the largest one when the size is above all). When that font is
// more than MAX_SCALE_DOWN times the size (or smaller than it), the size is
// noted for the next atlas. Null before the first install.
ImFont* font(Family family, float size);
ImFont* font(TextStyle style);

// A baked font is drawn at most this many times smaller than its size.
inline constexpr float MAX_SCALE_DOWN = 1.2f;
// The size a request for `size` points bakes: a step of a ladder no coarser
// than MAX_SCALE_DOWN, at or above the size, within 4..64 points.
float bake_size(float size);

// Notes the characters of `text` (UTF-8) that `f` has no glyph for, so that
// the next atlas carries them in the font's family. Cheap for text the font
// covers; a character no installed font has is asked for once.
void note_text(const ImFont* f, std::string_view text);
void note_char(const ImFont* f, char32_t c);

// How many characters of `text` (UTF-8) `f` has no glyph for (drawn as "?").
std::size_t missing_chars(const ImFont* f, std::string_view text);

// The characters above U+FFFF the atlas in use carries and their code
// points (see AtlasText). GUI thread.
const wide::Map& atlas_wide();

// Text as the atlas in use draws it: the toolkit's code points are 16-bit,
// so each character above U+FFFF the atlas carries is written as the
// private-use code point its glyph is baked under. Copies only text with
// such characters.
class AtlasText {
 public:
  explicit AtlasText(std::string_view text);
  AtlasText(const AtlasText&) = delete;
  AtlasText& operator=(const AtlasText&) = delete;
  std::string_view view() const { return view_; }
  const char* begin() const { return view_.data(); }
  const char* end() const { return view_.data() + view_.size(); }

 private:
  std::string copy_;
  std::string_view view_;
};

// Text fields hold the toolkit's 16-bit code points, and an edited field
// writes its whole text back: a field shows `field_text` of the text it edits
// (each character above U+FFFF as its code point, the glyph asked for when
// `f` lacks it) and stores `stored_text` of what it holds (the characters
// back, byte for byte). The code points never move while the program runs.
// Once the block is full a new character above U+FFFF keeps no place: an
// edited field turns it into U+FFFD, which the user sees.
std::string field_text(const ImFont* f, std::string_view text);
std::string stored_text(std::string_view field);

// ImDrawList::AddText and ImFont::CalcTextSizeA on the text as the atlas
// draws it (above).
void add_text(ImDrawList* dl, const ImFont* f, float size, ImVec2 pos, ImU32 col, std::string_view text,
              float wrap = 0.0f, const ImVec4* clip = nullptr);
ImVec2 text_extent(const ImFont* f, float size, std::string_view text, float wrap = 0.0f);

// Builds atlases off the GUI thread and keeps the last one in `cache_dir`
// (none: no cache). One per process, created after the GUI context and
// destroyed before it; without one, sizes and characters are only noted.
// The first frame's fonts, read on a thread of their own while the window
// system starts: the faces' files and the atlas kept in the cache folder.
class FontsAhead {
 public:
  FontsAhead() = default;
  static FontsAhead start(std::optional<std::filesystem::path> cache_dir, appearance::custom::Font ui_font,
                          appearance::custom::Font code_font, float pixels_per_point = 1.0f);

  struct Impl;
  std::shared_ptr<Impl> impl;
};

class FontService {
 public:
  // `ahead`, when given, serves the first install of the same faces.
  FontService(std::optional<std::filesystem::path> cache_dir, base::Waker wake, FontsAhead ahead = {});
  ~FontService();
  FontService(const FontService&) = delete;
  FontService& operator=(const FontService&) = delete;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// GUI thread, between frames: swaps in a finished atlas (and its GL texture)
// and starts a build for what was noted since. True when fonts changed.
bool poll_fonts();
// Waits (up to `timeout_ms`) for the running build and swaps it in; for tests
// and benchmarks.
bool settle_fonts(int timeout_ms);

// What the atlas holds, for tests and diagnostics.
struct FontStatus {
  int builds = 0;             // atlases built this process (the start-up one too)
  bool from_cache = false;    // the atlas in use was loaded from the cache
  bool building = false;      // a build runs
  std::size_t fonts = 0;      // baked (family, size) pairs
  std::size_t glyphs = 0;     // characters beyond the base ranges
  std::size_t pending = 0;    // sizes and characters noted for the next build
  std::size_t unavailable = 0;  // characters no installed font has
  int width = 0, height = 0;  // the atlas texture
};
FontStatus font_status();

// What the last install used for each family: the face's file ("geist:..."
// for the compiled-in files) and whether it is a system font. For tests and
// diagnostics.
struct FaceSource {
  std::string file;
  bool system = false;
};
FaceSource face_source(Family family);

// A system font file's bytes, read at most once per process and path, kept
// for the rest of the process; empty when the file could not be read.
std::span<const std::uint8_t> system_font(const std::string& path);
// How many times a system font file was read from disk (each path once).
int system_font_reads();

}  // namespace ui::theme
