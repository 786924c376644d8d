#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/canvas/geometry.hpp"

using namespace ui::canvas;

namespace {

// Whether p lies inside a rounded rectangle shrunk by `inset` pixels: its
// distance to the rectangle of corner centres at most radius - inset.
bool inside_rounded(Vec2 p, const Screen& b, float radius, float inset) {
  if (p.x < b.min.x + inset || p.x > b.max.x - inset || p.y < b.min.y + inset || p.y > b.max.y - inset) return false;
  const float cx = std::clamp(p.x, b.min.x + radius, b.max.x - radius);
  const float cy = std::clamp(p.y, b.min.y + radius, b.max.y - radius);
  return std::hypot(p.x - cx, p.y - cy) <= radius - inset;
}

// Every dot the grid leaves out lies wholly on a body's opaque part (at
// least the half pixel its smoothed edge blends, kept clear), across corner
// radii, dot sizes, spacings and rows sweeping through the corners; and the
// dots well inside a body are left out.
TEST(GridDots, OnlyDotsUnderAnOpaqueBodyAreLeftOut) {
  const std::vector<Screen> bodies{{{100.3f, 50.7f}, {320.3f, 220.7f}},   // a card at zoom 1
                                   {{-40.0f, 300.2f}, {80.5f, 331.9f}},   // off the left edge, short
                                   {{400.0f, 40.0f}, {412.0f, 400.0f}}};  // narrower than its corners
  int hidden_total = 0;
  for (float k : {3.0f, 12.0f, 16.0f})
    for (float half : {0.7f, 1.1f, 1.4f})
      for (float step : {18.0f, 24.0f, 37.3f})
        for (float y = 30.0f; y < 420.0f; y += 0.37f) {
          const Vec2 row{-7.6f, y};
          std::vector<char> hidden(30, 0);
          hide_dots(bodies, k, row, step, half, hidden);
          for (std::size_t i = 0; i < hidden.size(); ++i) {
            if (!hidden[i]) continue;
            ++hidden_total;
            const float x = row.x + float(i) * step;
            bool covered = false;
            for (const Screen& b : bodies)
              covered = covered || (inside_rounded({x - half, y - half}, b, k, 0.5f) &&
                                    inside_rounded({x + half, y - half}, b, k, 0.5f) &&
                                    inside_rounded({x - half, y + half}, b, k, 0.5f) &&
                                    inside_rounded({x + half, y + half}, b, k, 0.5f));
            ASSERT_TRUE(covered) << "dot at " << x << "," << y << " k " << k << " half " << half << " step " << step;
          }
        }
  EXPECT_GT(hidden_total, 0);

  // The middle of the first card: every dot across it is left out.
  std::vector<char> hidden(30, 1);
  hide_dots({bodies[0]}, 12, {0.0f, 135.0f}, 24, 1.1f, hidden);
  for (int i = 0; i < 30; ++i) {
    const float x = float(i) * 24;
    EXPECT_EQ(hidden[std::size_t(i)] != 0, x - 1.1f >= 101.3f && x + 1.1f <= 319.3f) << i;
  }
}

}  // namespace
