#pragma once
// Baking an atlas from a plan and the faces' sources.
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include <imgui.h>

#include "ui/kit/font_plan.hpp"
#include "ui/kit/font_sources.hpp"

namespace ui::theme::font_kit {

using FontList = std::vector<std::pair<float, ImFont*>>;

// Atlases are made and dropped with ImGui's own allocator, as the context
// that takes one over drops it.
struct AtlasDelete {
  void operator()(ImFontAtlas* a) const { IM_DELETE(a); }
};
using AtlasPtr = std::unique_ptr<ImFontAtlas, AtlasDelete>;
AtlasPtr new_atlas();

// A finished atlas with what it was made of.
struct Built {
  Plan plan;
  AtlasPtr atlas;
  std::array<FontList, FAMILY_COUNT> fonts;
  std::array<FaceSource, FAMILY_COUNT> sources;
  std::vector<FileId> extra_files;                 // fallback fonts used
  std::vector<std::pair<int, char32_t>> missing;   // characters no font has
  bool from_cache = false;
};

// Any thread. ImGui's allocator counts allocations in the current context's
// metrics; that counter is the only thing a build off the GUI thread touches.
// `with_fallbacks` adds the system fonts for the characters the faces lack;
// an atlas that could not be built comes back unbuilt.
Built build_atlas(const Plan& plan, const Sources& sources, bool with_fallbacks);

}  // namespace ui::theme::font_kit
