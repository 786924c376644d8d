/*
 * Follows SVG text into pixels: a document comes from resolve() and render(), or is written out in
 * the test, and rasterize() turns it into a square RGBA bitmap or an empty result. The tests pin
 * the side limits, the byte layout, the scaling and the refusal of bad input. Single pixels are
 * read back through pixel().
 */
#include <gtest/gtest.h>

#include <string>

#include "avatar/rasterize.hpp"
#include "avatar/render.hpp"
#include "avatar/resolve.hpp"

namespace {

using avatar::rasterize;

// Rows follow one another without padding: pixel (8, 2) at side 10 starts at byte (2 * 10 + 8) * 4
// = 112. n must be the bitmap's own side, as the index isn't checked.
std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& img, std::uint32_t n, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * n + x) * 4;
  return {img[i], img[i + 1], img[i + 2], img[i + 3]};
}

TEST(Rasterize, Sizes) {
  const std::string bg = avatar::render(avatar::resolve("x"), {.layer = avatar::Layer::Background});
  // The side is held to 1..2048, so 0 still gives one pixel of 4 bytes.
  EXPECT_EQ(rasterize(bg, 0)->size(), 4u);
  EXPECT_EQ(rasterize(bg, 1)->size(), 4u);
  EXPECT_EQ(rasterize(bg, 3000)->size(), 2048u * 2048u * 4u);
}

TEST(Rasterize, BackgroundLayerIsTheBackgroundColour) {
  avatar::Options o;
  o.background = "#336699";
  const auto img = rasterize(avatar::render(avatar::resolve("x", o), {.layer = avatar::Layer::Background}), 64);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->size(), 64u * 64u * 4u);
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 64; ++x)
      ASSERT_EQ(pixel(*img, 64, x, y), (std::array<std::uint8_t, 4>{0x33, 0x66, 0x99, 255})) << x << "," << y;
}

TEST(Rasterize, UnreadableTextGivesNothing) {
  for (const char* text : {"", "not xml", "<svg", "<html></html>", "<svg xmlns=\"http://www.w3.org/2000/svg\"><g></svg>"})
    EXPECT_FALSE(rasterize(text, 16)) << text;
}

TEST(Rasterize, PremultipliedRgbaInReadingOrder) {
  // Left half half-transparent red, top-right quarter opaque blue, the rest empty.
  const std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">)"
      R"(<rect width="50" height="100" fill="#ff0000" opacity="0.5"/><rect x="50" width="50" height="50" fill="#0000ff"/></svg>)";
  const auto img = rasterize(svg, 10);
  ASSERT_TRUE(img);
  const auto red = pixel(*img, 10, 2, 7);
  // 0.5 * 255 = 127.5 may round either way, hence the tolerance. Straight RGBA would hold 255
  // here, not the alpha value.
  EXPECT_NEAR(red[0], 128, 1);
  EXPECT_EQ(red[1], 0);
  EXPECT_EQ(red[2], 0);
  EXPECT_EQ(red[0], red[3]);
  EXPECT_EQ(pixel(*img, 10, 8, 2), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(*img, 10, 8, 8), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST(Rasterize, DocumentIsScaledByItsWidth) {
  // A document 200 wide: its left quarter (x < 50) fills the left quarter of the bitmap.
  const std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200"><rect width="50" height="200" fill="#fff"/></svg>)";
  const auto img = rasterize(svg, 40);
  ASSERT_TRUE(img);
  // The scale is 40 / 200 = 0.2, so the edge falls at 50 * 0.2 = 10, between the two samples. A
  // fixed width of 100 would move it to 20 and cover pixel 15.
  EXPECT_EQ(pixel(*img, 40, 5, 20)[3], 255);
  EXPECT_EQ(pixel(*img, 40, 15, 20)[3], 0);
}

TEST(Rasterize, LayersStayTransparentOutsideTheirShapes) {
  for (const char* id : {"Ana", "Bruno", "Grace", "Quinn"}) {
    const auto a = avatar::resolve(id);
    for (auto layer : {avatar::Layer::Floor, avatar::Layer::Body, avatar::Layer::Eyes}) {
      const auto img = rasterize(avatar::render(a, {.layer = layer}), 48);
      ASSERT_TRUE(img) << id;
      EXPECT_EQ(pixel(*img, 48, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
      std::size_t covered = 0;
      for (std::size_t i = 0; i < img->size(); i += 4) {
        // A premultiplied channel can't exceed its alpha.
        ASSERT_LE((*img)[i], (*img)[i + 3]);
        ASSERT_LE((*img)[i + 1], (*img)[i + 3]);
        ASSERT_LE((*img)[i + 2], (*img)[i + 3]);
        covered += (*img)[i + 3] != 0;
      }
      EXPECT_GT(covered, 0u) << id << " " << avatar::serial_name(layer);
    }
  }
}

}  // namespace
