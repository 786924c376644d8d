#pragma once
// What the GUI thread holds of the fonts: the atlas in use, its plan and
// what was noted for the next one. GUI thread only.
#include <array>
#include <utility>
#include <vector>

#include <imgui.h>

#include "ui/kit/font_atlas.hpp"
#include "ui/kit/wide_glyphs.hpp"

namespace ui::theme::font_kit {

struct State {
  bool installed = false;
  Plan plan;  // of the atlas in use
  Sources sources;
  std::array<FontList, FAMILY_COUNT> fonts;
  std::array<FaceSource, FAMILY_COUNT> face_sources;
  std::vector<std::pair<const ImFont*, int>> family_of;  // every installed font's family
  // Noted since the last build started.
  std::array<std::vector<float>, FAMILY_COUNT> want_sizes;
  std::array<std::vector<char32_t>, FAMILY_COUNT> want_glyphs;
  std::vector<std::pair<int, char32_t>> unavailable;  // sorted
  // Every character above U+FFFF met so far and its code point; only ever
  // grows, so text in an open field keeps meaning the same characters.
  wide::Map wide;
  int builds = 0;
  bool from_cache = false;
  FontService::Impl* service = nullptr;
};
State& state();

}  // namespace ui::theme::font_kit
