#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "ui/canvas/snap.hpp"

using namespace ui::canvas;
using canvas_test::card;
using canvas_test::page_of;
using doc::Kind;

namespace {

const Rect kEverything{{-1e6f, -1e6f}, {1e6f, 1e6f}};

struct Moved {
  doc::Page page;
  std::vector<Guide> guides;
};

// Moves card `id` by dragging from its top-left corner to `to`.
Moved move_to(doc::Page page, std::uint64_t id, Vec2 to, float zoom) {
  const std::uint64_t sel[] = {id};
  const Vec2 origin = page.find(id)->rect.min;
  const auto m = start_move(page, sel, origin);
  Moved out;
  update_move(page, m, snap_candidates(page, kEverything, m), to, zoom, out.guides);
  out.page = std::move(page);
  return out;
}

TEST(CanvasSnap, SnapsWithinSixScreenPixelsAndShowsTheGuide) {
  const doc::Page page = page_of({card(1, Kind::Note, 0, 0, 100, 100), card(2, Kind::Note, 500, 300, 560, 400)});
  // Left edge 5 px from the other card's left edge at zoom 1: flush, with a
  // vertical guide spanning both cards.
  auto snapped = move_to(page, 2, {5, 300}, 1);
  EXPECT_EQ(snapped.page.find(2)->rect.min.x, 0);
  ASSERT_EQ(snapped.guides.size(), 1u);
  EXPECT_EQ(snapped.guides[0].first.x, 0);
  EXPECT_EQ(snapped.guides[0].first.y, 0);
  EXPECT_EQ(snapped.guides[0].second.y, 400);
  // At 7 px nothing snaps.
  auto free = move_to(page, 2, {7, 300}, 1);
  EXPECT_EQ(free.page.find(2)->rect.min.x, 7);
  EXPECT_TRUE(free.guides.empty());
  // At zoom 2 the reach is 3 world units.
  EXPECT_EQ(move_to(page, 2, {4, 300}, 2).page.find(2)->rect.min.x, 4);
  EXPECT_EQ(move_to(page, 2, {2.5f, 300}, 2).page.find(2)->rect.min.x, 0);
}

TEST(CanvasSnap, FirstComparedPairWinsATie) {
  // The moving card (194 wide) ends with its left edge 3 from x = 0 and its
  // centre 3 from x = 103; the candidates' other lines are far away.
  const doc::Page page = page_of({card(1, Kind::Note, 0, 1000, 1000, 1010),
                                  card(2, Kind::Note, 103, 2000, 2103, 2010),
                                  card(3, Kind::Note, 5000, 0, 5194, 50)});
  auto out = move_to(page, 3, {3, 0}, 1);
  EXPECT_EQ(out.page.find(3)->rect.min.x, 0);  // left with left, compared first
  ASSERT_FALSE(out.guides.empty());
  EXPECT_EQ(out.guides[0].first.x, 0);
  // A strictly nearer later pair replaces it: left 3.5 from 0, centre 2.5 from 103.
  out = move_to(page, 3, {3.5f, 0}, 1);
  EXPECT_EQ(out.page.find(3)->rect.min.x, 6);
  EXPECT_EQ(out.guides[0].first.x, 103);
}

TEST(CanvasSnap, GridFollowsTheZoom) {
  const doc::Page page = page_of({card(1, Kind::Note, 0, 0, 100, 100)});
  auto at4 = move_to(page, 1, {1000.3f, 2000.6f}, 4);
  EXPECT_FLOAT_EQ(at4.page.find(1)->rect.min.x, 1000.25f);
  EXPECT_FLOAT_EQ(at4.page.find(1)->rect.min.y, 2000.5f);
  auto half = move_to(page, 1, {1000.4f, 2000.5f}, 0.5f);
  EXPECT_FLOAT_EQ(half.page.find(1)->rect.min.x, 1000);
  EXPECT_FLOAT_EQ(half.page.find(1)->rect.min.y, 2001);  // halves away from zero
  EXPECT_FLOAT_EQ(grid_step(0.5f), 1);
  EXPECT_FLOAT_EQ(grid_step(4), 0.25f);
}

TEST(CanvasSnap, MoveCarriesChildrenLeavesLockedRootsAndSurvivesDeletion) {
  doc::Page page = page_of({card(1, Kind::Zone, 0, 0, 1000, 800), card(2, Kind::Note, 10, 50, 100, 150, 1),
                            card(3, Kind::Note, 2000, 0, 2100, 100)});
  page.find(2)->locked = true;
  page.find(3)->locked = true;
  const std::uint64_t sel[] = {1, 3};
  const auto m = start_move(page, sel, {0, 0});
  EXPECT_EQ(m.ids, std::vector<std::uint64_t>{1});
  EXPECT_EQ(m.start.size(), 2u);  // the locked child moves with its zone
  page.remove_subtree(3);
  std::vector<Guide> guides;
  update_move(page, m, {}, {5000, 5000}, 1, guides);
  EXPECT_EQ(page.find(2)->rect.min.x, 5010);
  EXPECT_EQ(page.find(1)->rect.min.y, 5000);
  // Locked roots only: a move that moves nothing.
  const std::uint64_t locked_only[] = {3};
  doc::Page p2 = page_of({card(3, Kind::Note, 0, 0, 10, 10)});
  p2.find(3)->locked = true;
  EXPECT_TRUE(start_move(p2, locked_only, {0, 0}).ids.empty());
}

TEST(CanvasSnap, DropIntoZones) {
  doc::Page page = page_of({card(1, Kind::Zone, 0, 0, 1000, 800), card(2, Kind::Note, 10, 50, 100, 150, 1),
                            card(3, Kind::Note, 2000, 0, 2300, 200)});
  const std::uint64_t sel[] = {3};
  auto m = start_move(page, sel, {2000, 0});
  std::vector<Guide> guides;
  update_move(page, m, {}, {100, 300}, 1, guides);
  drop_into_zones(page, m);
  EXPECT_EQ(page.find(3)->parent, 1u);
  EXPECT_EQ(page.siblings(1u), (std::vector<std::uint64_t>{2, 3}));  // front-most child
  // Moving within the same zone changes no order.
  const std::uint64_t inner[] = {2};
  m = start_move(page, inner, {10, 50});
  update_move(page, m, {}, {20, 400}, 1, guides);
  drop_into_zones(page, m);
  EXPECT_EQ(page.siblings(1u), (std::vector<std::uint64_t>{2, 3}));
  // Out to empty canvas: top level again.
  m = start_move(page, sel, {100, 300});
  update_move(page, m, {}, {5000, 5000}, 1, guides);
  drop_into_zones(page, m);
  EXPECT_EQ(page.find(3)->parent, std::nullopt);
}

TEST(CanvasSnap, ZoneNeverDropsIntoItsOwnCard) {
  doc::Page page = page_of({card(1, Kind::Zone, 0, 0, 400, 400), card(2, Kind::Zone, 50, 50, 350, 350, 1)});
  const std::uint64_t sel[] = {1};
  auto m = start_move(page, sel, {0, 0});
  std::vector<Guide> guides;
  update_move(page, m, {}, {10, 10}, 1, guides);
  drop_into_zones(page, m);
  EXPECT_EQ(page.find(1)->parent, std::nullopt);
  EXPECT_EQ(page.find(2)->parent, 1u);
}

TEST(CanvasSnap, ResizeMinimumsAspectAndLayout) {
  doc::Page page = page_of({card(1, Kind::Zone, 0, 0, 300, 200), card(2, Kind::Note, 400, 0, 600, 200)});
  const std::uint64_t both[] = {1, 2};
  // Right edge far left: stops at 240 wide (the zone's minimum).
  auto r = *start_resize(page, both, {1, 0});
  update_resize(page, r, {10, 100}, 1, false);
  EXPECT_FLOAT_EQ(page.find(2)->rect.max.x, 240);
  EXPECT_FLOAT_EQ(page.find(1)->rect.min.x, 0);
  // Side by side cards keep their relative layout when resized together.
  update_resize(page, r, {1200, 100}, 1, false);
  EXPECT_EQ(page.find(1)->rect, (Rect{{0, 0}, {600, 200}}));
  EXPECT_EQ(page.find(2)->rect, (Rect{{800, 0}, {1200, 200}}));

  // Top-left corner with Shift: the larger factor, bottom-right fixed.
  doc::Page one = page_of({card(1, Kind::Note, 0, 0, 200, 100)});
  const std::uint64_t sel[] = {1};
  r = *start_resize(one, sel, {-1, -1});
  update_resize(one, r, {-200, 50}, 1, true);  // sx = 2, sy = 0.5 -> 2 (min height 100 anyway)
  EXPECT_EQ(one.find(1)->rect, (Rect{{-200, -100}, {200, 100}}));
  // Bottom edge with Shift: width scales by the same factor around the centre line.
  one = page_of({card(1, Kind::Note, 0, 0, 200, 100)});
  r = *start_resize(one, sel, {0, 1});
  update_resize(one, r, {77, 200}, 1, true);
  EXPECT_EQ(one.find(1)->rect, (Rect{{-100, 0}, {300, 200}}));
  // Nothing of the selection on the page: no gesture.
  const std::uint64_t gone[] = {9};
  EXPECT_FALSE(start_resize(one, gone, {1, 1}));
}

TEST(CanvasSnap, ZeroSizedSelectionKeepsScaleOne) {
  doc::Page page = page_of({card(1, Kind::Note, 0, 0, 0, 0)});
  const std::uint64_t sel[] = {1};
  auto r = *start_resize(page, sel, {1, 1});
  update_resize(page, r, {500, 500}, 1, true);
  EXPECT_EQ(page.find(1)->rect, (Rect{{0, 0}, {0, 0}}));
}

TEST(CanvasSnap, MarqueeScopesToTheZoneUnderTheOrigin) {
  doc::Page page = page_of({card(1, Kind::Zone, 0, 0, 1000, 800), card(2, Kind::Note, 10, 50, 100, 150, 1),
                            card(3, Kind::Note, 200, 50, 300, 150, 1), card(4, Kind::Note, 2000, 0, 2100, 100),
                            card(5, Kind::Zone, 3000, 0, 3100, 100)});
  page.find(3)->locked = true;
  auto m = start_marquee(page, {}, {500, 500});
  EXPECT_EQ(m.scope, 1u);
  EXPECT_EQ(marquee_selection(page, m, {0, 0}), std::vector<std::uint64_t>{2});  // touching counts, locked skipped
  // An empty zone is not a scope.
  m = start_marquee(page, {4}, {3050, 50});
  EXPECT_EQ(m.scope, std::nullopt);
  EXPECT_EQ(marquee_selection(page, m, {-10, -10}), (std::vector<std::uint64_t>{4, 1, 5}));
}

}  // namespace
