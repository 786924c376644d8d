// Change records: diff, apply, owner rules, and their binary form.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/hex.hpp"
#include "doc/records.hpp"
#include "doc/sync.hpp"
#include "fixtures.hpp"

namespace doc {
namespace {

using test::card;
using test::ids;
using test::page_of;
using test::zone;
using Ids = std::vector<std::uint64_t>;
using Changes = std::vector<Change>;

// The old page comes first and the new one second. Applying the result to the old page is meant to
// give the new one.
Changes diff(const Page& a, const Page& b) {
  Changes out;
  diff_page(a, b, out);
  return out;
}

// --- diff ---

TEST(Diff, EqualPagesGiveNothing) {
  std::mt19937_64 rng(1);
  Page p = test::random_page(rng, 1, 50);
  EXPECT_TRUE(diff(p, p).empty());
  // A rename is one record with the page's id and new name, and no card is sent along.
  Page renamed = p;
  renamed.name = "Other";
  EXPECT_EQ(diff(p, renamed), (Changes{Change::Page{1, "Other"}}));
}

// Parent and order travel together in one Place record, so a receiver never holds the card under
// its new parent with the order it had under the old one.
TEST(Diff, MovingIntoAZoneIsOnePlace) {
  Page a = page_of({zone(1, {}, 1), card(2, {}, 2)});
  Page b = a;
  b.nodes[1].parent = 1;
  b.nodes[1].order = 1;
  EXPECT_EQ(diff(a, b), (Changes{Change::Prop{1, 2, Prop::Place{1, 1.0}}}));
}

// Records do not come out in the order of their index. Size has index 8 in the binary form, yet it
// follows directly after Place. Cols and rows form a single record, so the unchanged rows value 0
// is sent with the new cols.
TEST(Diff, PropertyOrderPutsSizeSecond) {
  Node a = card(1), b = card(1);
  b.name = "renamed";
  b.cols = 100;
  b.order = 3;
  b.locked = true;
  b.status = Status::exited(2);
  b.kind = Kind::Agent;  // never compared
  std::vector<Prop> out;
  prop_diff(a, b, out);
  EXPECT_EQ(out, (std::vector<Prop>{Prop::Place{std::nullopt, 3}, Prop::Size{100, 0},
                                    Prop::Name{"renamed"}, Prop::Status{Status::exited(2)},
                                    Prop::Locked{true}}));
}

// NaN is unequal to itself, so even a card compared with itself yields a record, and it is Place,
// index 0. Such a card would be sent again with every diff.
TEST(Diff, NaNOrderAlwaysDiffers) {
  Node a = card(1);
  a.order = std::nan("");
  std::vector<Prop> out;
  prop_diff(a, a, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].index(), 0u);
}

// Records follow the order of the new list, and removals come after them all. Card 1 gives Text,
// card 2 is unknown to the old page and gives an Upsert, card 3 gives Color, and card 4, missing
// from the new list, gives the closing Remove.
TEST(Diff, InsertionsAndRemovals) {
  // New [A changed, B new, C changed] against old [A, C, D].
  Page old_page = page_of({card(1), card(3), card(4)});
  Page new_page = page_of({card(1), card(2), card(3)});
  new_page.nodes[0].text = "a";
  new_page.nodes[2].color = 4;
  EXPECT_EQ(diff(old_page, new_page),
            (Changes{Change::Prop{1, 1, Prop::Text{"a"}}, Change::Upsert{1, new_page.nodes[1]},
                     Change::Prop{1, 3, Prop::Color{4}}, Change::Remove{1, 4}}));
}

TEST(Diff, ShortcutMatchesTheGeneralPath) {
  // Same ids in the same order: the shortcut's result equals what the
  // general path gives for a reordered copy of nothing.
  std::mt19937_64 rng(9);
  Page a = test::random_page(rng, 1, 30);
  Page b = a;
  // About one card in three gets new contents but keeps its id and its place, so both lists still
  // pair up by position.
  for (auto& n : b.nodes)
    if (rng() % 3 == 0) n = test::random_card(rng, n.id);
  Changes shortcut = diff(a, b);
  // Append a throw-away card to force the general path on both sides.
  Page a2 = a, b2 = b;
  b2.nodes.push_back(card(999));
  Changes general = diff(a2, b2);
  ASSERT_FALSE(general.empty());
  // Card 999 stands last in the new list and nothing was removed, so its Upsert is the final
  // record. Without it, both ways must have produced the same list.
  general.pop_back();
  EXPECT_EQ(shortcut, general);
}

// The diff as its rule states it, card by card through a map of the old
// cards by id (of two with one id, the later wins).
Changes diff_by_rule(const Page& a, const Page& b) {
  Changes out;
  // The rename goes in front of the card records, and diff_page has to keep to the same position.
  if (a.name != b.name) out.push_back(Change::Page{b.id, b.name});
  std::map<std::uint64_t, const Node*> old_by_id;
  for (const Node& n : a.nodes) old_by_id[n.id] = &n;
  std::set<std::uint64_t> new_ids;
  for (const Node& n : b.nodes) {
    new_ids.insert(n.id);
    auto it = old_by_id.find(n.id);
    if (it == old_by_id.end()) {
      out.push_back(Change::Upsert{b.id, n});
    } else if (!(*it->second == n)) {
      // prop_diff leaves the kind out, so a card whose kind alone changed reaches this point and
      // adds no record.
      std::vector<Prop> props;
      prop_diff(*it->second, n, props);
      for (Prop& p : props) out.push_back(Change::Prop{b.id, n.id, std::move(p)});
    }
  }
  // Removals follow the order of the old list. An id that occurs twice there and not at all in the
  // new list gives two Remove records.
  for (const Node& n : a.nodes)
    if (!new_ids.contains(n.id)) out.push_back(Change::Remove{b.id, n.id});
  return out;
}

TEST(Diff, EditsInOneStretchMatchTheRule) {
  // Insertions, removals and moves in one part of a large page (paired by
  // position around that part), with changed cards around it, the same with
  // a repeated id, and a change too wide for the pairing, which must all
  // still follow the rule exactly.
  std::mt19937_64 rng(21);
  // Taking the round modulo 8 gives each kind of edit 50 of the 400 rounds, each on another random
  // page and at another position.
  for (int round = 0; round < 400; ++round) {
    Page a = test::random_page(rng, 1, 80);
    Page b = a;
    const std::size_t at = rng() % b.nodes.size();
    switch (round % 8) {
      case 0: b.nodes.insert(b.nodes.begin() + std::ptrdiff_t(at), test::random_card(rng, 1000 + round)); break;
      case 1: b.nodes.erase(b.nodes.begin() + std::ptrdiff_t(at)); break;
      case 2: {  // a card moved a few places
        Node n = b.nodes[at];
        b.nodes.erase(b.nodes.begin() + std::ptrdiff_t(at));
        // The card lands up to four places further on, limited to the end of the list. A distance
        // of 0 puts it back where it was, and the diff must then be empty.
        b.nodes.insert(b.nodes.begin() + std::ptrdiff_t(std::min(b.nodes.size(), at + rng() % 5)), n);
        break;
      }
      case 3: {  // three added, two removed, one changed
        for (int k = 0; k < 3; ++k)
          b.nodes.insert(b.nodes.begin() + std::ptrdiff_t(at), test::random_card(rng, 2000 + 3 * round + k));
        // The three new cards occupy at to at + 2, so at + 3 is the first card that was there
        // before. The upper end is clamped: with 80 cards and at = 79, the list has grown to 83,
        // and only the card at 82 is erased.
        b.nodes.erase(b.nodes.begin() + std::ptrdiff_t(at + 3), b.nodes.begin() + std::ptrdiff_t(std::min(b.nodes.size(), at + 5)));
        b.nodes[rng() % b.nodes.size()].text = "edited";
        break;
      }
      case 4: {  // a repeated id in the new list
        // The twin is a copy, not a reference, because the insert may move the list's storage.
        // Both cards with this id are compared with the same old card, so the renamed one yields a
        // Name record wherever it stands.
        Node twin = b.nodes[rng() % b.nodes.size()];
        twin.name = "twin";
        b.nodes.insert(b.nodes.begin() + std::ptrdiff_t(at), twin);
        break;
      }
      // Both lists grow by one card, so their lengths still match while their ids do not. Which of
      // the two old twins counts depends on where it was inserted, since the later one wins.
      case 5: {  // a repeated id in the old list, one card added
        Node twin = a.nodes[rng() % a.nodes.size()];
        twin.text = "older twin";
        a.nodes.insert(a.nodes.begin() + std::ptrdiff_t(at), twin);
        b.nodes.insert(b.nodes.begin() + std::ptrdiff_t(at), test::random_card(rng, 3000 + round));
        break;
      }
      case 6: {  // cards changed before and after a removal, the first and last among them
        b.nodes.erase(b.nodes.begin() + std::ptrdiff_t(at));
        // The two random picks may hit the same card or one of the ends. The name then grows more
        // than once, which does no harm, as only the final text is compared.
        for (std::size_t k : {std::size_t(0), b.nodes.size() - 1, rng() % b.nodes.size(), rng() % b.nodes.size()})
          b.nodes[k].name += " edited";
        break;
      }
      case 7: {  // changes at both ends and cards added far apart: too wide a stretch
        b.nodes.front().text = "edited";
        b.nodes.back().rect.max.x += 1;
        // Inserting one place in from each end leaves the two edited cards as the first and the
        // last, and makes the stretch between the insertions span nearly the whole list.
        b.nodes.insert(b.nodes.begin() + 1, test::random_card(rng, 4000 + 2 * round));
        b.nodes.insert(b.nodes.end() - 1, test::random_card(rng, 4001 + 2 * round));
        break;
      }
    }
    ASSERT_EQ(diff(a, b), diff_by_rule(a, b)) << "round " << round;
  }
}

// --- apply ---

TEST(Apply, PageChangesCreateAndRename) {
  std::vector<Page> pages;
  // The result of apply is the id of a page whose cards now need a resort. It is nullopt when the
  // change cannot upset their order and also when nothing was applied.
  EXPECT_EQ(sync::apply(pages, Change::Page{7, "Seven"}), std::nullopt);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].cam, Camera{});
  EXPECT_TRUE(pages[0].nodes.empty());
  sync::apply(pages, Change::Page{7, "Renamed"});
  EXPECT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].name, "Renamed");
}

// A known id is replaced at its old index and a new id is added at the end. Apply does not sort:
// card 1 stays first although it now has card 2 as its parent, and the returned page id tells the
// caller to resort later.
TEST(Apply, UpsertReplacesWholeCard) {
  std::vector<Page> pages{page_of({card(1, {}, 1), card(2, {}, 2)})};
  Node replacement = card(1, 2, 5, Kind::File);
  replacement.text = "new";
  EXPECT_EQ(sync::apply(pages, Change::Upsert{1, replacement}), 1u);
  EXPECT_EQ(pages[0].nodes[0], replacement);
  EXPECT_EQ(sync::apply(pages, Change::Upsert{1, card(3)}), 1u);
  EXPECT_EQ(ids(pages[0]), (Ids{1, 2, 3}));
  // An Upsert does not create its page, so a card for the absent page 9 is dropped.
  EXPECT_EQ(sync::apply(pages, Change::Upsert{9, card(3)}), std::nullopt);
}

TEST(Apply, PropAndRemove) {
  std::vector<Page> pages{page_of({zone(1, {}, 1), card(2, 1, 1), card(3, {}, 2)})};
  // A property for a card that does not exist is ignored without an error, and so is one for an
  // absent page further down.
  EXPECT_EQ(sync::apply(pages, Change::Prop{1, 42, Prop::Name{"x"}}), std::nullopt);
  EXPECT_EQ(sync::apply(pages, Change::Prop{1, 3, Prop::Name{"x"}}), std::nullopt);
  EXPECT_EQ(pages[0].nodes[2].name, "x");
  EXPECT_EQ(sync::apply(pages, Change::Prop{1, 3, Prop::Place{1, 0}}), 1u);
  EXPECT_EQ(sync::apply(pages, Change::Prop{2, 3, Prop::Place{1, 0}}), std::nullopt);
  // Removing the zone takes only the zone. Cards 2 and 3 stay in the list and still name it as
  // their parent.
  EXPECT_EQ(sync::apply(pages, Change::Remove{1, 1}), std::nullopt);
  EXPECT_EQ(ids(pages[0]), (Ids{2, 3}));
  // A parent that is not on the page counts as none, so both cards are sorted at the top level:
  // card 3 with order 0 comes before card 2 with order 1.
  pages[0].resort();  // the zone's children are now top-level cards
  EXPECT_EQ(ids(pages[0]), (Ids{3, 2}));
}

TEST(Apply, EveryPropertyWritesItsField) {
  Node n = card(1);
  const std::vector<Prop> props = {
      Prop::Place{5, 2.5},      Prop::Name{"name"},      Prop::Rect{Rect{{1, 2}, {3, 4}}},
      Prop::Text{"text"},       Prop::Path{"/p"},        Prop::Command{"cmd"},
      Prop::Owner{3},           Prop::SharedInput{true}, Prop::Size{120, 40},
      Prop::Status{Status::Running}, Prop::Color{4},     Prop::Visible{false},
      Prop::Locked{true}};
  // One property of each of the 13 kinds is applied to the same card. Comparing whole nodes
  // afterwards also catches a property that writes a field other than its own.
  for (const Prop& p : props) p.apply(n);
  Node expected = card(1, 5, 2.5);
  expected.name = "name";
  expected.rect = Rect{{1, 2}, {3, 4}};
  expected.text = "text";
  expected.path = "/p";
  expected.command = "cmd";
  expected.owner = 3;
  expected.shared_input = true;
  expected.cols = 120;
  expected.rows = 40;
  expected.status = Status::Running;
  expected.color = 4;
  expected.visible = false;
  expected.locked = true;
  EXPECT_EQ(n, expected);
}

// In a batch, the last word on a card counts. A removal waits until the end, and a later Upsert of
// the same id cancels it.
TEST(ApplyAll, RemovalsTakeEffectAtTheEnd) {
  auto pages = [] { return std::vector<Page>{page_of({card(1, {}, 1), card(2, {}, 2)})}; };
  {
    auto p = pages();
    // Had the removal been carried out at once, card 2 would have been added anew. Either way it
    // has order 0 now and sorts before card 1, which has order 1.
    apply_all(p, {Change::Remove{1, 2}, Change::Upsert{1, card(2, {}, 0)}});
    EXPECT_EQ(ids(p[0]), (Ids{2, 1}));  // kept, and resorted
  }
  {
    auto p = pages();
    // In the opposite order, nothing follows the removal to cancel it, so the freshly written card
    // goes.
    apply_all(p, {Change::Upsert{1, card(2, {}, 0)}, Change::Remove{1, 2}});
    EXPECT_EQ(ids(p[0]), (Ids{1}));
  }
  {
    auto p = pages();
    p[0].nodes.push_back(card(3, {}, 3));
    // Taking cards out must not suppress the resort that the Place record asks for: card 3 gets
    // order 0 and moves ahead of card 1.
    apply_all(p, {Change::Remove{1, 2}, Change::Prop{1, 3, Prop::Place{std::nullopt, 0}}});
    EXPECT_EQ(ids(p[0]), (Ids{3, 1}));  // still resorted
  }
}

// Changes are taken in sequence and are not tried again. The first Upsert comes before page 7
// exists and is lost, while the second one, after the Page record, is kept. The Prop for page 8
// neither fails nor creates a page.
TEST(ApplyAll, PagesMustExistFirst) {
  std::vector<Page> pages;
  apply_all(pages, {Change::Upsert{7, card(1)}, Change::Page{7, "P"}, Change::Upsert{7, card(2)},
                    Change::Prop{7, 2, Prop::Name{"b"}}, Change::Prop{8, 2, Prop::Name{"c"}}});
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(ids(pages[0]), (Ids{2}));
  EXPECT_EQ(pages[0].nodes[0].name, "b");
  EXPECT_EQ(pages[0].cam, Camera{});
}

TEST(ApplyAll, MatchesApplyOneByOne) {
  std::mt19937_64 rng(21);
  for (int round = 0; round < 40; ++round) {
    std::vector<Page> start{test::random_page(rng, 1, 20), test::random_page(rng, 2, 5, 100)};
    Changes batch;
    for (int i = 0; i < 30; ++i) {
      // Page numbers run from 1 to 3 but only pages 1 and 2 exist, so part of the batch must be
      // ignored in the same way by both paths.
      std::uint64_t page = 1 + rng() % 3;
      std::uint64_t id = 1 + rng() % 25;
      switch (rng() % 4) {
        case 0: batch.push_back(Change::Upsert{page, test::random_card(rng, id)}); break;
        case 1: batch.push_back(Change::Prop{page, id, Prop::Text{"t"}}); break;
        // The parent is any number from 1 to 25, so it may be missing or be the card itself, and
        // the equal orders of 0.5 produce ties. Both paths must settle all of this alike.
        case 2: batch.push_back(Change::Prop{page, id, Prop::Place{1 + rng() % 25, 0.5}}); break;
        default: break;  // removals differ by design (they wait for the batch end)
      }
    }
    std::vector<Page> one = start, all = start;
    std::vector<std::uint64_t> touched;
    // The reference path applies the changes singly, notes which pages ask for a resort and sorts
    // each of them once at the end. Sorting between changes could settle ties differently.
    for (const Change& c : batch)
      if (auto p = sync::apply(one, c)) touched.push_back(*p);
    for (auto& p : one)
      if (std::find(touched.begin(), touched.end(), p.id) != touched.end()) p.resort();
    apply_all(all, batch);
    EXPECT_EQ(all, one);
  }
}

// A page's own record must precede its cards, as apply_all drops cards for a page it does not
// know. Page 2 has no cards and survives through its Page record alone. Cameras are not part of
// the records, so equality holds only because both sides have the default one.
TEST(Snapshot, RebuildsThePages) {
  Page p1 = page_of({card(1), card(2, 1)}, 1);
  Page p2 = page_of({}, 2);
  std::vector<Page> pages{p1, p2};
  Changes snap = snapshot(pages);
  EXPECT_EQ(snap, (Changes{Change::Page{1, p1.name}, Change::Upsert{1, p1.nodes[0]},
                           Change::Upsert{1, p1.nodes[1]}, Change::Page{2, p2.name}}));
  std::vector<Page> rebuilt;
  apply_all(rebuilt, snap);
  EXPECT_EQ(rebuilt, pages);
}

// --- owner rules ---

TEST(OwnerRules, OwnerOnlyCarriesTheCurrentValue) {
  // Given the current card and a proposed property, owner_only returns nullopt if the property is
  // not reserved for the owner. Otherwise it returns the same property with the card's current
  // value, so a proposed Running is answered with exited(3).
  Node n = card(1);
  n.path = "/x";
  n.command = "make";
  n.owner = 2;
  n.shared_input = true;
  n.cols = 80;
  n.rows = 24;
  n.status = Status::exited(3);
  EXPECT_EQ(owner_only(n, Prop::Name{"y"}), std::nullopt);
  EXPECT_EQ(owner_only(n, Prop::Place{1, 1}), std::nullopt);
  EXPECT_EQ(owner_only(n, Prop::Locked{true}), std::nullopt);
  EXPECT_EQ(owner_only(n, Prop::Status{Status::Running}), Prop(Prop::Status{Status::exited(3)}));
  EXPECT_EQ(owner_only(n, Prop::Path{"/etc"}), Prop(Prop::Path{"/x"}));
  EXPECT_EQ(owner_only(n, Prop::Command{""}), Prop(Prop::Command{"make"}));
  EXPECT_EQ(owner_only(n, Prop::Owner{9}), Prop(Prop::Owner{2}));
  EXPECT_EQ(owner_only(n, Prop::SharedInput{false}), Prop(Prop::SharedInput{true}));
  EXPECT_EQ(owner_only(n, Prop::Size{1, 1}), Prop(Prop::Size{80, 24}));
  // The reserved properties form one unbroken range of indices, from Path at 4 to Status at 9. A
  // property inserted before or within it would shift this range and also the indices used in the
  // binary form.
  for (std::size_t i = 0; i < Prop::kCount; ++i) {
    bool owner = i >= Prop::kFirstOwnerOnly && i <= Prop::kLastOwnerOnly;
    EXPECT_EQ(owner, i >= 4 && i <= 9);
  }

  std::mt19937_64 rng(4);
  Node incoming = test::random_card(rng, 1);
  Node expected = incoming;
  // For a whole card the rule works field by field: the reserved fields are taken from n and all
  // others stay as they came in.
  keep_owner_only(incoming, n);
  expected.path = n.path, expected.command = n.command, expected.owner = n.owner;
  expected.shared_input = n.shared_input, expected.cols = n.cols, expected.rows = n.rows;
  expected.status = n.status;
  EXPECT_EQ(incoming, expected);
}

// --- records ---

std::string hex_of(const Changes& changes) {
  std::vector<std::uint8_t> buf;
  wire::Writer w(buf);
  write_changes(w, changes);
  return base::to_hex(std::span(buf));
}

// A typing error in the hex text makes value() throw, so it cannot be mistaken for a decoding
// error that a case expects.
wire::Decoded<Changes> decode(std::string_view hex) {
  auto bytes = base::from_hex(hex).value();
  wire::Reader r(bytes);
  return read_changes(r);
}

// These bytes fix the binary form, so a failure here means that older data and other peers would
// be read differently. A list starts with its count. Each change then has its variant index, the
// page id and its fields: 03 01 02 0b 00 is a Prop for page 1, card 2, property 11, Visible, with
// the value false.
TEST(Records, ByteVectors) {
  struct Case {
    Changes changes;
    const char* hex;
  };
  Node n = card(1, 3, 1.0, Kind::Terminal);
  n.name = "A";
  n.rect = Rect{{1, 2}, {3, 4}};
  // 300 needs two varint bytes. The low seven bits, 0x2c, come first with the continuation bit
  // set, which gives ac, and the remaining 2 follows as 02.
  n.owner = 300;
  n.cols = 80;
  n.rows = 24;
  // Exit codes are signed and zigzag-coded, so small negative numbers stay short: -1 is written as
  // 01 and 1 as 02.
  n.status = Status::exited(-1);
  // The colour is a plain byte, not a varint, so 255 takes the single byte ff and not ff 01.
  n.color = 255;
  n.locked = true;
  const Case cases[] = {
      {{}, "00"},
      {{Change::Remove{1, 300}}, "01" "0201ac02"},
      {{Change::Page{5, "A"}}, "01" "00050141"},
      {{Change::Prop{1, 2, Prop::Visible{false}}}, "01" "0301020b00"},
      {{Change::Prop{1, 2, Prop::Place{3, 1.0}}}, "01" "030102000103000000000000f03f"},
      {{Change::Prop{1, 2, Prop::Place{std::nullopt, 1.0}}}, "01" "0301020000000000000000f03f"},
      {{Change::Prop{1, 2, Prop::Status{Status::exited(-1)}}}, "01" "0301020902" "01"},
      {{Change::Prop{1, 2, Prop::Status{Status::exited(1)}}}, "01" "0301020902" "02"},
      {{Change::Prop{1, 2, Prop::Status{Status::Modified}}}, "01" "030102" "0904"},
      {{Change::Prop{1, 2, Prop::Size{300, 1}}}, "01" "030102" "08ac0201"},
      {{Change::Prop{1, 2, Prop::Rect{Rect{{1, 0}, {0, 0}}}}},
       "01" "030102" "02" "0000803f" "00000000" "00000000" "00000000"},
      {{Change::Upsert{9, n}},
       "01" "0109"
       "01" "0103" "000000000000f03f" "0141" "02"
       "0000803f" "00000040" "00004040" "00008040"
       "00" "00" "00" "ac02" "00" "50" "18" "0201" "ff" "01" "01"},
  };
  // Each row is checked in both directions, since a writer and a reader with the same mistake
  // would still agree with each other.
  for (const auto& c : cases) {
    EXPECT_EQ(hex_of(c.changes), c.hex);
    auto back = decode(c.hex);
    ASSERT_TRUE(back) << c.hex;
    EXPECT_EQ(*back, c.changes) << c.hex;
  }
}

TEST(Records, MalformedInputFails) {
  struct Case {
    const char* hex;
    wire::DecodeError error;
    const char* what;
  };
  using E = wire::DecodeError;
  // A valid card record of page 9, to be broken below (see ByteVectors).
  const std::string upsert =
      "0109" "01" "0103" "000000000000f03f" "0141" "02" "0000803f" "00000040" "00004040"
      "00008040" "00" "00" "00" "ac02" "00" "50" "18" "0201" "ff";
  // The valid card stops just before its visible flag, so the 02 added here is read as that flag.
  const std::string visible_2 = "01" + upsert + "0201";
  const std::string parent_2 = "01" "0109" "01" "02";
  const std::string kind_5 = "01" "0109" "01" "00" "000000000000f03f" "0141" "05";
  // The varint rows sit at the edge of their type. A third byte of a u16 may add only bits 14 and
  // 15, so 04 is too large, and the fifth byte of a u32 has room for four bits, so 10 is too
  // large. The absurd count is a valid u64, 2^64 - 1, and must fail for want of bytes without
  // being used as a size to allocate.
  const Case cases[] = {
      {"", E::EndOfData, "empty payload"},
      {"01", E::EndOfData, "count with no change"},
      {"05" "0201ac02", E::EndOfData, "count beyond the bytes"},
      {"ffffffffffffffffff01", E::EndOfData, "absurd count"},
      {"01" "04" "0000", E::UnknownVariant, "change index 4"},
      {"01" "03010 20d00", E::UnknownVariant, "prop index 13"},
      {"01" "0301020f", E::UnknownVariant, "prop index 15"},
      {"01" "0301020902", E::EndOfData, "Exited without code"},
      {"01" "0301020905", E::UnknownVariant, "status index 5"},
      {"01" "0301020b02", E::BadBool, "Visible 2"},
      {"01" "0301020002", E::BadOptionTag, "Place option tag 2"},
      {"01" "00050241", E::EndOfData, "name cut short"},
      {"01" "000501ff", E::BadUtf8, "name not UTF-8"},
      {"01" "0301020880808004", E::BadVarint, "cols u16 with 4 bytes"},
      {"01" "03010208808004", E::BadVarint, "cols u16 third byte 4"},
      {"01" "030102068080808010", E::BadVarint, "owner u32 fifth byte 0x10"},
      {"01" "02" "80808080808080808080" "01", E::BadVarint, "page u64 of 11 bytes"},
      {visible_2.c_str(), E::BadBool, "card visible 2"},
      {parent_2.c_str(), E::BadOptionTag, "card parent tag 2"},
      {kind_5.c_str(), E::UnknownVariant, "card kind 5"},
  };
  for (const auto& c : cases) {
    std::string hex;
    // The spaces only group the digits for the reader of the table and are dropped before
    // decoding.
    for (const char* p = c.hex; *p; ++p)
      if (*p != ' ') hex += *p;
    auto got = decode(hex);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), c.error) << c.what;
  }
}

// read_changes stops after the number of changes it was told and leaves the rest alone. A caller
// that wants the payload to end there has to check the reader itself, as the last test in this
// file does with at_end().
TEST(Records, ColourTakesAnyByteAndExtraBytesAreLeft) {
  Changes changes{Change::Prop{1, 2, Prop::Color{200}}};
  std::vector<std::uint8_t> buf;
  wire::Writer w(buf);
  write_changes(w, changes);
  buf.push_back(0xee);
  wire::Reader r(buf);
  EXPECT_EQ(read_changes(r), changes);
  EXPECT_EQ(r.remaining(), 1u);
}

// Random pages -> diff -> encode -> decode -> apply gives the target page.
TEST(Records, DiffTravelsAndRebuildsTheTarget) {
  std::mt19937_64 rng(42);
  for (int round = 0; round < 300; ++round) {
    // The page may have no cards at all, which is why the edits below check for an empty list
    // first.
    std::vector<Page> mine{test::random_page(rng, 1, rng() % 40)};
    // The target: edits, insertions, removals and moves, then fixed as the
    // network sync does before diffing.
    Page target = mine[0];
    target.name = rng() % 4 == 0 ? "renamed" : target.name;
    // New cards count up from 1000 to stay clear of the ids already on the page. A repeated id
    // would be taken as an edit of the existing card.
    std::uint64_t next_id = 1000;
    for (int edit = 0, edits = static_cast<int>(rng() % 12); edit < edits; ++edit) {
      auto& nodes = target.nodes;
      std::size_t pick = nodes.empty() ? 0 : rng() % nodes.size();
      switch (rng() % 5) {
        case 0:
          if (!nodes.empty()) {
            // Every field but the kind, which only an Upsert sets.
            Node edited = test::random_card(rng, nodes[pick].id);
            edited.kind = nodes[pick].kind;
            nodes[pick] = edited;
          }
          break;
        case 1: {
          // Half of the insertions go under a randomly picked card, which need not be a zone, and
          // the others go to the top level.
          std::optional<std::uint64_t> parent;
          if (!nodes.empty() && rng() % 2) parent = nodes[pick].id;
          target.insert_front({test::random_card(rng, next_id++)}, parent);
          break;
        }
        case 2:
          if (!nodes.empty()) target.remove_subtree(nodes[pick].id);
          break;
        case 3:
          if (!nodes.empty()) target.restack(nodes[pick].id, rng() % 2, rng() % 2);
          break;
        default:
          if (!nodes.empty()) nodes[pick].text += "!";
          break;
      }
    }
    // The records carry order values and not list positions, so a move shows up in the diff only
    // once the orders agree with the new sequence.
    target.fix_orders();

    Changes changes;
    diff_page(mine[0], target, changes);
    std::vector<std::uint8_t> buf;
    wire::Writer w(buf);
    write_changes(w, changes);
    wire::Reader r(buf);
    auto received = read_changes(r);
    ASSERT_TRUE(received);
    // Encoding and decoding must agree on the length as well: bytes left over would mean that a
    // field was written and not read.
    ASSERT_TRUE(r.at_end());
    EXPECT_EQ(*received, changes);
    // The list is moved from here, so the comparison with the sent changes has to come before.
    apply_all(mine, std::move(*received));
    target.resort();  // what the receiver's resort gives from the same orders
    EXPECT_EQ(mine[0], target) << "round " << round;
  }
}

}  // namespace
}  // namespace doc
