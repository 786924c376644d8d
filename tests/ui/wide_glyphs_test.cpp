// The text-field form of characters above U+FFFF: forward to the private-use
// code points the atlas draws them under, and back to the original bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/kit/wide_glyphs.hpp"

namespace wide = ui::theme::wide;

namespace {

// The UTF-8 of a code point of the kept block.
std::string slot(char32_t c) {
  return {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
}

const char32_t kSmile = 0x1F642, kRocket = 0x1F680, kWoman = 0x1F469, kLaptop = 0x1F4BB, kMath = 0x1D400;

TEST(WideGlyphs, FieldFormRoundTrip) {
  // Slots in the order the characters were first met, not ascending.
  const wide::Map m({kRocket, kSmile, kWoman, kLaptop, kMath});
  const std::string s0 = slot(wide::FIRST), s1 = slot(wide::FIRST + 1), s2 = slot(wide::FIRST + 2),
                    s3 = slot(wide::FIRST + 3);
  struct Case {
    std::string text, field;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"Plan \U0001F642 v2", "Plan " + s1 + " v2"},
      {"\U0001F680start", s0 + "start"},
      {"end\U0001F642", "end" + s1},
      {"\u0396\u03c9\u03ae \u674e \u05e9\u05dc\u05d5\u05dd \U0001F642\U0001F680", "\u0396\u03c9\u03ae \u674e \u05e9\u05dc\u05d5\u05dd " + s1 + s0},
      // A ZWJ sequence: each part maps on its own, the joiner stays.
      {"\U0001F469\u200D\U0001F4BB", s2 + "\u200D" + s3},
      // VS16 is in the basic plane and stays.
      {"\u2764\uFE0F \U0001F642\uFE0F", "\u2764\uFE0F " + s1 + "\uFE0F"},
      // Malformed bytes are kept as they are.
      {std::string("a\xF0\x9F\x99") + "b", std::string("a\xF0\x9F\x99") + "b"},
      {std::string("\xEF\x98") + "x\xFF", std::string("\xEF\x98") + "x\xFF"},
      // Characters above U+FFFF the map lacks stay as they are.
      {"\U0001F600", "\U0001F600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wide::to_field(m, c.text), c.field) << c.text;
    EXPECT_EQ(wide::from_field(m, c.field), c.text) << c.text;
  }
}

TEST(WideGlyphs, NoCodePointOfTheBlockLeavesAField) {
  const wide::Map m({kSmile});
  // A genuine character of the block shows as a visible U+FFFD: the field
  // cannot tell it from a slot.
  EXPECT_EQ(wide::to_field(m, "a\uF600b\uF8FE"), "a\uFFFDb\uFFFD");
  // One that stands for nothing (typed, pasted, or past the map) is U+FFFD
  // when stored; one the map has is its character.
  EXPECT_EQ(wide::from_field(m, slot(wide::FIRST) + slot(wide::FIRST + 1) + slot(wide::LAST)),
            "\U0001F642\uFFFD\uFFFD");
  // Neighbours of the block are no slots.
  EXPECT_EQ(wide::from_field(m, "\uF5FF\uF8FF"), "\uF5FF\uF8FF");
}

TEST(WideGlyphs, CodePointsNeverMove) {
  wide::Map m;
  m = m.with(kSmile);
  const auto smile = m.find(kSmile);
  m = m.with(kMath);  // lower than the smile: ascending order would move it
  m = m.with(kSmile);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.find(kSmile), smile);
  EXPECT_EQ(m.find(kMath), ImWchar(wide::FIRST + 1));
  EXPECT_EQ(m.original(wide::FIRST + 1), kMath);
  EXPECT_FALSE(m.original(wide::FIRST + 2));
  // A full block gives no place to a new character.
  std::vector<char32_t> all;
  for (std::size_t i = 0; i < wide::SLOTS; ++i) all.push_back(char32_t(0x20000 + i));
  wide::Map full(all);
  ASSERT_TRUE(full.full());
  EXPECT_FALSE(full.with(kSmile).find(kSmile));
  EXPECT_EQ(full.find(char32_t(0x20000 + wide::SLOTS - 1)), ImWchar(wide::LAST));
}

}  // namespace
