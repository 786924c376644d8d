// The shell's GUI-free logic: fuzzy scoring, fitted text and paths, toasts,
// the overview map, the visible-row range and repaint scheduling.
#include <gtest/gtest.h>

#include <chrono>

#include "base/clock.hpp"
#include "ui/shell/context.hpp"
#include "ui/canvas/overview.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/text_rules.hpp"

using namespace std::chrono_literals;
namespace w = ui::widgets;

TEST(Fuzzy, ScoringTable) {
  struct Case {
    const char* text;
    const char* query;
    std::optional<std::int32_t> score;
  } cases[] = {
      {"Terminal", "term", 998},        // 1000 - 8/4 - 0
      {"terminal", "tml", -7},          // 5 passed over, minus 8/4
      {"terminal", "xyz", std::nullopt},
      {"Readme.md", "README", 998},     // case is ignored
      {"", "", 0},
      {"anything", "", 0},
      {"", "a", std::nullopt},
      {"src/main.cpp", "main", 1000 - 3 - 4},
      {"ÉMILE", "émile", 1000 - 1},     // L = 6 bytes: quarter 1
      {"abc", "abcd", std::nullopt},
      {"a-b-c", "abc", -2 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(w::fuzzy(c.text, c.query), c.score) << c.text << " / " << c.query;
}

TEST(Badge, FirstLetterUpperCased) {
  EXPECT_EQ(w::first_upper("émile"), "É");
  EXPECT_EQ(w::first_upper(""), "W");
  EXPECT_EQ(w::first_upper("ßen"), "SS");
  EXPECT_EQ(w::first_upper("zoe"), "Z");
}

namespace {
// Every byte is 1 point wide; the ellipsis (3 bytes) counts as 1.
float width(std::string_view s) {
  float n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.substr(i).starts_with("\xE2\x80\xA6")) i += 2;
    n += 1;
  }
  return n;
}
}  // namespace

TEST(Fit, TextIsCutWithAnEllipsis) {
  auto f = w::fit_text("hello world", 20, width);
  EXPECT_EQ(f.shown, "hello world");
  EXPECT_FALSE(f.cut);
  f = w::fit_text("hello world", 8, width);
  EXPECT_EQ(f.shown, "hello w\xE2\x80\xA6");
  EXPECT_TRUE(f.cut);
  // Below 8 the width is taken as 8.
  EXPECT_EQ(w::fit_text("hello world", 2, width).shown, "hello w\xE2\x80\xA6");
  // Multi-byte characters are never split.
  f = w::fit_text("ééééééééééé", 8, width);
  EXPECT_TRUE(f.cut);
  EXPECT_EQ(f.shown.size() % 2, 1u);  // whole 2-byte letters plus the 3-byte ellipsis
}

TEST(Fit, PathDropsItsFrontFirst) {
  auto f = w::fit_path("/home/ann/src/project/file.txt", 100, width, "/home/ann");
  EXPECT_EQ(f.shown, "~/src/project/file.txt");
  EXPECT_FALSE(f.cut);
  f = w::fit_path("/home/ann/src/project/file.txt", 10, width, "/home/ann");
  EXPECT_EQ(f.shown, "\xE2\x80\xA6" "/file.txt");
  EXPECT_TRUE(f.cut);
  // Too small even for the ellipsis: the ellipsis alone, cut.
  f = w::fit_path("/tmp/x", 0.5f, width, "/home/ann");
  EXPECT_EQ(f.shown, "\xE2\x80\xA6");
  EXPECT_TRUE(f.cut);
  // A folder that merely starts like the home folder is not shortened.
  EXPECT_EQ(w::short_path("/home/anna/x", "/home/ann"), "/home/anna/x");
  EXPECT_EQ(w::short_path("/home/ann", "/home/ann"), "~");
}

TEST(VisibleRows, OnlyTheClippedBand) {
  EXPECT_EQ(w::visible_range(0, 0, 20, 0, 500), std::make_pair(std::size_t(0), std::size_t(0)));
  EXPECT_EQ(w::visible_range(20000, 0, 20, 100, 300), std::make_pair(std::size_t(5), std::size_t(15)));
  EXPECT_EQ(w::visible_range(20000, 0, 20, 105, 301), std::make_pair(std::size_t(5), std::size_t(16)));
  // The clip is above the list.
  EXPECT_EQ(w::visible_range(10, 1000, 20, 0, 500), std::make_pair(std::size_t(0), std::size_t(0)));
  // The clip is past the end.
  EXPECT_EQ(w::visible_range(10, 0, 20, 500, 900), std::make_pair(std::size_t(0), std::size_t(0)));
}

class Toasts : public ::testing::Test {
 protected:
  base::ManualClock clock;
  std::vector<ui::toast::Toast> list;
  static ui::toast::Size measure(const std::string& s) { return {float(s.size()) * 7.0f, 16.0f}; }
};

TEST_F(Toasts, SameTextMovesToTheNewestPlaceWithAFreshTimer) {
  ui::toast::push(list, "Saved", ui::toast::Level::Success, clock.now());
  ui::toast::push(list, "Other", ui::toast::Level::Plain, clock.now());
  clock.advance(3s);
  ui::toast::push(list, "Saved", ui::toast::Level::Success, clock.now());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.back().text, "Saved");
  clock.advance(2s);  // 5 s after the first push, 2 s after the second
  ui::toast::expire(list, clock.now());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].text, "Saved");
}

TEST_F(Toasts, ErrorsLiveEightSecondsOthersFour) {
  ui::toast::push(list, "plain", ui::toast::Level::Plain, clock.now());
  ui::toast::push(list, "fine", ui::toast::Level::Success, clock.now());
  ui::toast::push(list, "broken", ui::toast::Level::Error, clock.now());
  clock.advance(3999ms);
  ui::toast::expire(list, clock.now());
  EXPECT_EQ(list.size(), 3u);
  clock.advance(1ms);
  ui::toast::expire(list, clock.now());
  ASSERT_EQ(list.size(), 1u);
  clock.advance(2s);  // 6 s: the error is still there
  ui::toast::expire(list, clock.now());
  EXPECT_EQ(list.size(), 1u);
  clock.advance(2s);
  ui::toast::expire(list, clock.now());
  EXPECT_TRUE(list.empty());
}

TEST_F(Toasts, FadeInAndOut) {
  ui::toast::push(list, "a", ui::toast::Level::Plain, clock.now());
  EXPECT_EQ(ui::toast::opacity(list[0], clock.now()), 0.0f);
  clock.advance(75ms);
  EXPECT_NEAR(ui::toast::opacity(list[0], clock.now()), 0.5f, 1e-3);
  clock.advance(1s);
  EXPECT_EQ(ui::toast::opacity(list[0], clock.now()), 1.0f);
  clock.advance(2725ms);  // 0.2 s left of 4
  EXPECT_NEAR(ui::toast::opacity(list[0], clock.now()), 0.5f, 1e-3);
  // A clock reading before the birth counts as no time elapsed.
  ui::toast::Toast future{"f", clock.now() + 1s, ui::toast::Level::Plain};
  EXPECT_EQ(ui::toast::opacity(future, clock.now()), 0.0f);
}

TEST_F(Toasts, AtMostThreeNewestLowestSizesByLevel) {
  for (int i = 0; i < 5; ++i) ui::toast::push(list, "t" + std::to_string(i), ui::toast::Level::Plain, clock.now());
  ui::toast::push(list, "err", ui::toast::Level::Error, clock.now());
  ui::toast::push(list, "ok", ui::toast::Level::Success, clock.now());
  auto placed = ui::toast::layout(list, 0, 1000, 800, clock.now(), measure);
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(list[placed[0].index].text, "ok");
  EXPECT_EQ(list[placed[1].index].text, "err");
  EXPECT_EQ(list[placed[2].index].text, "t4");
  // Newest at the bottom line 76 above the view's bottom, the next 8 above it.
  EXPECT_EQ(placed[0].y1, 800 - 76);
  EXPECT_EQ(placed[0].y1 - placed[0].y0, 36);  // one line: max(16 + 18, 36)
  EXPECT_EQ(placed[1].y1, placed[0].y0 - 8);
  // Widths: text + 48 (success), + 68 (error), + 28 (plain); centred.
  EXPECT_EQ(placed[0].x1 - placed[0].x0, 2 * 7 + 48);
  EXPECT_EQ(placed[1].x1 - placed[1].x0, 3 * 7 + 68);
  EXPECT_EQ(placed[2].x1 - placed[2].x0, 2 * 7 + 28);
  EXPECT_EQ(placed[2].x0 + placed[2].x1, 1000);
}

TEST(OverviewMap, SingleCardIsCentredWithItsPadding) {
  ui::overview::Rect card{{0, 0}, {200, 100}};
  ui::overview::Rect view{{256, 44}, {1480, 920}};
  auto m = ui::overview::place(std::span(&card, 1), view);
  ASSERT_TRUE(m);
  const float pad = 200 * 0.08f + 40;
  EXPECT_FLOAT_EQ(m->padded.min.x, -pad);
  EXPECT_FLOAT_EQ(m->padded.max.y, 100 + pad);
  EXPECT_FLOAT_EQ(m->scale, std::min(106 / (200 + 2 * pad), 66 / (100 + 2 * pad)));
  // The map sits 16 from the canvas's right and bottom edges.
  EXPECT_FLOAT_EQ(m->region.max.x, 1480 - 16);
  EXPECT_FLOAT_EQ(m->region.max.y, 920 - 16);
  auto c = m->to_screen(card.centre());
  EXPECT_FLOAT_EQ(c.x, m->region.centre().x);
  EXPECT_FLOAT_EQ(c.y, m->region.centre().y);
  // Round trip between the two spaces.
  auto back = m->to_world(m->to_screen(ui::overview::Vec{37, -12}));
  EXPECT_NEAR(back.x, 37, 1e-3);
  EXPECT_NEAR(back.y, -12, 1e-3);
}

TEST(OverviewMap, PictureBlendsCardsByTheShareOfEachPixelTheyCover) {
  // Two cards side by side in a map placed for them: one opaque, one half
  // transparent over a third; each pixel's colour is what the toolkit's blend
  // of the cards in order gives, in runs of equal colour.
  std::vector<ui::overview::Rect> cards{{{0, 0}, {1000, 1000}}, {{1000, 0}, {2000, 1000}}, {{500, 0}, {1500, 1000}}};
  ui::overview::Rect view{{256, 44}, {1480, 920}};
  auto m = ui::overview::place(cards, view);
  ASSERT_TRUE(m);
  const std::uint32_t red = 0xff0000ffu, green = 0xff00ff00u, blue_half = 0x80ff0000u;
  const std::uint32_t colours[] = {red, green, blue_half};
  auto pic = ui::overview::picture(*m, cards, [&](std::size_t i) { return colours[i]; });
  EXPECT_EQ(pic.w, 114);
  EXPECT_EQ(pic.h, 74);
  ASSERT_FALSE(pic.runs.empty());
  auto at = [&](int x, int y) -> std::uint32_t {
    for (const auto& r : pic.runs)
      if (r.y == y && x >= r.x0 && x < r.x1) return r.rgba;
    return 0;
  };
  // Inside pixels, in map-local screen units from the inside's corner.
  auto px = [&](float wx, float wy) {
    auto q = m->to_screen(ui::overview::Vec{wx, wy});
    return std::pair{int(q.x - m->region.min.x - 3), int(q.y - m->region.min.y - 3)};
  };
  auto [rx, ry] = px(250, 500);
  EXPECT_EQ(at(rx, ry), red);
  auto [gx, gy] = px(1750, 500);
  EXPECT_EQ(at(gx, gy), green);
  // Red under half blue: (255 * 0.502, 0, 255 * 0.502) opaque.
  auto [bx, by] = px(750, 500);
  const std::uint32_t mixed = at(bx, by);
  EXPECT_EQ(mixed >> 24, 255u);
  EXPECT_NEAR(int(mixed & 0xff), 127, 1);
  EXPECT_NEAR(int((mixed >> 16) & 0xff), 128, 1);
  EXPECT_EQ((mixed >> 8) & 0xff, 0u);
  // Outside the cards (the padding) nothing is drawn.
  EXPECT_EQ(at(0, 0), 0u);
  // Bounds kept by the caller give the same map as the cards themselves.
  auto again = ui::overview::place_bounds(cards.size(), ui::overview::bounds_of(cards), view);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->scale, m->scale);
  EXPECT_EQ(again->k.x, m->k.x);
}

TEST(OverviewMap, NoCardsOrNarrowCanvasHasNoMap) {
  ui::overview::Rect card{{0, 0}, {10, 10}};
  EXPECT_FALSE(ui::overview::place({}, {{0, 0}, {1000, 800}}));
  EXPECT_FALSE(ui::overview::place(std::span(&card, 1), {{0, 0}, {639, 800}}));
  EXPECT_TRUE(ui::overview::place(std::span(&card, 1), {{0, 0}, {640, 800}}));
}

TEST(OverviewMap, ClickCentresTheCanvasOnThePointUnclamped) {
  ui::overview::Rect cards[] = {{{0, 0}, {100, 100}}, {{400, 300}, {500, 400}}};
  auto m = ui::overview::place(cards, {{0, 0}, {1000, 800}});
  ASSERT_TRUE(m);
  // The region's corner lies outside the padded rectangle; the point is still used.
  ui::overview::Vec corner = m->region.min;
  auto w = m->to_world(corner);
  auto cam = ui::overview::camera_for(*m, corner, 2.0f, {1000, 800});
  EXPECT_NEAR(cam.x, w.x - 250, 1e-3);
  EXPECT_NEAR(cam.y, w.y - 200, 1e-3);
}

TEST(OverviewMap, VisiblePartIsKeptInsideTheRegion) {
  ui::overview::Rect card{{0, 0}, {100, 100}};
  auto m = ui::overview::place(std::span(&card, 1), {{0, 0}, {1000, 800}});
  ASSERT_TRUE(m);
  auto v = ui::overview::visible(*m, {-100000, -100000}, 0.05f, {1e7f, 1e7f});
  EXPECT_FLOAT_EQ(v.min.x, m->region.min.x + 2);
  EXPECT_FLOAT_EQ(v.max.y, m->region.max.y - 2);
}

TEST(Repaint, EarliestRequestWins) {
  base::ManualClock clock;
  int woken = 0;
  ui::Context ctx([&] { ++woken; }, clock);
  EXPECT_FALSE(ctx.take_due());
  ctx.request_repaint_after(5.0);
  ctx.request_repaint_after(0.25);
  ctx.request_repaint_after(1.0);
  auto due = ctx.take_due();
  ASSERT_TRUE(due);
  EXPECT_EQ(*due - clock.now(), std::chrono::duration_cast<base::Duration>(250ms));
  EXPECT_FALSE(ctx.take_due());
  ctx.waker()();
  EXPECT_EQ(woken, 1);
}
