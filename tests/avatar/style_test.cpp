/*
 * Follows a Style through cleaning, JSON text, files on disk and the binary wire form. Sanitizing
 * trims the seed and colour to their permitted form and yields nothing when the seed is blank.
 * Reading JSON checks types and names but leaves the values raw, so cleaning is a separate later
 * step, which read_avatar_json performs itself. Parse and decode results have two layers: the
 * outer one says whether the input was readable, the inner one whether it held a style. Small
 * helpers build a style from a seed and run the binary encoder and decoder on byte vectors.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "avatar/color.hpp"
#include "avatar/style.hpp"
#include "base/file.hpp"

namespace {

using avatar::style::Style;
using nlohmann::json;

Style seed_only(std::string seed) { return Style{.seed = std::move(seed)}; }

TEST(StyleSanitize, SeedKeepsAtMost64CharactersWithoutControls) {
  const std::string seventy(70, 'x');
  EXPECT_EQ(seed_only(seventy).sanitized()->seed, std::string(64, 'x'));
  // Multi-byte characters count as one each.
  std::string wide;
  // 70 of these take 140 bytes in UTF-8, so a limit counted in bytes would stop after 32
  // characters instead of 64.
  for (int i = 0; i < 70; ++i) wide += "é";
  std::string expected;
  for (int i = 0; i < 64; ++i) expected += "é";
  EXPECT_EQ(seed_only(wide).sanitized()->seed, expected);
  // Tabs, line breaks, DEL and C1 controls are dropped; outer spaces are kept.
  EXPECT_EQ(seed_only(" a\tb\nc\x7f" "d\u0085e ").sanitized()->seed, " abcde ");
  // Dropped characters do not count towards the 64.
  EXPECT_EQ(seed_only(std::string(10, '\n') + std::string(64, 'y') + "z").sanitized()->seed, std::string(64, 'y'));
}

TEST(StyleSanitize, BlankSeedsDropTheStyle) {
  // In the last case the cut to 64 characters removes the a and leaves only spaces, so the blank
  // check has to come after the cut.
  for (const std::string& seed : {std::string(), std::string("   "), std::string("\t\n\x01"), std::string("\u3000\u00a0"),
                                 std::string(64, ' ') + "a"}) {
    EXPECT_FALSE(seed_only(seed).sanitized()) << seed;
  }
  // U+FEFF is not white space here, so it keeps the style.
  EXPECT_TRUE(seed_only("\ufeff").sanitized());
}

TEST(StyleSanitize, ColourIsNormalisedOrDropped) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // Colours have their own idea of white space: U+FEFF is trimmed here although it counts as
  // content in a seed.
  const Case cases[] = {
      {" #ABC\u3000", "#aabbcc"}, {"#A1B2C3", "#a1b2c3"}, {"\ufeff#fff\n", "#ffffff"},
      {"#abcd", std::nullopt},    {"abc", std::nullopt},  {"#ggg", std::nullopt},
      {"#12345", std::nullopt},   {"", std::nullopt},     {"#\u00e9\u00e9", std::nullopt},
      {"\u0085#abc", std::nullopt},  // U+0085 is not trimmed from colours
  };
  for (const Case& c : cases) {
    EXPECT_EQ(avatar::color::parse_hex(c.in), c.out) << c.in;
    Style s = seed_only("x");
    s.color = c.in;
    // A bad colour costs only the colour. The style itself survives, which is why the result can
    // be dereferenced in each case.
    EXPECT_EQ(s.sanitized()->color, c.out) << c.in;
  }
}

TEST(StyleSanitize, ChoicesAreCopied) {
  Style s{.seed = "x", .shape = avatar::Shape::Gem, .color = std::nullopt, .material = avatar::Material::Holo,
          .eyes = avatar::EyeStyle::Wink, .motion = avatar::MotionType::Orbit};
  EXPECT_EQ(s.sanitized(), s);
}

TEST(StylePalette, TwelveColoursInOrder) {
  const auto p = avatar::style::palette();
  // Asserted, not just expected, because the indexed reads below would run past the end of a
  // shorter palette.
  ASSERT_EQ(p.size(), 12u);
  EXPECT_EQ(p.front(), "#e95f49");
  EXPECT_EQ(p[3], "#66e31d");
  EXPECT_EQ(p[8], "#5f49e9");
  EXPECT_EQ(p.back(), "#e31d66");
}

TEST(StyleNames, SerialAndDisplayNames) {
  EXPECT_EQ(avatar::serial_name(avatar::Shape::Cookie), "cookie");
  EXPECT_EQ(avatar::display_name(avatar::Shape::Cookie), "Cookie");
  EXPECT_EQ(avatar::display_name(avatar::Material::Velvet), "Velvet");
  EXPECT_EQ(avatar::display_name(avatar::EyeStyle::Pixel), "Pixel");
  EXPECT_EQ(avatar::display_name(avatar::MotionType::Orbit), "Orbit");
  // These counts are also the first tags the binary decoder must refuse: shape 11, material 6,
  // eyes 9 and motion 8. Adding a choice means updating both tests.
  EXPECT_EQ(avatar::count<avatar::Shape>(), 11u);
  EXPECT_EQ(avatar::count<avatar::Material>(), 6u);
  EXPECT_EQ(avatar::count<avatar::EyeStyle>(), 9u);
  EXPECT_EQ(avatar::count<avatar::MotionType>(), 8u);
}

TEST(StyleJson, WritesAllSixKeysAlphabetically) {
  Style s = seed_only("0123456789abcdef");
  s.shape = avatar::Shape::Tile;
  // Choices that are not set are written as null and not left out, while having no style at all
  // gives a bare null.
  EXPECT_EQ(avatar::style::to_json_text(s),
            R"({"color":null,"eyes":null,"material":null,"motion":null,"seed":"0123456789abcdef","shape":"tile"})");
  EXPECT_EQ(avatar::style::to_json_text(std::nullopt), "null");
}

TEST(StyleJson, RoundTrip) {
  Style s{.seed = " ünï ", .shape = avatar::Shape::Flower, .color = "#a1b2c3", .material = avatar::Material::Grain,
          .eyes = avatar::EyeStyle::Ring, .motion = avatar::MotionType::Hop};
  auto back = Style::from_json(Style::to_json(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
  auto text = avatar::style::parse_avatar_json(avatar::style::to_json_text(s));
  // Both layers need checking: the first fails for unreadable text, the second is empty when the
  // text was null.
  ASSERT_TRUE(text && *text);
  EXPECT_EQ(**text, s);
}

TEST(StyleJson, ReadsObjectsAndArrays) {
  // Unknown keys are skipped whatever they contain, here an array with an object inside.
  auto s = Style::from_json(json::parse(R"({"seed":"x","eyes":"wink","other":[1,{"a":2}]})"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->seed, "x");
  EXPECT_EQ(s->eyes, avatar::EyeStyle::Wink);
  EXPECT_FALSE(s->shape);

  // An empty object is readable and gives an empty seed. It is sanitizing, not reading, that turns
  // it down.
  auto empty = Style::from_json(json::object());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->seed, "");
  EXPECT_FALSE(empty->sanitized());

  // Array entries go by position: seed, shape, colour, material, eyes, motion. The entries missing
  // at the end count as not set.
  auto arr = Style::from_json(json::parse(R"(["s","gem",null,"chrome"])"));
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->seed, "s");
  EXPECT_EQ(arr->shape, avatar::Shape::Gem);
  EXPECT_EQ(arr->material, avatar::Material::Chrome);
  EXPECT_FALSE(arr->eyes);

  // A colour string is taken as is; sanitizing normalises it later.
  EXPECT_EQ(Style::from_json(json::parse(R"({"seed":"x","color":" #ABC"})"))->color, " #ABC");
}

TEST(StyleJson, RejectsWrongTypesAndNames) {
  // Names must match exactly, with no change of case and no trimming. A choice may be null but the
  // seed may not, and an array of seven entries is one too long. A bare null fails here, although
  // parse_avatar_json accepts it as no style.
  for (const char* text : {
           R"({"seed":null})", R"({"seed":5})", R"({"shape":"Egg"})", R"({"shape":" egg"})", R"({"color":5})",
           R"({"color":{}})", R"({"motion":true})", R"({"eyes":["dot"]})", R"(["a","egg",null,null,null,null,null])",
           R"([null])", R"("seed")", "5", "true", "null",
       }) {
    EXPECT_FALSE(Style::from_json(json::parse(text))) << text;
  }
}

TEST(StyleJson, ProfileValueKeepsTheLastRepeatedKey) {
  // Parsed into a value first, as the profile's "avatar" field is.
  auto s = Style::from_json(json::parse(R"({"seed":"a","seed":"b"})"));
  ASSERT_TRUE(s);
  // The JSON library has already overwritten the first value when from_json sees the object, so
  // the repeat cannot be noticed on this path.
  EXPECT_EQ(s->seed, "b");
}

TEST(AvatarJsonFile, Reading) {
  using avatar::style::parse_avatar_json;
  // value() throws if reading failed, so this also proves that null counts as readable input that
  // holds no style.
  EXPECT_EQ(parse_avatar_json("null").value(), std::nullopt);
  EXPECT_EQ(parse_avatar_json(" \n null \t").value(), std::nullopt);
  // Unlike a value parsed beforehand, file text with a repeated key at the top level is refused.
  EXPECT_FALSE(parse_avatar_json(R"({"seed":"a","seed":"b"})"));
  EXPECT_FALSE(parse_avatar_json(R"({"seed":"a"} x)"));
  EXPECT_FALSE(parse_avatar_json(""));
  EXPECT_FALSE(parse_avatar_json(R"({"seed":"a")"));
  EXPECT_FALSE(parse_avatar_json(R"({"shape":"Egg","seed":"a"})"));
  EXPECT_FALSE(parse_avatar_json(R"(["a",null,null,null,null,null,null])"));
  // Repeated keys inside an ignored value do not matter; nesting depth neither.
  auto nested = parse_avatar_json(R"({"x":{"k":1,"k":2},"seed":"a","y":[[[[[]]]]]})");
  ASSERT_TRUE(nested && *nested);
  EXPECT_EQ((*nested)->seed, "a");
  // A reader that called itself once per bracket could run out of stack on 100000 levels, so the
  // ignored value has to be skipped without such recursion.
  const std::string deep = "{\"seed\":\"a\",\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto d = parse_avatar_json(deep);
  ASSERT_TRUE(d && *d);
  EXPECT_EQ((*d)->seed, "a");
  EXPECT_FALSE(parse_avatar_json(R"({"seed":{"a":1}})"));
  EXPECT_FALSE(parse_avatar_json(R"(["a",{"x":1}])"));
}

TEST(AvatarJsonFile, ReadFileSanitizesAndIsSilent) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("avatar-json-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Puts raw text on disk without going through write_avatar_json, so that input which still needs
  // cleaning can be tried.
  auto write = [&](const std::string& text) {
    std::FILE* f = std::fopen((dir / "avatar.json").c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  };
  // Written by the helper, read back (the folder is created on the way).
  Style mine{.seed = "me", .shape = avatar::Shape::Lens};
  ASSERT_TRUE(avatar::style::write_avatar_json(dir / "sub" / "avatar.json", mine));
  EXPECT_EQ(avatar::style::read_avatar_json(dir / "sub" / "avatar.json"), mine);
  ASSERT_TRUE(avatar::style::write_avatar_json(dir / "sub" / "avatar.json", std::nullopt));
  // Clearing the style leaves a file holding the word null; the file is not deleted.
  EXPECT_EQ(base::read_file(dir / "sub" / "avatar.json").value(), "null");
  write(R"({"seed":" a\tb ","color":"#ABC"})");
  auto s = avatar::style::read_avatar_json(dir / "avatar.json");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->seed, " ab ");
  EXPECT_EQ(s->color, "#aabbcc");
  write(R"({"seed":"   "})");
  // A blank seed, a stored null and a missing file all come back as the same empty result, so a
  // caller cannot tell them apart.
  EXPECT_FALSE(avatar::style::read_avatar_json(dir / "avatar.json"));
  write("null");
  EXPECT_FALSE(avatar::style::read_avatar_json(dir / "avatar.json"));
  EXPECT_FALSE(avatar::style::read_avatar_json(dir / "missing.json"));
  std::filesystem::remove_all(dir);
}

std::vector<std::uint8_t> encoded(const std::optional<Style>& s) {
  std::vector<std::uint8_t> buf;
  wire::Writer w(buf);
  avatar::style::encode(w, s);
  return buf;
}

// Bytes left over after the style are not looked at here, so a test that cares about them has to
// check the reader itself.
wire::Decoded<std::optional<Style>> decoded(const std::vector<std::uint8_t>& bytes) {
  wire::Reader r(bytes);
  return avatar::style::decode(r);
}

TEST(StyleBinary, ExampleBytes) {
  Style s{.seed = "ab", .shape = avatar::Shape::Egg, .color = "#e95f49"};
  // Read in order: 01 style present, 02 and two bytes for the seed "ab", 01 00 for shape Egg, 01
  // 07 and seven bytes for the colour text, then 00 three times for material, eyes and motion not
  // set.
  const std::vector<std::uint8_t> want{0x01, 0x02, 0x61, 0x62, 0x01, 0x00, 0x01, 0x07, 0x23, 0x65, 0x39,
                                       0x35, 0x66, 0x34, 0x39, 0x00, 0x00, 0x00};
  EXPECT_EQ(encoded(s), want);
  EXPECT_EQ(encoded(std::nullopt), std::vector<std::uint8_t>{0x00});
  auto back = decoded(want);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, s);
  EXPECT_EQ(decoded({0x00}).value(), std::nullopt);
}

TEST(StyleBinary, RoundTripsEveryChoice) {
  // Sets the material, eyes and motion that the example above leaves out, and uses a seed whose
  // length in bytes differs from its length in characters.
  Style s{.seed = "ünï", .shape = avatar::Shape::Cookie, .color = std::nullopt, .material = avatar::Material::Velvet,
          .eyes = avatar::EyeStyle::Pixel, .motion = avatar::MotionType::Orbit};
  auto back = decoded(encoded(s));
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, s);
}

TEST(StyleBinary, RejectsMalformedInput) {
  // The smallest well-formed style: seed "a" and five choices not set. It must decode, or the
  // failures below would prove nothing.
  const std::vector<std::uint8_t> good{0x01, 0x01, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00};
  ASSERT_TRUE(decoded(good));
  struct Case {
    std::vector<std::uint8_t> bytes;
    wire::DecodeError error;
  };
  // The two EndOfData cases are a seed that promises five bytes but brings one, and a style that
  // lacks the final tag for motion. In the BadVarint case each length byte has its continuation
  // bit set, so the number never ends.
  const Case cases[] = {
      {{0x02}, wire::DecodeError::BadOptionTag},
      {{0x01, 0x01, 0x61, 0x01, 0x0b, 0x00, 0x00, 0x00, 0x00}, wire::DecodeError::UnknownVariant},  // shape 11
      {{0x01, 0x01, 0x61, 0x00, 0x00, 0x01, 0x06, 0x00, 0x00}, wire::DecodeError::UnknownVariant},  // material 6
      {{0x01, 0x01, 0x61, 0x00, 0x00, 0x00, 0x01, 0x09, 0x00}, wire::DecodeError::UnknownVariant},  // eyes 9
      {{0x01, 0x01, 0x61, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08}, wire::DecodeError::UnknownVariant},  // motion 8
      {{0x01, 0x01, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00}, wire::DecodeError::BadUtf8},
      {{0x01, 0x01, 0x61, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}, wire::DecodeError::BadOptionTag},
      {{0x01, 0x05, 0x61}, wire::DecodeError::EndOfData},
      {{0x01, 0x01, 0x61, 0x00, 0x00, 0x00, 0x00}, wire::DecodeError::EndOfData},
      {{0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, wire::DecodeError::BadVarint},
  };
  for (const Case& c : cases) {
    auto r = decoded(c.bytes);
    // Reading error() is only valid on a failed result, so the loop must stop here if decoding
    // succeeded.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
