// The card tree: ordering, moving subtrees, and the queries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures.hpp"

namespace doc {
namespace {

using test::at;
using test::card;
using test::ids;
using test::orders;
using test::page_of;
using test::zone;
using Ids = std::vector<std::uint64_t>;

// --- fix_orders ---

TEST(FixOrders, SiblingTable) {
  struct Case {
    std::vector<double> before, after;
    const char* what;
  };
  // Each row is one sibling group. Kept orders stay as they are and the rest are fitted around
  // them: in {1, 5, 2} the 5 becomes the midpoint 1.5, in {5, 1, 2, 3} the 5 becomes 1 - 1 = 0,
  // and in {1, NaN} the NaN becomes 1 + 1 = 2.
  const Case cases[] = {
      {{1, 2, 3}, {1, 2, 3}, "in order: unchanged"},
      {{0, 1, 2}, {0, 1, 2}, "in order from 0"},
      {{0, 1, 2}, {0, 1, 2}, "in order"},
      {{5, 1, 2, 3}, {0, 1, 2, 3}, "first sent to the back"},
      {{3, 3, 3}, {1, 2, 3}, "equal orders"},
      {{1, 5, 2}, {1, 1.5, 2}, "between two kept"},
      {{2, 1}, {0, 1}, "two swapped"},
      {{7}, {7}, "one card"},
      {{3, 2, 1}, {-1, 0, 1}, "reversed: only the last is kept"},
      {{kNaN, 1, 2}, {0, 1, 2}, "NaN is renumbered"},
      {{1, kNaN}, {1, 2}, "trailing NaN"},
      {{kNaN, kNaN}, {1, 2}, "all NaN"},
      {{kInf, 1}, {0, 1}, "infinity is never kept"},
      {{1, kInf, kInf}, {1, 2, 3}, "infinities after a finite"},
      {{-0.0, 0.0}, {-1, 0}, "-0 then +0 are not increasing"},
  };
  for (const auto& c : cases) {
    std::vector<Node> nodes;
    // No card has a parent, so the whole row is one group; ids count from 1 in stack order.
    for (std::size_t i = 0; i < c.before.size(); ++i)
      nodes.push_back(card(i + 1, std::nullopt, c.before[i]));
    Page p = page_of(nodes);
    p.fix_orders();
    // Compared by value, so an expected 0 matches -0.0 as well. No row may expect NaN, which is
    // unequal to itself.
    EXPECT_EQ(orders(p), c.after) << c.what;
  }
}

TEST(FixOrders, NewCardInFrontOfSiblings) {
  // A new card with order 0 inserted in front of siblings 1, 2 (after them).
  Page p = page_of({zone(1, {}, 1), card(2, 1, 1), card(3, 1, 2), card(4, 1, 0)});
  p.fix_orders();
  // The first 1 is the zone's own order and may equal its first child's. Among the children {1, 2,
  // 0} the trailing 0 becomes 2 + 1 = 3.
  EXPECT_EQ(orders(p), (std::vector<double>{1, 1, 2, 3}));
}

TEST(FixOrders, NestedOrdersOnlyCompareWithSiblings) {
  // A child's order smaller than its parent's passes the quick check.
  Page p = page_of({zone(1, {}, 10), card(2, 1, 1), card(3, 1, 2), zone(4, {}, 11),
                    card(5, 4, -5)});
  // Read straight down, the orders 10, 1, 2, 11, -5 are not increasing, yet each sibling group is:
  // {10, 11}, {1, 2} and {-5}.
  Page before = p;
  p.fix_orders();
  EXPECT_EQ(p, before);
}

TEST(FixOrders, GroupsAreFixedApart) {
  // Children of zone 1 are out of order; the top level is not.
  Page p = page_of({zone(1, {}, 1), card(2, 1, 9), card(3, 1, 4), card(4, {}, 2)});
  p.fix_orders();
  // In the group {9, 4} the 4 is kept and the 9 becomes 4 - 1 = 3; the top level's 1 and 2 stay.
  EXPECT_EQ(orders(p), (std::vector<double>{1, 3, 4, 2}));
}

TEST(FixOrders, OrphansFormTheirOwnGroup) {
  Page p = page_of({card(1, {}, 1), card(2, 99, 5), card(3, 99, 5)});
  p.fix_orders();
  // Cards 2 and 3 share the absent parent 99. The first 5 becomes 5 - 1 = 4; grouped with card 1
  // it would have become 3, the midpoint of 1 and 5.
  EXPECT_EQ(orders(p), (std::vector<double>{1, 4, 5}));
}

TEST(FixOrders, HugeNeighboursStayFinite) {
  double big = std::numeric_limits<double>::max();
  // The gap big - (-big) overflows to infinity although the midpoint is 0, so a midpoint computed
  // from the gap would not be finite.
  Page p = page_of({card(1, {}, -big), card(2, {}, kNaN), card(3, {}, big)});
  p.fix_orders();
  EXPECT_TRUE(std::isfinite(p.nodes[1].order));
  EXPECT_EQ(p.nodes[1].order, 0);
}

// --- resort ---

TEST(Resort, DisplayOrderFromOrders) {
  Page p = page_of({card(5, 1, 2), zone(1, {}, 2), card(4, 1, 1), card(2, {}, 1),
                    card(6, 4, 0)});
  p.resort();
  // Each parent is followed at once by its subtree, siblings in ascending order: 2 (order 1), then
  // 1 (order 2) with 4, 4's child 6, and 5.
  EXPECT_EQ(ids(p), (Ids{2, 1, 4, 6, 5}));
}

TEST(Resort, TiesAndSignedZeros) {
  Page p = page_of({card(9, {}, 1), card(3, {}, 1), card(7, {}, 0.0), card(8, {}, -0.0),
                    card(4, {}, kNaN), card(5, {}, -kNaN), card(6, {}, -kInf)});
  p.resort();
  // The sort needs a total order even for NaN: -NaN, -infinity, -0, +0, 1, NaN. Cards 9 and 3 tie
  // at 1, and the lower id goes first although 9 came earlier in the stack.
  EXPECT_EQ(ids(p), (Ids{5, 6, 8, 7, 3, 9, 4}));
}

TEST(Resort, OrphansGoToTheTopLevelAndKeepTheirLink) {
  Page p = page_of({card(1, {}, 2), card(2, 77, 1)});
  p.resort();
  EXPECT_EQ(ids(p), (Ids{2, 1}));
  EXPECT_EQ(p.nodes[0].parent, 77u);
}

TEST(Resort, CyclesComeLastAndTerminate) {
  // Cards 1 and 2 are each other's parent, 3 hangs from that cycle and 5 is its own parent. Only
  // card 4 can be reached from the top level.
  Page p = page_of({card(1, 2, 0), card(2, 1, 0), card(3, 2, 1), card(4, {}, 5),
                    card(5, 5, 0)});
  p.resort();
  ASSERT_EQ(p.nodes.size(), 5u);
  EXPECT_EQ(p.nodes[0].id, 4u);
  // Just the presence of the cyclic cards is checked, not their order among themselves, hence the
  // sort before comparing.
  Ids all = ids(p);
  Ids rest(all.begin() + 1, all.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (Ids{1, 2, 3, 5}));
}

TEST(Resort, DuplicateIdsKeepEveryCard) {
  Page p = page_of({card(1, {}, 1), card(1, {}, 1), card(2, 1, 0)});
  p.resort();
  // The child of the doubled id is listed once, after the first of the two cards, and not again
  // after the second.
  EXPECT_EQ(ids(p), (Ids{1, 2, 1}));
}

TEST(Resort, HundredThousandDeepChain) {
  std::vector<Node> nodes;
  const std::size_t depth = 100000;
  // Built deepest card first, so resort has to reverse the whole list. Each card's parent is the
  // id below it, and the loop ends at 1 before the unsigned counter could wrap.
  for (std::size_t i = depth; i >= 1; --i)
    nodes.push_back(card(i, i > 1 ? std::optional<std::uint64_t>(i - 1) : std::nullopt, 0));
  Page p = page_of(std::move(nodes));
  p.resort();
  for (std::size_t i = 0; i < depth; ++i) ASSERT_EQ(p.nodes[i].id, i + 1);
  p.fix_orders();  // in order: the quick check passes
  EXPECT_EQ(p.nodes.back().order, 0);
  auto rows = p.tree();
  // The real depth is 99999; the reported one stops at 65535, the largest 16-bit value.
  EXPECT_EQ(rows.back().depth, 65535);
  // The 256-ancestor bound: the last card is not under the first.
  Ids first{1};
  // Card 1 itself plus cards 2 to 257, the last of which has exactly 256 ancestors. remove_subtree
  // below stops at the same bound.
  EXPECT_EQ(p.with_descendants(first).size(), 257u);
  auto block = p.remove_subtree(1);
  EXPECT_EQ(block.size(), 257u);
}

TEST(Resort, ThenFixOrdersIsStable) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 30; ++i) {
    // The checks rely on random_page returning cards already in display order with increasing
    // sibling orders: resort must then keep the sequence and fix_orders the whole page.
    Page p = test::random_page(rng, 1, 60);
    Page again = p;
    again.resort();
    EXPECT_EQ(ids(again), ids(p));
    again.fix_orders();
    EXPECT_EQ(again, p);
  }
}

// --- insert_front, remove_subtree, restack, siblings ---

TEST(InsertFront, AfterTheParentsWholeBlock) {
  Page p = page_of({zone(1), zone(2, 1), card(3, 2), card(4, 3), card(5)});
  p.insert_front({card(10, 77), card(11, 10)}, 1);
  // The block of zone 1 reaches down to its great-grandchild 4, so the new cards land between 4
  // and 5.
  EXPECT_EQ(ids(p), (Ids{1, 2, 3, 4, 10, 11, 5}));
  // Only the inserted block's root is relinked, from 77 to the given parent; card 11 keeps its
  // link to 10 inside the block.
  EXPECT_EQ(p.nodes[4].parent, 1u);
  EXPECT_EQ(p.nodes[5].parent, 10u);
}

TEST(InsertFront, TopLevelOrMissingParentAppends) {
  Page p = page_of({zone(1), card(2, 1)});
  p.insert_front({card(3)}, std::nullopt);
  // An absent parent is still recorded in the card, which makes it an orphan at the end of the
  // list.
  p.insert_front({card(4)}, 99);
  p.insert_front({}, 1);
  EXPECT_EQ(ids(p), (Ids{1, 2, 3, 4}));
  EXPECT_EQ(p.nodes[3].parent, 99u);
}

TEST(RemoveSubtree, TakesTheBlock) {
  Page p = page_of({zone(1), card(2, 1), zone(3, 1), card(4, 3), card(5), card(6, 1)});
  auto block = p.remove_subtree(1);
  // The block is the unbroken run 1, 2, 3, 4; card 5 ends it.
  EXPECT_EQ(block.size(), 4u);
  EXPECT_EQ(ids(p), (Ids{5, 6}));  // 6 is under 1 but not in its block
  Page before = p;
  EXPECT_TRUE(p.remove_subtree(42).empty());
  EXPECT_EQ(p, before);
}

TEST(Restack, Moves) {
  // Built anew for each case, so that one move doesn't carry over into the next.
  auto base = [] {
    return page_of({card(1), zone(2), card(3, 2), card(4), card(5)});
  };
  struct Case {
    std::uint64_t id;
    bool forward, to_end;
    Ids after;
  };
  // Forward means towards the end of the list, and a move counts siblings, not rows: card 1 going
  // one step forward passes zone 2 together with its child 3. An unknown id (42) changes nothing.
  const Case cases[] = {
      {1, true, false, {2, 3, 1, 4, 5}},  // one step past a sibling with children
      {1, true, true, {2, 3, 4, 5, 1}},
      {5, true, false, {1, 2, 3, 4, 5}},  // already last
      {5, false, false, {1, 2, 3, 5, 4}},
      {4, false, true, {4, 1, 2, 3, 5}},
      {2, false, false, {2, 3, 1, 4, 5}},  // the block moves
      {1, false, true, {1, 2, 3, 4, 5}},  // already first
      {3, true, true, {1, 2, 3, 4, 5}},   // only child
      {42, true, true, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    Page p = base();
    p.restack(c.id, c.forward, c.to_end);
    EXPECT_EQ(ids(p), c.after) << c.id << " " << c.forward << " " << c.to_end;
  }
}

TEST(Siblings, ByParentValue) {
  Page p = page_of({card(1), zone(2), card(3, 2), card(4, 9), card(5)});
  // Matching is on the stored parent value alone, so orphan 4 is not a top-level sibling here but
  // is found under the absent id 9.
  EXPECT_EQ(p.siblings(std::nullopt), (Ids{1, 2, 5}));
  EXPECT_EQ(p.siblings(2), (Ids{3}));
  EXPECT_EQ(p.siblings(9), (Ids{4}));
}

// --- queries ---

TEST(Tree, Rows) {
  Page p = page_of({zone(1), card(2, 1), card(3, 1), card(4, 9)});
  auto rows = p.tree();
  // Each row reads children, depth, shown. Card 4 names an absent parent and so counts as top
  // level, which also keeps it shown when zone 1 is hidden below.
  EXPECT_EQ(rows, (std::vector<TreeInfo>{{2, 0, true}, {0, 1, true}, {0, 1, true}, {0, 0, true}}));
  p.nodes[0].visible = false;
  rows = p.tree();
  EXPECT_FALSE(rows[0].shown || rows[1].shown || rows[2].shown);
  EXPECT_TRUE(rows[3].shown);
}

TEST(Tree, ParentOffTheChainIsDepthZero) {
  Page p = page_of({zone(1), zone(2), card(3, 1)});
  auto rows = p.tree();
  // Card 3 names zone 1, but zone 2 at the top level has already ended that zone's block. The
  // result depends on display order: the card gets depth 0 and zone 1 counts no child.
  EXPECT_EQ(rows[2].depth, 0);
  EXPECT_EQ(rows[0].children, 0u);
}

TEST(Tree, DepthSaturates) {
  std::vector<Node> nodes;
  for (std::uint64_t i = 1; i <= 70000; ++i)
    nodes.push_back(card(i, i > 1 ? std::optional<std::uint64_t>(i - 1) : std::nullopt));
  Page p = page_of(std::move(nodes));
  EXPECT_EQ(p.tree().back().depth, 65535);
}

TEST(Roots, DropCardsUnderOtherGivenCards) {
  Page p = page_of({zone(1), zone(2, 1), card(3, 2), card(4)});
  // Card 3 is dropped because of its grandparent; the parent 2 in between need not be given.
  EXPECT_EQ(p.roots(Ids{3, 1}), (Ids{1}));
  // The result follows the order of the given ids, not that of the page. Unknown ids stay in it
  // too, as 99 does below.
  EXPECT_EQ(p.roots(Ids{4, 3}), (Ids{4, 3}));
  EXPECT_EQ(p.roots(Ids{99, 3, 2}), (Ids{99, 2}));
}

TEST(Roots, CycleDoesNotDropACardForItself) {
  Page p = page_of({card(1, 2), card(2, 1)});
  // The walk up from 1 leads through 2 back to 1, which must not count as another given card. With
  // both given, each lies under the other and both go.
  EXPECT_EQ(p.roots(Ids{1}), (Ids{1}));
  EXPECT_EQ(p.roots(Ids{1, 2}), (Ids{}));
}

TEST(WithDescendants, Nested) {
  Page p = page_of({zone(1), zone(2, 1), card(3, 2), card(4), card(5, 4)});
  EXPECT_EQ(p.with_descendants(Ids{1, 99}), (IdSet{1, 2, 3}));
  EXPECT_EQ(p.with_descendants(Ids{}), IdSet{});
}

TEST(WithDescendants, AgreesWithTheAncestorWalk) {
  // Random pages with duplicate ids, orphans, cycles and long chains.
  std::mt19937_64 rng(17);
  for (int round = 0; round < 200; ++round) {
    std::vector<Node> nodes;
    const std::size_t n = 1 + rng() % 400;
    for (std::size_t i = 0; i < n; ++i) {
      std::optional<std::uint64_t> parent;
      // One card in eight gets no parent. Ids run from 1 to n + 2, so a drawn parent of 0, n + 3
      // or n + 4 belongs to no card and makes an orphan.
      if (rng() % 8) parent = rng() % 4 ? i : rng() % (n + 5);  // mostly chains
      nodes.push_back(card(1 + rng() % (n + 2), parent));
    }
    Page p = page_of(std::move(nodes));
    Ids given;
    for (int k = 0, m = 1 + static_cast<int>(rng() % 4); k < m; ++k) given.push_back(rng() % (n + 3));
    IdSet expected;
    for (const Node& node : p.nodes) {
      bool in = std::find(given.begin(), given.end(), node.id) != given.end();
      const Node* cur = &node;
      // A card counts as its own descendant, so the walk starts from the card itself; the step
      // bound is what ends it in a cycle.
      for (int step = 0; step < kMaxAncestors && !in && cur->parent; ++step) {
        // With duplicate ids, find decides which card is the parent, and with_descendants has to
        // agree with that choice.
        cur = p.find(*cur->parent);
        if (!cur) break;
        in = std::find(given.begin(), given.end(), cur->id) != given.end();
      }
      if (in) expected.insert(node.id);
    }
    ASSERT_EQ(p.with_descendants(given), expected) << "round " << round;
  }
}

TEST(Hit, Rules) {
  Page p = page_of({
      at(zone(1), 0, 0, 100, 100),        // holds card 2: never hit here
      at(card(2, 1), 10, 10, 20, 20),
      at(zone(3), 200, 0, 300, 100),      // empty zone
      at(card(4), 200, 0, 250, 50),       // locked, in front of zone 3
  });
  p.nodes[3].locked = true;
  // Only zone 1 contains this point, and a zone with children is passed over.
  EXPECT_EQ(p.hit({50, 50}, 0), std::nullopt);
  EXPECT_EQ(p.hit({15, 15}, 0), 2u);
  // Locked card 4 lies in front here but is skipped, so the zone behind it is hit.
  EXPECT_EQ(p.hit({210, 10}, 0), 3u);
  EXPECT_EQ(p.hit({303, 50}, 3), 3u);                      // exactly tolerance outside
  // The next float above 303 already misses, which pins the tolerance as inclusive to the last
  // bit.
  EXPECT_EQ(p.hit({std::nextafter(303.0f, 400.0f), 50}, 3), std::nullopt);
  EXPECT_EQ(p.hit({NAN, 50}, 3), std::nullopt);
  p.nodes[0].visible = false;
  EXPECT_EQ(p.hit({15, 15}, 0), std::nullopt);  // hidden ancestor
}

TEST(Hit, BeyondTheAncestorBoundCountsAsVisible) {
  std::vector<Node> nodes{zone(1)};
  nodes[0].visible = false;
  for (std::uint64_t i = 2; i <= 300; ++i) nodes.push_back(card(i, i - 1));
  // All cards share one rectangle, so stacking and visibility alone decide the hit.
  for (auto& n : nodes) n.rect = Rect{{0, 0}, {10, 10}};
  Page p = page_of(std::move(nodes));
  EXPECT_EQ(p.hit({5, 5}, 0), 300u);  // 299 ancestors: the hidden zone is not reached
  // Card 200, now the front one, has 199 ancestors. That is within the bound, so the walk reaches
  // the hidden zone from every remaining card.
  p.nodes.resize(200);
  EXPECT_EQ(p.hit({5, 5}, 0), std::nullopt);
}

TEST(Hit, AgreesWithTheAncestorWalk) {
  // Random stacks of overlapping cards with hidden ones, duplicate ids,
  // cycles and long chains; the walk of every candidate is the reference.
  std::mt19937_64 rng(23);
  for (int round = 0; round < 200; ++round) {
    std::vector<Node> nodes;
    const std::size_t n = 1 + rng() % 600;
    for (std::size_t i = 0; i < n; ++i) {
      std::optional<std::uint64_t> parent;
      if (rng() % 8) parent = rng() % 4 ? i : rng() % (n + 5);
      Node c = at(card(1 + rng() % (n + 2), parent, 0, rng() % 4 ? Kind::Note : Kind::Zone),
                  0, 0, 10, 10);
      c.visible = rng() % 16 != 0;
      nodes.push_back(c);
    }
    Page p = page_of(std::move(nodes));
    // Checks the ancestors only, not the card itself. A missing parent or an exhausted step bound
    // counts as visible.
    auto visible_up = [&](const Node& node) {
      const Node* cur = &node;
      for (int step = 0; step < kMaxAncestors && cur->parent; ++step) {
        cur = p.find(*cur->parent);
        if (!cur) break;
        if (!cur->visible) return false;
      }
      return true;
    };
    std::optional<std::uint64_t> expected;
    // Later nodes lie in front, so the search runs from the back of the list and the first match
    // wins.
    for (auto it = p.nodes.rbegin(); it != p.nodes.rend() && !expected; ++it) {
      // Hidden children count as well, and a zone naming itself as parent holds itself.
      bool holds = std::any_of(p.nodes.begin(), p.nodes.end(),
                               [&](const Node& c) { return c.parent == it->id; });
      if (it->visible && visible_up(*it) && !(it->kind == Kind::Zone && holds)) expected = it->id;
    }
    ASSERT_EQ(p.hit({5, 5}, 0), expected) << "round " << round;
  }
}

TEST(ZoneAt, InnermostVisible) {
  Page p = page_of({at(zone(1), 0, 0, 100, 100), at(zone(2, 1), 10, 10, 50, 50),
                    at(card(3, 2), 10, 10, 50, 50)});
  // Card 3 covers the same area in front but is no zone. Zone 2 wins over its parent 1 until the
  // set passed in excludes it.
  EXPECT_EQ(p.zone_at({20, 20}, {}), 2u);
  EXPECT_EQ(p.zone_at({20, 20}, IdSet{2}), 1u);
  EXPECT_EQ(p.zone_at({100, 100}, {}), 1u);  // bounds included
  EXPECT_EQ(p.zone_at({101, 100}, {}), std::nullopt);
  // Hiding the outer zone rules out zone 2 inside it too.
  p.nodes[0].visible = false;
  EXPECT_EQ(p.zone_at({20, 20}, {}), std::nullopt);
}

}  // namespace
}  // namespace doc
