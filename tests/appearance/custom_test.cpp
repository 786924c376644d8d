// Appearance choices: resolution with overrides and contrast, and their JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "appearance/custom.hpp"

namespace appearance::custom {
namespace {

// Leaves the overrides at their initial values, so a test that uses it sees the theme lookup
// alone.
Slot named(std::string name) {
  Slot s;
  s.theme = std::move(name);
  return s;
}

TEST(Resolve, DefaultsAndLookups) {
  EXPECT_EQ(resolve(Slot{}, true, {}), DEFAULT_DARK);
  EXPECT_EQ(resolve(Slot{}, false, {}), DEFAULT_LIGHT);
  // The lower-case name still finds the built-in, and the fixed index ties the test to the order
  // of the table. The next line asks for the same name in light mode and gets the light default,
  // because a theme counts for its own mode alone.
  EXPECT_EQ(resolve(named("dracula"), true, {}), BUILTIN_THEMES[4].theme);
  EXPECT_EQ(resolve(named("dracula"), false, {}), DEFAULT_LIGHT);

  ThemeColors mine = DEFAULT_DARK;
  mine.accent = Rgb::hex(0x010203);
  mine.contrast = 2.0f;
  // The second entry borrows a built-in's name but carries different colours, so the result shows
  // which list was searched first.
  const std::vector<UserTheme> users = {{"Mine", mine}, {"Nord", mine}};
  EXPECT_EQ(resolve(named("MINE"), true, users), mine);
  EXPECT_EQ(resolve(named("Mine"), false, users), DEFAULT_LIGHT);  // only in the other mode
  EXPECT_EQ(resolve(named("Nord"), true, users), BUILTIN_THEMES[5].theme);  // built-ins first
  EXPECT_EQ(resolve(named("Gone"), true, users), DEFAULT_DARK);
}

TEST(Resolve, OverridesInOrder) {
  Slot s;
  s.background = Rgb::hex(0xffffff);
  // A new background derives a new surface. In dark mode white mixes slightly towards the default
  // foreground and drops to #fefefe, while in light mode it stays white.
  EXPECT_EQ(resolve(s, true, {}).surface.to_hex(), "#fefefe");
  EXPECT_EQ(resolve(s, false, {}).surface.to_hex(), "#ffffff");

  s.foreground = Rgb::hex(0x000000);  // the surface mixes towards the new foreground
  ThemeColors t = resolve(s, true, {});
  EXPECT_EQ(t.surface, derived_surface(Rgb::hex(0xffffff), Rgb::hex(0x000000), true));
  EXPECT_EQ(t.foreground.to_hex(), "#000000");

  // A foreground without a background leaves the theme's own surface alone, since there is no new
  // background to derive one from.
  Slot fg_only;
  fg_only.foreground = Rgb::hex(0x102030);
  EXPECT_EQ(resolve(fg_only, true, {}).surface, DEFAULT_DARK.surface);

  Slot accent;
  accent.accent = Rgb::hex(0xabcdef);
  EXPECT_EQ(resolve(accent, false, {}).accent.to_hex(), "#abcdef");

  auto contrast = [](std::optional<float> c, bool dark) {
    Slot s;
    s.contrast = c;
    return resolve(s, dark, {}).contrast;
  };
  // Finite values are clamped to 0.5..3.0, but infinity and NaN count as no choice at all:
  // infinity gives the light default 1.6, not the upper limit 3.0.
  EXPECT_EQ(contrast(0.2f, true), 0.5f);
  EXPECT_EQ(contrast(7.0f, true), 3.0f);
  EXPECT_EQ(contrast(std::nullopt, true), 1.0f);
  EXPECT_EQ(contrast(std::nullopt, false), 1.6f);
  EXPECT_EQ(contrast(std::numeric_limits<float>::infinity(), false), 1.6f);
  EXPECT_EQ(contrast(std::numeric_limits<float>::quiet_NaN(), true), 1.0f);

  // The record takes the asked mode's flag even from a user theme of that mode.
  ThemeColors user = DEFAULT_DARK;
  user.contrast = 2.5f;
  // With no contrast in the slot the user theme's 2.5 survives, so the fallback is the chosen
  // theme's contrast and not a constant of the mode.
  EXPECT_EQ(resolve(named("u"), true, std::vector<UserTheme>{{"u", user}}).contrast, 2.5f);
}

TEST(CustomJson, WritesEveryKeyInOrder) {
  Custom c;
  c.dark.theme = "Nord";
  c.dark.accent = Rgb::hex(0xABCDEF);
  c.dark.contrast = 1.6f;
  c.light.contrast = 2.35f;
  c.ui_font = Font::Geist;
  // Comparing the dumped text pins key order, lower-case hex and nulls for unset choices. It also
  // shows that 2.35f is written as 2.35, without the extra digits of widening a float to double.
  EXPECT_EQ(to_json(c).dump(),
            R"({"light":{"theme":"","accent":null,"background":null,"foreground":null,"contrast":2.35},)"
            R"("dark":{"theme":"Nord","accent":"#abcdef","background":null,"foreground":null,"contrast":1.6},)"
            R"("ui_font":"geist","code_font":"system"})");
  // JSON has no infinity, so the writer stores null.
  c.light.contrast = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(to_json(c)["light"]["contrast"].is_null());
  EXPECT_EQ(format_contrast(1.0f), "1.0");
  EXPECT_EQ(format_contrast(3.0f), "3.0");
  EXPECT_EQ(to_json(Mode::System), "system");
}

TEST(CustomJson, ReadsTolerantlyAndStrictly) {
  auto r = custom_from_json(nlohmann::json::parse(R"({"dark": {"theme": "Nord"}})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dark.theme, "Nord");
  EXPECT_FALSE(r->dark.accent);
  EXPECT_EQ(r->light, Slot{});
  EXPECT_EQ(r->ui_font, Font::System);

  // The accent has a leading space and capitals, the contrast is an integer and both levels hold
  // unknown keys. All of that is accepted.
  auto full = custom_from_json(nlohmann::json::parse(
      R"({"light": {"theme": "", "accent": " #ABCDEF", "background": null, "contrast": 2, "extra": 1},
          "ui_font": "geist", "code_font": "system", "other": []})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->light.accent, Rgb::hex(0xabcdef));
  EXPECT_EQ(full->light.contrast, 2.0f);
  EXPECT_EQ(full->ui_font, Font::Geist);

  // Round trip through the writer.
  auto again = custom_from_json(nlohmann::json::parse(to_json(*full).dump()));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *full);

  // A wrong type or an unknown value fails the whole read instead of falling back to a default.
  // Null is refused for a font although it means unset for a colour.
  for (const char* bad : {R"({"dark": {"accent": "red"}})", R"({"ui_font": "comic"})", R"({"light": 3})",
                          R"({"dark": {"theme": 5}})", R"({"dark": {"contrast": "1"}})", R"(7)",
                          R"({"code_font": null})"})
    EXPECT_FALSE(custom_from_json(nlohmann::json::parse(bad))) << bad;
  auto msg = custom_from_json(nlohmann::json::parse(R"({"dark": {"accent": "red"}})"));
  EXPECT_EQ(msg.error().message, "\"red\" isn't a #rrggbb colour");

  // 1e39 fits a double but not a float, so it is read as infinity and resolve later replaces it
  // with the default.
  auto huge = custom_from_json(nlohmann::json::parse(R"({"dark": {"contrast": 1e39}})"));
  ASSERT_TRUE(huge);
  EXPECT_TRUE(std::isinf(*huge->dark.contrast));
  EXPECT_EQ(resolve(huge->dark, true, {}).contrast, 1.0f);

  EXPECT_EQ(mode_from_json("light"), Mode::Light);
  EXPECT_FALSE(mode_from_json("sepia"));
}

}  // namespace
}  // namespace appearance::custom
