#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.hpp"
#include "ui/canvas/geometry.hpp"

using namespace ui::canvas;
using canvas_test::card;
using canvas_test::page_of;
using doc::Kind;

namespace {

const Screen kView{{100, 50}, {1200, 850}};  // 1100 x 800

TEST(CanvasGeometry, WorldAndScreenRoundTrip) {
  doc::Camera cam{{-600, -400}, 2};
  const Vec2 s = to_screen(cam, kView, {0, 0});
  EXPECT_FLOAT_EQ(s.x, 1300);
  EXPECT_FLOAT_EQ(s.y, 850);
  const Vec2 w = to_world(cam, kView, s);
  EXPECT_FLOAT_EQ(w.x, 0);
  EXPECT_FLOAT_EQ(w.y, 0);
}

TEST(CanvasGeometry, ZoomClampsAndKeepsThePointUnderThePointer) {
  struct Case {
    float zoom, factor, want;
  } cases[] = {{8, 1.5f, 8}, {0.06f, 0.5f, 0.05f}, {1, 1.25f, 1.25f}, {7, 1.25f, 8}};
  for (const auto& c : cases) {
    doc::Camera cam{{10, 20}, c.zoom};
    const Vec2 at{650, 450};
    const Vec2 before = to_world(cam, kView, at);
    const doc::Camera out = zoom_about(cam, kView, at, c.factor);
    EXPECT_FLOAT_EQ(out.zoom, c.want) << c.zoom << " x " << c.factor;
    const Vec2 after = to_world(out, kView, at);
    EXPECT_NEAR(after.x, before.x, 1e-3);
    EXPECT_NEAR(after.y, before.y, 1e-3);
  }
  // Already at the limit: the camera does not move at all.
  doc::Camera top{{10, 20}, 8};
  EXPECT_EQ(zoom_about(top, kView, {650, 450}, 1.5f), top);
  // Actual size from 0.25 keeps the view centre.
  doc::Camera quarter{{0, 0}, 0.25f};
  const doc::Camera one = zoom_about_centre(quarter, kView, 1 / quarter.zoom);
  EXPECT_FLOAT_EQ(one.zoom, 1);
  EXPECT_NEAR(to_world(one, kView, {650, 450}).x, to_world(quarter, kView, {650, 450}).x, 1e-3);
}

TEST(CanvasGeometry, FirstFrameFitFramesThePage) {
  doc::Camera cam;
  const doc::Camera out = fit_camera(cam, kView, Rect{{0, 0}, {2000, 1000}});
  EXPECT_NEAR(out.zoom, 1100.0f / 2240.0f, 1e-5);
  const Vec2 c = to_world(out, kView, {650, 450});
  EXPECT_NEAR(c.x, 1000, 1e-2);
  EXPECT_NEAR(c.y, 500, 1e-2);
  // Small content is never blown up past zoom 1; an empty page keeps its camera.
  EXPECT_FLOAT_EQ(fit_camera(cam, kView, Rect{{0, 0}, {10, 10}}).zoom, 1);
  EXPECT_EQ(fit_camera(cam, kView, std::nullopt), cam);
}

// A flight from the whole page down onto one card: the view's centre runs
// along the straight line between the two centres, eased out (most of the
// way covered early), the zoom moves geometrically, and the flight lands on
// its target exactly.
TEST(CanvasGeometry, CameraFlightEasesOutAlongALineAndLands) {
  const doc::Camera from{{-600, -400}, 0.5f};
  const doc::Camera to = fly_target(kView, Rect{{2000, 1000}, {2200, 1100}}, 4);
  ASSERT_FLOAT_EQ(to.zoom, 4);
  const Vec2 mid{650, 450};  // the view's centre on screen
  const Vec2 c0 = to_world(from, kView, mid), c1 = to_world(to, kView, mid);

  EXPECT_EQ(flight_camera(from, to, kView, -0.1), from);
  EXPECT_EQ(flight_camera(from, to, kView, 0), from);
  EXPECT_EQ(flight_camera(from, to, kView, kFlightSeconds), to);
  EXPECT_EQ(flight_camera(from, to, kView, 10), to);

  struct Case {
    double at;    // fraction of the flight's time
    double eased; // fraction of the way covered
  } cases[] = {{0.25, 1 - 0.75 * 0.75 * 0.75}, {0.5, 0.875}, {0.9, 0.999}};
  for (const auto& c : cases) {
    const doc::Camera cam = flight_camera(from, to, kView, c.at * kFlightSeconds);
    const Vec2 centre = to_world(cam, kView, mid);
    EXPECT_NEAR(centre.x, c0.x + (c1.x - c0.x) * c.eased, 0.05) << c.at;
    EXPECT_NEAR(centre.y, c0.y + (c1.y - c0.y) * c.eased, 0.05) << c.at;
    EXPECT_NEAR(cam.zoom, from.zoom * std::pow(to.zoom / from.zoom, c.eased), 1e-4) << c.at;
  }

  // Never past the target on the way, zooming in all along.
  float last = from.zoom;
  for (int i = 1; i < 28; ++i) {
    const doc::Camera cam = flight_camera(from, to, kView, i * 0.01);
    EXPECT_GT(cam.zoom, last) << i;
    EXPECT_LT(cam.zoom, to.zoom) << i;
    const Vec2 centre = to_world(cam, kView, mid);
    EXPECT_LE(centre.x, c1.x + 1e-3) << i;
    last = cam.zoom;
  }
}

TEST(CanvasGeometry, GridSpacingOpacityAndDots) {
  struct Case {
    float zoom, spacing, opacity;
  } cases[] = {{1, 24, 0.35f}, {0.5f, 48, 0.35f}, {0.05f, 384, 0.35f}, {2, 24, 1.0f}, {1.25f, 24, 0.6667f}};
  for (const auto& c : cases) {
    const Grid g = grid_for(c.zoom);
    EXPECT_FLOAT_EQ(g.spacing, c.spacing) << c.zoom;
    EXPECT_NEAR(g.opacity, c.opacity, 1e-3) << c.zoom;
  }
  EXPECT_FLOAT_EQ(grid_for(1).half, 1.1f);
  EXPECT_FLOAT_EQ(grid_for(8).half, 1.4f);
  EXPECT_FLOAT_EQ(grid_for(0.05f).half, 0.7f);
}

TEST(CanvasGeometry, PickPrefersZoneTabsAndSkipsHidden) {
  doc::Page page = page_of({card(1, Kind::Zone, 0, 0, 1000, 800), card(2, Kind::Note, 100, 100, 400, 300, 1)});
  page.nodes[0].name = "Work";  // tab: 4 chars * 7.4 + 24 = 53.6 wide
  doc::Camera cam{{0, 0}, 1};
  const Screen v{{0, 0}, {1100, 800}};
  // Shift the camera so the tab is on screen: zone top-left at screen (10, 100).
  cam.pos = {-10, -100};
  EXPECT_EQ(pick(page, cam, v, {12, 74}), 1u);         // tab's top-left corner, bounds included
  EXPECT_EQ(pick(page, cam, v, {12 + 53.6f, 94}), 1u);  // bottom-right corner
  EXPECT_EQ(pick(page, cam, v, {12 + 54.5f, 94}), std::nullopt);
  EXPECT_EQ(pick(page, cam, v, {10 + 150, 100 + 150}), 2u);  // the note
  EXPECT_EQ(pick(page, cam, v, {10 + 700, 100 + 600}), std::nullopt);  // a zone holding cards: only its tab
  EXPECT_EQ(pick(page, cam, v, {10 + 401, 100 + 150}), 2u);  // within 3 px of slack
  page.nodes[0].visible = false;
  EXPECT_EQ(pick(page, cam, v, {12, 74}), std::nullopt);
  EXPECT_EQ(pick(page, cam, v, {10 + 150, 100 + 150}), std::nullopt);
}

TEST(CanvasGeometry, HandlesCornersBeforeEdges) {
  doc::Page page = page_of({card(1, Kind::Note, 0, 0, 200, 100), card(2, Kind::Note, 300, 0, 400, 300)});
  const doc::Camera cam{{0, 0}, 1};
  const Screen v{{0, 0}, {1100, 800}};
  const std::vector<std::uint64_t> sel{1, 2, 99};
  struct Case {
    Vec2 p;
    std::optional<Handle> want;
  } cases[] = {
      {{5, 5}, Handle{-1, -1}},   {{398, 2}, Handle{1, -1}},  {{0, 305}, Handle{-1, 1}},
      {{404, 304}, Handle{1, 1}}, {{-4, 150}, Handle{-1, 0}}, {{403, 150}, Handle{1, 0}},
      {{200, -3}, Handle{0, -1}}, {{200, 304}, Handle{0, 1}}, {{200, 150}, std::nullopt},
      {{-5, 150}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(handle_at(page, cam, v, sel, c.p), c.want) << c.p.x << "," << c.p.y;
  const std::vector<std::uint64_t> gone{99};
  EXPECT_EQ(handle_at(page, cam, v, gone, {0, 0}), std::nullopt);
}

TEST(CanvasGeometry, BodyIsBelowTheHeaderAndZonesHaveNone) {
  const doc::Node note = card(1, Kind::Note, 0, 0, 200, 100);
  EXPECT_FALSE(on_body(note, {10, 36}));
  EXPECT_TRUE(on_body(note, {10, 36.5f}));
  EXPECT_TRUE(on_body(note, {200, 100}));
  EXPECT_FALSE(on_body(card(2, Kind::Zone, 0, 0, 200, 100), {10, 50}));
}

TEST(CanvasGeometry, CullingKeepsA40PointMargin) {
  const Screen v{{0, 0}, {100, 100}};
  EXPECT_TRUE(on_screen(v, {{-60, 0}, {-40, 10}}));
  EXPECT_FALSE(on_screen(v, {{-60, 0}, {-41, 10}}));
  EXPECT_FALSE(on_screen(v, {{141, 0}, {150, 10}}));
}

}  // namespace
