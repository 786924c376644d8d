#pragma once
// The last atlas kept in the cache folder, so that a later start loads it
// instead of baking. A file made from other faces, files or sizes is ignored.
#include <filesystem>
#include <optional>

#include "ui/kit/font_atlas.hpp"

namespace ui::theme::font_kit {

std::optional<Built> load_cached(const std::filesystem::path& dir, Font ui, Font code, float ppp,
                                 const Sources& sources);
void store_cached(const std::filesystem::path& dir, const Built& b, const Sources& sources);

}  // namespace ui::theme::font_kit
