#pragma once
// Font installation into the ImGui font atlas for one (interface, code) pair
// of choices, and lookup of the installed faces by family and size.
//
// ImGui 1.86 bakes glyphs at fixed pixel sizes, so each family is baked at a
// ladder of sizes; `font(family, size)` gives the baked font closest at or
// above the size, and painting code passes the exact size to AddText (which
// scales down crisply).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "appearance/custom.hpp"

namespace ui::theme {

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
// points (the largest one when the size is above all). Null before the first
// install.
ImFont* font(Family family, float size);
ImFont* font(TextStyle style);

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
