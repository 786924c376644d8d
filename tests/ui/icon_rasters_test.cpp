// The icons' rasters kept between runs: a start finds what an earlier one
// kept, for the same source and edge only, and never takes a damaged file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui/kit/icon_rasters.hpp"
#include "ui/kit/icons.hpp"

namespace fs = std::filesystem;
using namespace ui;

namespace {

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("qm-icon-rasters-" + std::to_string(::getpid()));
  TempDir() { fs::remove_all(path); }
  ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(IconRasters, KeptPerSourceAndEdgeAndRefusedWhenDamaged) {
  TempDir t;
  const fs::path dir = t.path / "icons";
  const std::string source = icons::recolour(icons::source_svg(icons::Icon::Plus));
  std::vector<std::uint8_t> pixels(16 * 16 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i * 7);

  EXPECT_FALSE(icons::kept_raster(dir, source, 16)) << "nothing kept yet";
  icons::keep_raster(dir, source, 16, pixels);
  auto back = icons::kept_raster(dir, source, 16);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, pixels);

  // Another edge, another source: not the same raster.
  EXPECT_FALSE(icons::kept_raster(dir, source, 24));
  EXPECT_FALSE(icons::kept_raster(dir, source + " ", 16));
  EXPECT_NE(icons::kept_raster_path(dir, source, 16), icons::kept_raster_path(dir, source, 24));

  // A file cut short or grown is taken for absent.
  const fs::path file = icons::kept_raster_path(dir, source, 16);
  fs::resize_file(file, pixels.size() - 1);
  EXPECT_FALSE(icons::kept_raster(dir, source, 16));
  fs::resize_file(file, pixels.size() + 1);
  EXPECT_FALSE(icons::kept_raster(dir, source, 16));

  // Kept again over it; no temporary file stays behind.
  icons::keep_raster(dir, source, 16, pixels);
  EXPECT_EQ(icons::kept_raster(dir, source, 16), pixels);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(IconRasters, AnUnwritableFolderKeepsNothingAndHarmsNothing) {
  TempDir t;
  fs::create_directories(t.path);
  std::ofstream(t.path / "icons") << "a file where the folder should be";
  const std::vector<std::uint8_t> pixels(16 * 16 * 4, 9);
  icons::keep_raster(t.path / "icons", "<svg/>", 16, pixels);
  EXPECT_FALSE(icons::kept_raster(t.path / "icons", "<svg/>", 16));
}
