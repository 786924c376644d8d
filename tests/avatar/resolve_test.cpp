/*
 * Pins down how resolve turns an identifier and optional user choices into a complete Avatar. With
 * no options, the fields are drawn from the identifier alone, so a fixed name must give fixed
 * values and a large batch of names must stay inside the drawn ranges. Options then replace single
 * fields: numbers are rounded or clamped, while unusable values fall back to what would have been
 * drawn. Whole-struct equality is used to show that setting one field leaves the others untouched.
 * The colour helpers are tested last, apart from resolve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "avatar/color.hpp"
#include "avatar/resolve.hpp"

namespace {

using avatar::Avatar;
using avatar::Options;
using avatar::resolve;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Resolve, EquivalentIdentifiersGiveTheSameAvatar) {
  const Avatar a = resolve("Ana");
  EXPECT_EQ(a.id, "ana");
  EXPECT_EQ(resolve("ANA"), a);
  // U+3000 is the ideographic space, which is trimmed just like the ASCII space in front.
  EXPECT_EQ(resolve(" ana\u3000"), a);
  // An e followed by a combining accent and the single capital U+00C9 must meet after composition
  // and lower-casing.
  EXPECT_EQ(resolve("Jose\u0301"), resolve("JOS\u00c9"));
  EXPECT_NE(resolve("a b"), resolve("ab"));
  EXPECT_EQ(resolve("Ana", {}), resolve("Ana", {}));
}

// Values cross-checked with an independent port of the hashing and draws.
TEST(Resolve, PinnedParametersOfAna) {
  // Doubles are held to a few units in the last place, so altering the hash, a range or the draw
  // behind a field shows up here.
  const Avatar a = resolve("Ana");
  EXPECT_EQ(a.shape, avatar::Shape::Shield);
  EXPECT_EQ(a.points, 0u);
  EXPECT_EQ(a.color, "#fd4435");
  EXPECT_EQ(a.background, "#26272c");
  EXPECT_EQ(a.material, avatar::Material::Holo);
  EXPECT_DOUBLE_EQ(a.material_angle, 89.84277954845264);
  EXPECT_EQ(a.material_grain, 520u);
  EXPECT_EQ(a.eyes, avatar::EyeStyle::Happy);
  EXPECT_DOUBLE_EQ(a.eyes_gap, 9.294729802147973);
  EXPECT_DOUBLE_EQ(a.eyes_offset, -0.8445921225406829);
  EXPECT_EQ(a.motion, avatar::MotionType::Breathe);
  EXPECT_DOUBLE_EQ(a.motion_duration, 2.9245790565692795);
  EXPECT_EQ(a.motion_easing, 2);
  EXPECT_FALSE(a.motion_reverse);
  EXPECT_DOUBLE_EQ(a.motion_phase, 0.30264518733523693);
  EXPECT_TRUE(a.blink_double);
  EXPECT_EQ(a.gaze, avatar::GazeMode::Mode3);
  EXPECT_DOUBLE_EQ(a.gaze_phase, 0.8638531092855278);
}

TEST(Resolve, EveryDrawnValueLiesInItsRange) {
  std::set<avatar::Shape> shapes;
  std::set<std::uint32_t> flower_points, cookie_points;
  // The names are fixed, so the run is repeatable, and 2000 of them are enough for the set checks
  // at the end to see each shape and each point count.
  for (int i = 0; i < 2000; ++i) {
    const Avatar a = resolve("person " + std::to_string(i));
    shapes.insert(a.shape);
    if (a.shape == avatar::Shape::Flower) {
      flower_points.insert(a.points);
    } else if (a.shape == avatar::Shape::Cookie) {
      cookie_points.insert(a.points);
    } else {
      EXPECT_EQ(a.points, 0u);
    }
    ASSERT_EQ(a.color.size(), 7u);
    // parse_hex lower-cases and expands its input, so getting the string back unchanged proves the
    // colour is already in normal form.
    EXPECT_EQ(avatar::color::parse_hex(a.color), a.color);
    if (a.material == avatar::Material::Chrome) {
      EXPECT_GE(a.material_angle, -20);
      EXPECT_LE(a.material_angle, 20);
    } else if (a.material == avatar::Material::Holo) {
      EXPECT_GE(a.material_angle, 0);
      EXPECT_LT(a.material_angle, 360);
    } else {
      EXPECT_EQ(a.material_angle, 0);
    }
    EXPECT_LE(a.material_grain, 999u);
    EXPECT_GE(a.eyes_gap, 8);
    EXPECT_LT(a.eyes_gap, 10.5);
    EXPECT_GE(a.eyes_offset, -2);
    EXPECT_LT(a.eyes_offset, 1);
    EXPECT_GE(a.motion_duration, 1.6);
    EXPECT_LT(a.motion_duration, 9);
    EXPECT_LT(a.motion_easing, 4);
    // Sway and Orbit are the two motions that may draw a reversed direction.
    if (a.motion != avatar::MotionType::Sway && a.motion != avatar::MotionType::Orbit) {
      EXPECT_FALSE(a.motion_reverse);
    }
    EXPECT_GE(a.blink_interval, 3.2);
    EXPECT_LT(a.blink_interval, 8);
    EXPECT_GE(a.gaze_reach, 1.4);
    EXPECT_LT(a.gaze_reach, 2.6);
  }
  EXPECT_EQ(shapes.size(), 11u);
  // Seven is absent for flowers, although cookies may draw it.
  EXPECT_EQ(flower_points, (std::set<std::uint32_t>{5, 6, 8}));
  EXPECT_EQ(cookie_points, (std::set<std::uint32_t>{6, 7, 8}));
}

TEST(Resolve, UserShapeChangesOnlyPoints) {
  Options egg, flower;
  egg.shape = avatar::Shape::Egg;
  flower.shape = avatar::Shape::Flower;
  const Avatar a = resolve("Ana", egg);
  Avatar b = resolve("Ana", flower);
  EXPECT_TRUE(b.points == 5 || b.points == 6 || b.points == 8) << b.points;
  EXPECT_EQ(a.points, 0u);
  // Once shape and points are levelled, equality of the structs proves that choosing a shape does
  // not shift the draws behind the other fields.
  b.shape = a.shape;
  b.points = a.points;
  EXPECT_EQ(a, b);
}

TEST(Resolve, UserPoints) {
  struct Case {
    avatar::Shape shape;
    double points;
    std::uint32_t want;
  };
  // 6.5 gives 7, so halves go up and not to the even neighbour. -4 is raised to 3 and 12.6 is held
  // at 12. An egg has no points, so the 7 is ignored and 0 comes out.
  const Case cases[] = {{avatar::Shape::Flower, 2.5, 3},  {avatar::Shape::Flower, 12.6, 12}, {avatar::Shape::Cookie, 6.5, 7},
                        {avatar::Shape::Cookie, 6.49, 6}, {avatar::Shape::Cookie, -4, 3},    {avatar::Shape::Egg, 7, 0}};
  for (const Case& c : cases) {
    Options o;
    o.shape = c.shape;
    o.points = c.points;
    EXPECT_EQ(resolve("x", o).points, c.want) << c.points;
  }
  Options inf;
  inf.shape = avatar::Shape::Flower;
  inf.points = std::numeric_limits<double>::infinity();
  Options drawn;
  drawn.shape = avatar::Shape::Flower;
  // Infinity is not clamped to 12 but treated as if no number had been given, so the drawn count
  // comes back.
  EXPECT_EQ(resolve("x", inf).points, resolve("x", drawn).points);
}

TEST(Resolve, UserNumbersAreClampedAndNonFiniteOnesIgnored) {
  Options o;
  o.material = avatar::Material::Satin;
  o.material_angle = 1000;
  // Satin draws no angle of its own, yet a user angle is accepted for it and held to 720. After
  // the reset below it is 0 again.
  EXPECT_EQ(resolve("x", o).material_angle, 720);
  o.material_angle.reset();
  EXPECT_EQ(resolve("x", o).material_angle, 0);

  Options nan;
  nan.motion_duration = kNaN;
  nan.eyes_gap = -std::numeric_limits<double>::infinity();
  // Clamping would have turned minus infinity into the smallest gap; equality with the plain call
  // shows that it was ignored instead.
  EXPECT_EQ(resolve("x", nan), resolve("x"));

  Options big;
  big.eyes_gap = 1e300;
  big.motion_squash = -1;
  big.gaze_phase = 7;
  // Rounding alone would make this 1000, one above the limit, so the result must still be held to
  // 999.
  big.material_grain = 999.6;
  big.motion_easing = 200;
  const Avatar a = resolve("x", big);
  // The user limit of 16 is wider than the drawn range, which ends below 10.5.
  EXPECT_EQ(a.eyes_gap, 16);
  EXPECT_EQ(a.motion_squash, 0);
  EXPECT_EQ(a.gaze_phase, 1);
  EXPECT_EQ(a.material_grain, 999u);
  EXPECT_EQ(a.motion_easing, 3);  // only four curves exist
}

TEST(Resolve, MotionReverseFollowsTheFinalMotion) {
  Options f;
  f.motion = avatar::MotionType::Float;
  EXPECT_FALSE(resolve("x", f).motion_reverse);
  // An explicit choice wins even for a motion that would not draw a reversal itself.
  f.motion_reverse = true;
  EXPECT_TRUE(resolve("x", f).motion_reverse);

  // Sway draws it: over many identifiers both values occur.
  std::set<bool> seen;
  Options sway;
  sway.motion = avatar::MotionType::Sway;
  for (int i = 0; i < 50; ++i) seen.insert(resolve(std::to_string(i), sway).motion_reverse);
  EXPECT_EQ(seen.size(), 2u);

  // The duration is drawn from the final motion's range.
  Options bounce;
  bounce.motion = avatar::MotionType::Bounce;
  for (int i = 0; i < 50; ++i) {
    const double d = resolve(std::to_string(i), bounce).motion_duration;
    EXPECT_GE(d, 1.6);
    EXPECT_LT(d, 2.6);
  }
}

TEST(Resolve, UserColours) {
  Options o;
  o.color = "#ABC";
  EXPECT_EQ(resolve("x", o).color, "#aabbcc");
  o.color = "red";
  // A colour name is not hex, so the colour drawn for the identifier is used, as if none had been
  // set.
  EXPECT_EQ(resolve("x", o).color, resolve("x").color);
  o.background = " #FFF ";
  EXPECT_EQ(resolve("x", o).background, "#ffffff");
  o.background = "white";
  // An unreadable background falls back to the same value that is pinned for Ana above.
  EXPECT_EQ(resolve("x", o).background, "#26272c");
}

TEST(Colour, RgbAndContrast) {
  EXPECT_EQ(avatar::color::rgb("#ff8800"), (avatar::color::Rgb{255, 136, 0}));
  EXPECT_EQ(avatar::color::rgb("#+ff8800"), (avatar::color::Rgb{255, 136, 0}));
  // There is no shorthand here, unlike in parse_hex: the digits are read as one number, 0xfff,
  // which splits into 0, 15 and 255.
  EXPECT_EQ(avatar::color::rgb("#FfF"), (avatar::color::Rgb{0, 15, 255}));
  for (const char* bad : {"#zz0000", "", "#", "#+", "ff8800", "#1ffffffff", "#-1"})
    EXPECT_EQ(avatar::color::rgb(bad), (avatar::color::Rgb{0, 0, 0})) << bad;
  // The ratio is (1 + 0.05) / (0 + 0.05) = 21 for white and black. The order of the arguments must
  // not matter, and equal colours give 1.
  EXPECT_DOUBLE_EQ(avatar::color::contrast("#ffffff", "#000000"), 21);
  EXPECT_DOUBLE_EQ(avatar::color::contrast("#000000", "#ffffff"), 21);
  EXPECT_DOUBLE_EQ(avatar::color::contrast("#4984e9", "#4984e9"), 1);
}

}  // namespace
