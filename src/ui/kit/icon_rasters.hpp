#pragma once
// The icons' rasters kept between runs, so a start whose rasters are all
// kept never loads the SVG library: a file per source and edge, named by a
// hash of both, holding the straight-alpha RGBA pixels. A file of the wrong
// size (damaged, or of another format) counts as absent.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ui::icons {

// The folder the image loaders of this process keep rasters in (none: every
// raster is made afresh). The shell sets it once before the first frame.
void keep_rasters_in(std::optional<std::filesystem::path> dir);
const std::optional<std::filesystem::path>& raster_folder();

std::filesystem::path kept_raster_path(const std::filesystem::path& dir, std::string_view source, int edge);
std::optional<std::vector<std::uint8_t>> kept_raster(const std::filesystem::path& dir, std::string_view source,
                                                     int edge);
// Best effort: nothing is kept when the folder can't be written.
void keep_raster(const std::filesystem::path& dir, std::string_view source, int edge,
                 std::span<const std::uint8_t> pixels);

}  // namespace ui::icons
