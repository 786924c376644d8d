/*
 * Exercises the process-wide table that maps a key to an avatar style. put_style() normalises the
 * key, cleans the style and stores or removes it; style_of(), resolved() and color() read from
 * that side of the program. Peer and member keys carry a seed, a kind and an owner before the
 * name, so forget() can drop a whole group by prefix. The table outlives a test, so the fixture
 * empties it around each one.
 */
#include <gtest/gtest.h>

#include <string>

#include "avatar/registry.hpp"
#include "avatar/seed.hpp"

namespace {

namespace reg = avatar::registry;
using avatar::style::Style;

class Registry : public ::testing::Test {
 protected:
  // Every key begins with the empty prefix, so this clears the whole table.
  void SetUp() override { reg::forget(""); }
  void TearDown() override { reg::forget(""); }
};

Style style(std::string seed) { return Style{.seed = std::move(seed)}; }

TEST_F(Registry, KeysAreNormalisedWhenStoredNotWhenLookedUp) {
  reg::put_style(" Ana", style("s1"), false);
  ASSERT_TRUE(reg::style_of("ana"));
  EXPECT_EQ(reg::style_of("ana")->seed, "s1");
  // style_of() compares the key as given; a caller with a raw name has to normalise it first.
  EXPECT_FALSE(reg::style_of(" Ana"));
}

TEST_F(Registry, StoresSanitizedStylesAndRemovesBlankOnes) {
  Style s = style(" a\tb ");
  s.color = " #ABC";
  reg::put_style("k", s, false);
  ASSERT_TRUE(reg::style_of("k"));
  // Cleaning drops the tab but keeps the outer spaces of the seed, while a colour is trimmed,
  // lowercased and widened to six digits.
  EXPECT_EQ(reg::style_of("k")->seed, " ab ");
  EXPECT_EQ(reg::style_of("k")->color, "#aabbcc");
  // A style with nothing but a blank seed counts as no style and deletes the entry.
  reg::put_style("k", style("   "), true);
  EXPECT_FALSE(reg::style_of("k"));
  reg::put_style("k", style("x"), true);
  reg::put_style("k", std::nullopt, true);
  EXPECT_FALSE(reg::style_of("k"));
  reg::put_style("missing", std::nullopt, true);  // nothing to remove
  EXPECT_EQ(reg::size(), 0u);
}

TEST_F(Registry, PeerLimitHoldsForNewKeysOnly) {
  // The last argument says whether the peer limit applies. With false an entry is added even at
  // 256; with true a new key is then dropped silently, though replacing and removing still work.
  for (int i = 0; i < 256; ++i) reg::put_style("k" + std::to_string(i), style("s"), false);
  ASSERT_EQ(reg::size(), 256u);
  reg::put_style("new", style("s"), true);
  EXPECT_EQ(reg::size(), 256u);
  EXPECT_FALSE(reg::style_of("new"));
  reg::put_style("k7", style("other"), true);
  EXPECT_EQ(reg::style_of("k7")->seed, "other");
  reg::put_style("new", style("s"), false);
  EXPECT_EQ(reg::size(), 257u);
  reg::put_style("k7", std::nullopt, true);
  EXPECT_EQ(reg::size(), 256u);
}

TEST_F(Registry, KeyTexts) {
  // The seed is written in hex (42 is 2a) and the peer number in decimal. The literals are split
  // because a hex escape takes in every hex digit that follows, so "\x022a" would be one escape.
  EXPECT_EQ(reg::peer_key(42, 7, "Ana"), "\x02" "2a:peer:7\x03" "Ana");
  EXPECT_EQ(reg::member_key(42, "u1", "Ana"), "\x02" "2a:member:u1\x03" "Ana");
  EXPECT_EQ(reg::peer_key(0, 0, ""), "\x02" "0:peer:0\x03");
  EXPECT_EQ(reg::peer_key(0xffffffffffffffffull, 4294967295u, "x"), "\x02" "ffffffffffffffff:peer:4294967295\x03x");
}

TEST_F(Registry, ForgetByPrefix) {
  const std::uint64_t seed = 42;
  reg::put_style(reg::peer_key(seed, 1, "A"), style("p1"), true);
  reg::put_style(reg::peer_key(seed, 2, "B"), style("p2"), true);
  reg::put_style(reg::member_key(seed, "u1", "C"), style("m1"), true);
  reg::put_style("Me", style("me"), false);
  reg::put_style("\x01onboarding-me", style("ed"), false);
  reg::forget("\x02" "2a:peer:");
  EXPECT_EQ(reg::size(), 3u);
  // The key was stored in normalised form, and "C" has a capital, so the lookup needs
  // normalize_id().
  EXPECT_TRUE(reg::style_of(avatar::seed::normalize_id(reg::member_key(seed, "u1", "C"))));
  EXPECT_TRUE(reg::style_of("me"));
  EXPECT_TRUE(reg::style_of("\x01onboarding-me"));
  reg::forget("");
  EXPECT_EQ(reg::size(), 0u);
}

TEST_F(Registry, ResolvedUsesTheStyleOrTheNameAfterTheLastSeparator) {
  const std::string peer = reg::peer_key(9, 3, "Ana");
  const std::string member = reg::member_key(9, "u9", "Ana");
  EXPECT_EQ(reg::resolved(peer, nullptr), avatar::resolve("Ana"));
  EXPECT_EQ(reg::resolved(member, nullptr), avatar::resolve("Ana"));
  EXPECT_EQ(reg::resolved("Ana", nullptr), avatar::resolve("Ana"));
  // Only the text after the last \x03 is the name; cutting at the first would give "b\x03Zed".
  EXPECT_EQ(reg::resolved("a\x03" "b\x03" "Zed", nullptr), avatar::resolve("Zed"));

  Style s = style("seed-1");
  s.shape = avatar::Shape::Gem;
  s.color = "#4984e9";
  const avatar::Avatar a = reg::resolved(peer, &s);
  // With a style, its seed replaces the name as the id.
  EXPECT_EQ(a.id, "seed-1");
  EXPECT_EQ(a.shape, avatar::Shape::Gem);
  EXPECT_EQ(a.color, "#4984e9");
  EXPECT_EQ(a.gaze, avatar::resolve("seed-1").gaze);  // open choices come from the seed
}

TEST_F(Registry, ColourIsOpaqueAndFollowsTheRegisteredStyle) {
  const auto derived = reg::color("Ana");
  EXPECT_EQ(derived[3], 255);
  // Unlike style_of(), color() accepts the raw name and normalises it itself.
  EXPECT_EQ(reg::color(" ANA "), derived);
  Style s = style("x");
  s.color = "#102030";
  reg::put_style("Ana", s, false);
  EXPECT_EQ(reg::color(" ANA "), (std::array<std::uint8_t, 4>{0x10, 0x20, 0x30, 255}));
}

}  // namespace
