// The painting index only narrows the cards a frame looks at: every card the
// painter would draw (or whose zone tab it would draw) is among those it
// finds, for any camera, and it is made only once the page has held still.
#include <gtest/gtest.h>

#include <random>

#include "ui/canvas/cull.hpp"
#include "ui/canvas/geometry.hpp"

namespace ui::canvas {
namespace {

doc::Page scattered(std::mt19937& rng, int count) {
  doc::Page p;
  p.id = 1;
  std::uniform_real_distribution<float> pos(-20000, 20000), size(5, 900);
  for (int i = 0; i < count; ++i) {
    doc::Node n;
    n.id = std::uint64_t(i + 1);
    n.kind = i % 7 == 0 ? doc::Kind::Zone : doc::Kind::Note;
    n.name = std::string(std::size_t(rng() % 40), 'z');
    const float x = pos(rng), y = pos(rng);
    n.rect = {{x, y}, {x + size(rng), y + size(rng)}};
    if (i % 50 == 3) n.rect = {{x, y}, {x - 300, y - 200}};               // corners swapped
    if (i % 97 == 5) n.rect.max.x = std::numeric_limits<float>::quiet_NaN();  // not finite
    if (i % 211 == 7) n.rect = {{-1e6f, -1e6f}, {1e6f, 1e6f}};             // larger than the grid's cells
    p.nodes.push_back(std::move(n));
  }
  return p;
}

TEST(PaintIndex, FindsEveryCardAndTabThePainterWouldDraw) {
  std::mt19937 rng(5);
  doc::Page page = scattered(rng, 3000);
  PaintIndex index;
  const PageKey key = PageKey::of(page, 0);
  index.update(page, key);
  EXPECT_FALSE(index.ready(key));  // not until the page held still for a frame
  index.update(page, key);
  ASSERT_TRUE(index.ready(key));
  EXPECT_EQ(index.rows(), page.tree());

  std::uniform_real_distribution<float> pos(-22000, 22000);
  const float zooms[] = {0.05f, 0.2f, 0.7f, 1, 2.5f, 8};
  int narrowed = 0;
  for (int round = 0; round < 400; ++round) {
    const doc::Camera cam{{pos(rng), pos(rng)}, zooms[round % 6]};
    const Screen view{{256, 44}, {1480, 920}};
    auto near = index.near(cam, view, 40);
    if (!near) continue;  // the whole page is as cheap: nothing to check
    ++narrowed;
    for (std::uint32_t i = 0; i < page.nodes.size(); ++i) {
      const doc::Node& n = page.nodes[i];
      const bool card = on_screen(view, rect_to_screen(cam, view, n.rect));
      const Screen tab = zone_tab(cam, view, n);
      const bool tab_shown = n.kind == doc::Kind::Zone && !(tab.max.x < view.min.x || tab.min.x > view.max.x ||
                                                           tab.max.y < view.min.y || tab.min.y > view.max.y);
      if (card || tab_shown) {
        EXPECT_TRUE(std::binary_search(near->begin(), near->end(), i)) << "card " << i << " round " << round;
      }
    }
    EXPECT_TRUE(std::is_sorted(near->begin(), near->end()));
  }
  EXPECT_GT(narrowed, 100);
}

TEST(PaintIndex, IsMadeAgainOnlyAfterAChangeHeldStill) {
  std::mt19937 rng(6);
  doc::Page page = scattered(rng, 100);
  PaintIndex index;
  index.update(page, PageKey::of(page, 0));
  index.update(page, PageKey::of(page, 0));
  ASSERT_TRUE(index.ready(PageKey::of(page, 0)));
  page.nodes[0].rect.min.x += 10;
  ++page.revision;  // a frame with input
  const PageKey moved = PageKey::of(page, 0);
  EXPECT_FALSE(index.ready(moved));
  index.update(page, moved);
  EXPECT_FALSE(index.ready(moved));  // still moving: this frame looks at every card
  index.update(page, moved);
  EXPECT_TRUE(index.ready(moved));
}

}  // namespace
}  // namespace ui::canvas
