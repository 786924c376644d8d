// Colours, the built-in themes and the palette, pinned to their exact values.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "appearance/palette.hpp"
#include "appearance/rgb.hpp"
#include "appearance/theme.hpp"

namespace appearance {
namespace {

// Joins the colours with single spaces, so a whole row can be compared as one string and a failure
// prints both rows side by side. An empty span gives an empty string.
std::string hexes(std::span<const Rgb> cs) {
  std::string out;
  for (const Rgb& c : cs) {
    if (!out.empty()) out += ' ';
    out += c.to_hex();
  }
  return out;
}

// Surrounding white space and the leading # are optional on input, and digits may be in either
// case. Output has one form: a # and six lower-case digits.
TEST(Rgb, ParsesTheTextForms) {
  auto c = Rgb::parse_hex(" #ABCDEF ");
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (Rgb{0xab, 0xcd, 0xef}));
  EXPECT_EQ(c->to_hex(), "#abcdef");
  EXPECT_EQ(Rgb::parse_hex("0a0B0c"), (Rgb{0x0a, 0x0b, 0x0c}));
  EXPECT_EQ(Rgb::parse_hex("\u3000#000001\t"), (Rgb{0, 0, 1}));  // Unicode white space trimmed
  // Several of these would slip past a looser parser: a + sign could be taken by a number reader,
  // and the full-width ｂ makes six characters but eight bytes. White space is trimmed only at the
  // ends, so a space inside or right after the # is refused.
  for (const char* bad : {"", "   ", "#abc", "##abcdef", "#abcdef0", "#abc def", "#+bcdef", "#abcdeg",
                          "#ｂbcdef", "#abcde", "# abcdef"})
    EXPECT_FALSE(Rgb::parse_hex(bad)) << bad;
}

// Halfway between 0 and 255 is 127.5, which gives 128 from both directions; cutting off the
// fraction would give 127. Weights beyond 1 stay within a byte: 0 towards 255 at 2.0 would be 510
// and ends at 255, 200 towards 0 would be -200 and ends at 0.
TEST(Rgb, MixRoundsHalvesAwayFromZeroAndClamps) {
  EXPECT_EQ(mix(0, 255, 0.5f), 128);
  EXPECT_EQ(mix(255, 0, 0.5f), 128);
  EXPECT_EQ(mix(10, 20, 0.0f), 10);
  EXPECT_EQ(mix(10, 20, 1.0f), 20);
  EXPECT_EQ(mix(0, 255, 2.0f), 255);
  EXPECT_EQ(mix(200, 0, 2.0f), 0);
  EXPECT_EQ(mix(Rgb{0, 100, 255}, Rgb{255, 100, 0}, 0.5f), (Rgb{128, 100, 128}));
}

// In dark mode the surface moves a little towards the foreground: 0x17 = 23 becomes 0x23 = 35. In
// light mode it moves most of the way to white, 0xec = 236 becoming 0xfc = 252, and the foreground
// plays no part, as the two different ones give the same result.
TEST(Rgb, DerivedSurface) {
  EXPECT_EQ(derived_surface(Rgb::hex(0x171413), Rgb::hex(0xece9e6), true).to_hex(), "#23201f");
  EXPECT_EQ(derived_surface(Rgb::hex(0xece9e5), Rgb::hex(0x000000), false).to_hex(), "#fcfcfb");
  EXPECT_EQ(derived_surface(Rgb::hex(0xece9e5), Rgb::hex(0x123456), false).to_hex(), "#fcfcfb");
}

// The rejected text is repeated in quotes with quotes, backslashes and newlines escaped. Another
// control character appears as its hex code in braces, so the message stays on one line.
TEST(Rgb, NotAColourMessageQuotesAndEscapes) {
  EXPECT_EQ(not_a_colour_message("zz"), "\"zz\" isn't a #rrggbb colour");
  EXPECT_EQ(not_a_colour_message("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u{1}\" isn't a #rrggbb colour");
}

// One row per theme and mode. The colour columns are in the form hexes() produces, so spacing and
// lower case matter.
struct Expected {
  const char* name;
  bool dark;
  float contrast;
  const char* main;  // background surface foreground accent green red amber
  const char* swatches;
  const char* ansi;
};

// Row order is part of the test: rows are matched to BUILTIN_THEMES by index. Where a name has
// both modes, the dark row comes first. Each row has seven main colours, six swatches and sixteen
// ANSI colours, the eight normal ones before the eight bright ones.
constexpr Expected kExpected[] = {
    {"Default", true, 1.0f, "#171413 #23201e #ece9e6 #e8a15c #6dba8a #d96b6b #e3be7e", "#e3be7e #7aa4dc #6dba8a #d96b6b #a092e6 #a6a29f", "#1e2026 #f07178 #6ed68c #ebc46e #6ea0ff #c48cfa #64d2dc #c8ccd4 #5c6270 #ff8c92 #8ce8a6 #fad68c #8cb8ff #d6a8ff #82e6ee #f0f2f6"},
    {"Default", false, 1.6f, "#ece9e5 #ffffff #1f1c1b #c46a22 #26844e #c43a3a #a67418", "#d6a042 #4c7ecc #3e9862 #ce5858 #806cd4 #86827e", "#282a2e #c4282a #24863c #966800 #2460c4 #923ab0 #107c90 #707076 #686a72 #e04646 #2c9244 #aa6e0a #427ee2 #b058ce #1c869a #5c5e66"},
    {"Catppuccin", true, 1.0f, "#11111b #1e1e2e #cdd6f4 #cba6f7 #a6e3a1 #f38ba8 #f9e2af", "#f9e2af #89b4fa #a6e3a1 #f38ba8 #cba6f7 #a6adc8", "#45475a #f38ba8 #a6e3a1 #f9e2af #89b4fa #f5c2e7 #94e2d5 #bac2de #585b70 #f38ba8 #a6e3a1 #f9e2af #89b4fa #f5c2e7 #94e2d5 #a6adc8"},
    {"Catppuccin", false, 1.6f, "#dce0e8 #eff1f5 #4c4f69 #8839ef #40a02b #d20f39 #df8e1d", "#df8e1d #1e66f5 #40a02b #d20f39 #8839ef #6c6f85", "#5c5f77 #d20f39 #40a02b #df8e1d #1e66f5 #ea76cb #179299 #acb0be #6c6f85 #d20f39 #40a02b #df8e1d #1e66f5 #ea76cb #179299 #bcc0cc"},
    {"Dracula", true, 1.0f, "#21222c #282a36 #f8f8f2 #bd93f9 #50fa7b #ff5555 #ffb86c", "#f1fa8c #8be9fd #50fa7b #ff5555 #bd93f9 #6272a4", "#21222c #ff5555 #50fa7b #f1fa8c #bd93f9 #ff79c6 #8be9fd #f8f8f2 #6272a4 #ff6e6e #69ff94 #ffffa5 #d6acff #ff92df #a4ffff #ffffff"},
    {"Nord", true, 1.0f, "#2e3440 #3b4252 #e5e9f0 #88c0d0 #a3be8c #bf616a #ebcb8b", "#ebcb8b #81a1c1 #a3be8c #bf616a #b48ead #d8dee9", "#3b4252 #bf616a #a3be8c #ebcb8b #81a1c1 #b48ead #88c0d0 #e5e9f0 #4c566a #bf616a #a3be8c #ebcb8b #81a1c1 #b48ead #8fbcbb #eceff4"},
    {"Solarized", true, 1.0f, "#002b36 #073642 #93a1a1 #268bd2 #859900 #dc322f #b58900", "#b58900 #268bd2 #859900 #dc322f #6c71c4 #839496", "#073642 #dc322f #859900 #b58900 #268bd2 #d33682 #2aa198 #eee8d5 #586e75 #cb4b16 #859900 #b58900 #268bd2 #6c71c4 #2aa198 #fdf6e3"},
    {"Solarized", false, 1.6f, "#eee8d5 #fdf6e3 #073642 #268bd2 #859900 #dc322f #b58900", "#b58900 #268bd2 #859900 #dc322f #6c71c4 #657b83", "#073642 #dc322f #859900 #b58900 #268bd2 #d33682 #2aa198 #93a1a1 #586e75 #cb4b16 #859900 #b58900 #268bd2 #6c71c4 #2aa198 #657b83"},
    {"Tokyo Night", true, 1.0f, "#16161e #1f2335 #c0caf5 #7aa2f7 #9ece6a #f7768e #e0af68", "#e0af68 #7aa2f7 #9ece6a #f7768e #bb9af7 #a9b1d6", "#15161e #f7768e #9ece6a #e0af68 #7aa2f7 #bb9af7 #7dcfff #a9b1d6 #414868 #f7768e #9ece6a #e0af68 #7aa2f7 #bb9af7 #7dcfff #c0caf5"},
    {"Rosé Pine", true, 1.0f, "#191724 #1f1d2e #e0def4 #ebbcba #9ccfd8 #eb6f92 #f6c177", "#f6c177 #9ccfd8 #31748f #eb6f92 #c4a7e7 #908caa", "#26233a #eb6f92 #31748f #f6c177 #9ccfd8 #c4a7e7 #ebbcba #e0def4 #6e6a86 #eb6f92 #31748f #f6c177 #9ccfd8 #c4a7e7 #ebbcba #e0def4"},
    {"Rosé Pine", false, 1.6f, "#f2e9e1 #fffaf3 #575279 #d7827e #286983 #b4637a #ea9d34", "#ea9d34 #56949f #286983 #b4637a #907aa9 #797593", "#f2e9e1 #b4637a #286983 #ea9d34 #56949f #907aa9 #d7827e #575279 #9893a5 #b4637a #286983 #ea9d34 #56949f #907aa9 #d7827e #575279"},
    {"Everforest", true, 1.0f, "#232a2e #2d353b #d3c6aa #a7c080 #a7c080 #e67e80 #dbbc7f", "#dbbc7f #7fbbb3 #a7c080 #e67e80 #d699b6 #859289", "#4b565c #e67e80 #a7c080 #dbbc7f #7fbbb3 #d699b6 #83c092 #d3c6aa #7a8478 #e67e80 #a7c080 #dbbc7f #7fbbb3 #d699b6 #83c092 #d3c6aa"},
};

TEST(BuiltinThemes, HoldExactlyTheTwelveThemesInOrder) {
  // Must stop the test on a mismatch, since the loop uses one index for both tables.
  ASSERT_EQ(BUILTIN_THEMES.size(), std::size(kExpected));
  for (std::size_t i = 0; i < BUILTIN_THEMES.size(); ++i) {
    const auto& b = BUILTIN_THEMES[i];
    const auto& e = kExpected[i];
    // The trace counts from one, so a failure marked 1 belongs to the theme at index 0.
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(b.name, e.name);
    EXPECT_EQ(b.theme.dark, e.dark);
    EXPECT_EQ(b.theme.contrast, e.contrast);
    // The order has to follow the `main` column of the expected table, background first and amber
    // last.
    const Rgb main[] = {b.theme.background, b.theme.surface, b.theme.foreground, b.theme.accent,
                        b.theme.green,      b.theme.red,     b.theme.amber};
    EXPECT_EQ(hexes(main), e.main);
    EXPECT_EQ(hexes(b.theme.swatches), e.swatches);
    EXPECT_EQ(hexes(b.theme.ansi), e.ansi);
  }
  // The two defaults must stay equal to the first two table rows, dark then light.
  EXPECT_EQ(DEFAULT_DARK, BUILTIN_THEMES[0].theme);
  EXPECT_EQ(DEFAULT_LIGHT, BUILTIN_THEMES[1].theme);
  EXPECT_EQ(DEFAULT_DARK.contrast, 1.0f);
  EXPECT_EQ(DEFAULT_LIGHT.contrast, 1.6f);
}

// Returns a pointer to the table's own entry, so identity is compared, not just content. A name
// that exists only in the other mode gives nullptr instead of falling back to it.
TEST(BuiltinThemes, LookupIsWithinOneMode) {
  EXPECT_EQ(find_builtin("Solarized", true), &BUILTIN_THEMES[6]);
  EXPECT_EQ(find_builtin("Solarized", false), &BUILTIN_THEMES[7]);
  EXPECT_EQ(find_builtin("dracula", true), &BUILTIN_THEMES[4]);
  EXPECT_EQ(find_builtin("Dracula", false), nullptr);
  EXPECT_EQ(find_builtin("ROSé PINE", false), &BUILTIN_THEMES[10]);
  EXPECT_EQ(find_builtin("ROSÉ PINE", false), nullptr);  // only ASCII letters ignore case
}

// The thirteen tones in field order.
std::string tones(const Palette& p) {
  // The expected strings below list their tones in this order, so a change here means reordering
  // them as well.
  const Rgb t[] = {p.background, p.background_lift, p.surface, p.surface_low, p.surface_low_tint,
                   p.fill,       p.fill_hover,      p.fill_strong, p.line,    p.grid,
                   p.foreground, p.text_quiet,      p.text_faint};
  return hexes(t);
}

// The light theme's contrast of 1.6 shows in its tones. `fill` mixes 4.5% of the foreground into
// the surface, times the contrast: 0.045 * 1.6 = 0.072, and 255 - 224 * 0.072 = 238.9 rounds to
// 239, the 0xef in the list.
TEST(Palette, DefaultPalettesAreExact) {
  const Palette dark = derive(DEFAULT_DARK);
  EXPECT_EQ(tones(dark),
            "#171413 #1c1918 #23201e #211e1c #252220 #2c2927 #282523 #373432 #2e2b29 #2c2928 #ece9e6 #a6a3a0 "
            "#706d6b");
  // The ready-made constant has to equal what derive() computes, so a change to the formula needs
  // a change there too.
  EXPECT_EQ(dark, DEFAULT_DARK_PALETTE);
  EXPECT_TRUE(dark.dark);
  EXPECT_EQ(dark.accent.to_hex(), "#e8a15c");
  EXPECT_EQ(dark.ansi, DEFAULT_DARK.ansi);
  EXPECT_EQ(dark.swatches, DEFAULT_DARK.swatches);

  const Palette light = derive(DEFAULT_LIGHT);
  EXPECT_EQ(tones(light),
            "#ece9e5 #f4f2f0 #ffffff #fcfbfb #f5f4f4 #efefef #f6f6f6 #dbdbdb #ecebeb #ccc9c5 #1f1c1b #63605e "
            "#969391");
  EXPECT_FALSE(light.dark);
  EXPECT_EQ(light.accent.to_hex(), "#c46a22");
  EXPECT_EQ(light.green, DEFAULT_LIGHT.green);
  EXPECT_EQ(light.red, DEFAULT_LIGHT.red);
  EXPECT_EQ(light.amber, DEFAULT_LIGHT.amber);
}

TEST(Palette, ContrastScalesOnlyTheContrastTones) {
  ThemeColors t = DEFAULT_DARK;
  // Both tones checked below lie between background and surface, so when the two are the same
  // colour nothing is left to mix.
  t.surface = t.background;
  Palette p = derive(t);
  EXPECT_EQ(p.background_lift, t.background);
  EXPECT_EQ(p.surface_low, t.background);

  t = DEFAULT_DARK;
  // Half the contrast halves the weight of `fill`: 0.045 * 0.5 = 0.0225.
  t.contrast = 0.5f;
  p = derive(t);
  EXPECT_EQ(p.fill, mix(t.surface, t.foreground, 0.0225f));
  // For `fill_strong` the base weight is 0.1, so a contrast of 3 gives 0.3. The quiet and faint
  // text tones are the same at 0.5 and 3.0, which shows that contrast doesn't touch them.
  t.contrast = 3.0f;
  Palette q = derive(t);
  EXPECT_EQ(q.fill_strong, mix(t.surface, t.foreground, 0.3f));
  EXPECT_EQ(p.text_quiet, q.text_quiet);
  EXPECT_EQ(p.text_faint, q.text_faint);
  t.contrast = -1.0f;  // clamped: no mixing at all
  EXPECT_EQ(derive(t).fill, t.surface);
  // The weight would be 0.1 * 100 = 10, far past a full mix, and is held at 1.
  t.contrast = 100.0f;  // clamped to the foreground itself
  EXPECT_EQ(derive(t).fill_strong, t.foreground);
}

}  // namespace
}  // namespace appearance
