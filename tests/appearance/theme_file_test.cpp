// Theme files: the reader's limits and messages with hostile inputs, the
// writer byte for byte, and the naming rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "appearance/custom.hpp"

namespace appearance::custom {
namespace {

// The literal ends right at the closing brace, so the writer must not add a final newline. The
// surface #23201e is this theme's own; the same background and foreground without a surface derive
// #23201f, as a later test checks.
constexpr const char* kDefaultDarkText = R"({
  "name": "Default",
  "dark": true,
  "background": "#171413",
  "foreground": "#ece9e6",
  "accent": "#e8a15c",
  "surface": "#23201e",
  "contrast": 1.0,
  "green": "#6dba8a",
  "red": "#d96b6b",
  "amber": "#e3be7e",
  "swatches": [
    "#e3be7e",
    "#7aa4dc",
    "#6dba8a",
    "#d96b6b",
    "#a092e6",
    "#a6a29f"
  ],
  "ansi": [
    "#1e2026",
    "#f07178",
    "#6ed68c",
    "#ebc46e",
    "#6ea0ff",
    "#c48cfa",
    "#64d2dc",
    "#c8ccd4",
    "#5c6270",
    "#ff8c92",
    "#8ce8a6",
    "#fad68c",
    "#8cb8ff",
    "#d6a8ff",
    "#82e6ee",
    "#f0f2f6"
  ]
})";

// name, background, foreground and accent only; more members appended.
std::string minimal(std::string_view extra = "", std::string_view bg = "#171413") {
  // The doubled braces are fmt's escape for literal ones. The quoted name sits at offset 9 and is
  // 6 characters long, which the name test relies on, and the text before the closing brace is 86
  // characters long, which the expected columns below build on.
  return fmt::format(R"({{"name": "Mine", "background": "{}", "foreground": "#ece9e6", "accent": "#e8a15c"{}}})", bg,
                     extra);
}

std::string error_of(std::string_view text) {
  auto r = parse(text);
  // The marker for success differs from the error messages compared here, so an input that parses
  // by mistake shows up in the failure output.
  return r ? std::string("(parsed)") : r.error().message;
}

TEST(ThemeExport, DefaultDarkIsExact) {
  EXPECT_EQ(export_theme("Default", DEFAULT_DARK), kDefaultDarkText);
}

TEST(ThemeExport, RoundTripsEveryBuiltinTheme) {
  // Equality of the whole record means that nothing is lost in the text form, including colours
  // and contrast.
  for (const auto& b : BUILTIN_THEMES) {
    const std::string text = export_theme(b.name, b.theme);
    auto r = parse(text);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->name, b.name);
    EXPECT_EQ(r->theme, b.theme);
  }
  ThemeColors t = DEFAULT_LIGHT;
  t.contrast = 2.35f;
  const std::string text = export_theme("Quote \" back\\slash \t tab", t);
  EXPECT_NE(text.find("\"contrast\": 2.35,"), std::string::npos);
  EXPECT_NE(text.find(R"("name": "Quote \" back\\slash \t tab")"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
}

TEST(ThemeFile, SizeLimitComesFirst) {
  std::string text = minimal();
  // Trailing spaces are valid JSON, so padding reaches the limit exactly without changing the
  // content.
  std::string exact = text + std::string(MAX_FILE_BYTES - text.size(), ' ');
  ASSERT_EQ(exact.size(), 65536u);
  EXPECT_TRUE(parse(exact));
  EXPECT_EQ(error_of(exact + " "), "That theme file is too large.");
  // This text is broken JSON as well, so getting the size message proves that the length is
  // checked before any parsing.
  EXPECT_EQ(error_of(std::string(70000, '{')), "That theme file is too large.");
}

TEST(ThemeFile, FaultsAreNotAThemeFileWithThePosition) {
  struct Case {
    std::string text;
    std::string message;
  };
  // A position marks where the reader stood when it noticed the fault, usually the last character
  // of the offending token. The duplicate key ends at 86 + 10 = 96, and the string given for
  // "dark" at 86 + 15 = 101. The number in "[1, 2]" is reported at column 3 because it ends only
  // when the comma is read.
  const std::vector<Case> cases = {
      {R"({"name": "x", "background": "#000000", "foreground": "#ffffff"})",
       "That isn't a theme file: missing field \"accent\" at line 1, column 63."},
      {minimal(R"(, "accent": "#000000")"), "That isn't a theme file: duplicate field \"accent\" at line 1, column 96."},
      {"{\"name\": \"x\",\n \"background\": \"zz\"}",
       "That isn't a theme file: \"zz\" isn't a #rrggbb colour at line 2, column 19."},
      {minimal(R"(, "dark": "yes")"), "That isn't a theme file: invalid type for \"dark\", expected a boolean at line 1, column 101."},
      {minimal(R"(, "swatches": ["#000000"])"),
       "That isn't a theme file: invalid length 1 for \"swatches\", expected 6 colours at line 1, column 111."},
      {R"({"name": null, "background": "#000000", "foreground": "#ffffff", "accent": "#000000"})",
       "That isn't a theme file: invalid type for \"name\", expected a string at line 1, column 13."},
      {"[1, 2]", "That isn't a theme file: invalid type for \"name\", expected a string at line 1, column 3."},
      {"\"just text\"", "That isn't a theme file: invalid type, expected a theme object at line 1, column 11."},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST(ThemeFile, HostileInputsGiveTheMessageAndNothingElse) {
  const std::string prefix = "That isn't a theme file: ";
  // The inputs cover empty text, trailing data, deep nesting (also under an unknown key that would
  // be skipped), invalid UTF-8, a number too large for a double and wrong element types. The
  // explicit length 15 keeps the embedded NUL, where a plain C string would stop. The last array
  // is one element longer than the twelve of the positional form.
  const std::vector<std::string> inputs = {
      "",
      "   ",
      minimal() + " x",
      minimal() + minimal(),
      std::string(10000, '['),
      minimal(R"(, "other": )" + std::string(5000, '[') + std::string(5000, ']')),
      "{\"name\": \"\xff\xfe\", \"background\": \"#000000\"}",
      minimal(R"(, "contrast": 1e400)"),
      minimal(R"(, "ansi": )" + std::string("[") + std::string(100000 / 12, '"') + "]"),
      minimal(R"(, "swatches": [[], {}, 1, 2, 3, 4])"),
      minimal(R"(, "ansi": "#000000")"),
      std::string("{\"name\": \"a\0b\"}", 15),
      "[\"n\", true, \"#000000\", \"#ffffff\", \"#000000\", null, null, null, null, null, null, null, 13]",
  };
  for (const auto& in : inputs) {
    auto r = parse(in);
    // The output is cut to 80 characters because some inputs are thousands of characters long.
    ASSERT_FALSE(r) << in.substr(0, 80);
    EXPECT_TRUE(r.error().message.starts_with(prefix)) << r.error().message;
    EXPECT_EQ(r.error().message.back(), '.');
  }
  // A byte order mark is tolerated, as editors on some systems write one.
  EXPECT_TRUE(parse("\xef\xbb\xbf" + minimal()));
  // The reader's text quoting outside bytes stays valid UTF-8.
  auto r = parse("\xff");
  ASSERT_FALSE(r);
  // The byte 0xff cannot occur in valid UTF-8, so its absence shows that the reader did not copy
  // it into the message.
  EXPECT_EQ(r.error().message.find('\xff'), std::string::npos);
}

TEST(ThemeFile, ListsNeedTheirExactLengths) {
  auto list = [](int n) {
    std::string s = "[";
    // The last byte of each colour is its index, so checking the final element also checks the
    // order: index 15 must come back as #00000f.
    for (int i = 0; i < n; ++i) s += fmt::format("{}\"#0000{:02x}\"", i ? ", " : "", i);
    return s + "]";
  };
  EXPECT_FALSE(parse(minimal(", \"swatches\": " + list(5))));
  EXPECT_FALSE(parse(minimal(", \"swatches\": " + list(7))));
  auto six = parse(minimal(", \"swatches\": " + list(6)));
  ASSERT_TRUE(six);
  EXPECT_EQ(six->theme.swatches[5].to_hex(), "#000005");
  EXPECT_FALSE(parse(minimal(", \"ansi\": " + list(15))));
  auto sixteen = parse(minimal(", \"ansi\": " + list(16)));
  ASSERT_TRUE(sixteen);
  EXPECT_EQ(sixteen->theme.ansi[15].to_hex(), "#00000f");
}

TEST(ThemeFile, NameIsCleaned) {
  auto name_of = [](std::string_view raw) {
    // Replaces the quoted "Mine" at offset 9 with the raw text. Nothing is escaped here, so
    // control characters have to be passed as JSON escapes.
    auto r = parse(minimal().replace(9, 6, fmt::format("\"{}\"", raw)));
    return r ? r->name : r.error().message;
  };
  EXPECT_EQ(name_of("  Night   Owl "), "Night   Owl");
  EXPECT_EQ(name_of("Night\\t\\nOwl"), "NightOwl");
  // The no-break space and U+0085 are trimmed as white space. U+009f is not white space, so it
  // shields the space before it from the trim and is dropped afterwards, which leaves "x " with
  // its space.
  EXPECT_EQ(name_of("\\u00a0\\u0085 x \\u009f"), "x ");  // trimmed first, controls dropped after
  EXPECT_EQ(name_of(std::string(60, 'a')), std::string(48, 'a'));
  EXPECT_EQ(name_of(std::string(30, 'a') + std::string(30, 'b')).size(), 48u);
  std::string accents;
  for (int i = 0; i < 50; ++i) accents += "é";
  // Each é takes two bytes in UTF-8, so 48 characters are 96 bytes.
  EXPECT_EQ(name_of(accents), accents.substr(0, 96));  // characters, not bytes
  // A name that becomes empty after cleaning is an error, even though the file had text there.
  EXPECT_EQ(name_of("\\t\\n\\u0001 "), "The theme needs a name.");
  EXPECT_EQ(name_of("   "), "The theme needs a name.");
  EXPECT_EQ(name_of(""), "The theme needs a name.");
}

TEST(ThemeFile, ModeFromLuminanceAndDefaultsOfThatMode) {
  // For greys the limit lies between 0xa9 and 0xaa, well above the middle, so mid-grey #808080
  // still counts as dark.
  auto r = parse(minimal("", "#a9a9a9"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->theme.dark);
  EXPECT_FALSE(parse(minimal("", "#aaaaaa"))->theme.dark);
  EXPECT_TRUE(parse(minimal("", "#808080"))->theme.dark);

  auto d = parse(minimal());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->theme.green.to_hex(), "#6dba8a");
  EXPECT_EQ(d->theme.red.to_hex(), "#d96b6b");
  EXPECT_EQ(d->theme.amber.to_hex(), "#e3be7e");
  EXPECT_EQ(d->theme.swatches, DEFAULT_DARK.swatches);
  EXPECT_EQ(d->theme.ansi, DEFAULT_DARK.ansi);
  // The surface is derived from the file's background and foreground instead of being copied from
  // the default theme, whose last digit is e.
  EXPECT_EQ(d->theme.surface.to_hex(), "#23201f");
  EXPECT_EQ(d->theme.contrast, 1.0f);

  // The written flag wins over the dark background, and the colours that were left out then come
  // from the light defaults.
  auto l = parse(minimal(R"(, "dark": false)"));
  ASSERT_TRUE(l);
  EXPECT_FALSE(l->theme.dark);
  EXPECT_EQ(l->theme.green, DEFAULT_LIGHT.green);
  EXPECT_EQ(l->theme.swatches, DEFAULT_LIGHT.swatches);
  EXPECT_EQ(l->theme.ansi, DEFAULT_LIGHT.ansi);
  EXPECT_EQ(l->theme.contrast, 1.6f);
  EXPECT_EQ(parse(minimal(R"(, "dark": false)", "#ece9e5"))->theme.surface.to_hex(), "#fcfcfb");

  // Null for optional keys means absent; unknown keys are skipped whole.
  auto n = parse(minimal(R"(, "surface": null, "dark": null, "swatches": null, "x": {"y": [1, {"z": null}]})"));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->theme.surface.to_hex(), "#23201f");
}

TEST(ThemeFile, ContrastIsClampedOrDefaulted) {
  auto contrast = [](std::string_view value, bool dark = true) {
    auto r = parse(minimal(fmt::format(R"(, "dark": {}, "contrast": {})", dark, value)));
    // -1 lies outside the clamped range, so a failed parse cannot pass for a contrast. fmt writes
    // the bool as true or false, which is valid JSON.
    return r ? r->theme.contrast : -1.0f;
  };
  EXPECT_EQ(contrast("5"), 3.0f);
  EXPECT_EQ(contrast("0.1"), 0.5f);
  // The value overflows a float and is treated as missing, so it gives the mode's default and not
  // the limit 3.0. 1e400, which overflows even a double, is a parse error in the test above.
  EXPECT_EQ(contrast("1e39"), 1.0f);
  EXPECT_EQ(contrast("1e39", false), 1.6f);
  EXPECT_EQ(contrast("-1e39", false), 1.6f);
  EXPECT_EQ(contrast("2.35"), 2.35f);
  EXPECT_EQ(contrast("null", false), 1.6f);
}

TEST(ThemeFile, PositionalArrayForm) {
  // The values stand in the order in which the writer puts its keys, with null for an optional
  // one, so the 2 in seventh place is the contrast.
  const std::string twelve =
      R"(["Arr", false, "#ffffff", "#000000", "#123456", null, 2, null, null, null, null, null])";
  auto r = parse(twelve);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->name, "Arr");
  EXPECT_FALSE(r->theme.dark);
  EXPECT_EQ(r->theme.accent.to_hex(), "#123456");
  EXPECT_EQ(r->theme.contrast, 2.0f);
  EXPECT_EQ(r->theme.ansi, DEFAULT_LIGHT.ansi);
  // Unlike the object form, the array cannot leave out its optional tail. The next line shows that
  // null is not accepted for a required colour.
  EXPECT_FALSE(parse(R"(["Arr", false, "#ffffff", "#000000", "#123456"])"));
  EXPECT_FALSE(parse(R"(["Arr", false, "#ffffff", null, "#123456", null, 2, null, null, null, null, null])"));
}

// The flag picks the colours, and with them the mode in which the name counts as taken.
std::vector<UserTheme> themes(std::initializer_list<std::pair<const char*, bool>> names) {
  std::vector<UserTheme> out;
  for (auto [n, dark] : names) {
    UserTheme t{n, dark ? DEFAULT_DARK : DEFAULT_LIGHT};
    out.push_back(t);
  }
  return out;
}

TEST(ThemeNames, TakenAndUnique) {
  const auto none = themes({});
  EXPECT_TRUE(name_taken("nord", true, none));
  EXPECT_FALSE(name_taken("nord", false, none));
  // Numbering starts at 2 and takes the first free number. Names in the other mode do not block
  // it, so a light "nord 2" leaves "Nord 2" free for dark.
  EXPECT_EQ(unique_name("Nord", true, none), "Nord 2");
  EXPECT_EQ(unique_name("Nord", true, themes({{"Nord 2", true}})), "Nord 3");
  EXPECT_EQ(unique_name("Nord", true, themes({{"nord 2", false}})), "Nord 2");
  EXPECT_EQ(unique_name("Nord", false, none), "Nord");
  // Case is ignored for ASCII letters alone: É and é stay different, while the other letters match
  // in either case.
  EXPECT_FALSE(name_taken("ROSÉ PINE", true, none));
  EXPECT_TRUE(name_taken("ROSé PINE", true, none));
  EXPECT_TRUE(name_taken("mine", false, themes({{"Mine", false}})));
  EXPECT_FALSE(name_taken("mine", true, themes({{"Mine", false}})));

  const std::string long_name = std::string(45, 'a') + " bc";  // 48 characters, a space at 46
  auto taken = themes({{long_name.c_str(), true}});
  // The suffix needs 2 of the 48 characters, so the name is cut to 46. That leaves a space at the
  // end, which is removed before " 2" is added, giving 47 characters in all.
  EXPECT_EQ(unique_name(long_name, true, taken), std::string(45, 'a') + " 2");
  const std::string plain(48, 'x');
  EXPECT_EQ(unique_name(plain, true, themes({{plain.c_str(), true}})), std::string(46, 'x') + " 2");

  std::vector<UserTheme> all = themes({{"Full", true}});
  for (int n = 2; n <= 999; ++n) all.push_back(UserTheme{fmt::format("Full {}", n), DEFAULT_DARK});
  // After 999 the search gives up and returns the name it was given, so a caller must not take the
  // result as proof that the name is free.
  EXPECT_EQ(unique_name("Full", true, all), "Full");
}

TEST(ThemeNames, FileStem) {
  // Characters other than ASCII letters and digits act as separators. A run of them becomes one
  // hyphen, and none is left at either end: é and the space after it give the single hyphen in
  // "ros-pine".
  EXPECT_EQ(file_stem("Tokyo Night"), "tokyo-night");
  EXPECT_EQ(file_stem("Rosé Pine"), "ros-pine");
  EXPECT_EQ(file_stem(" My  Theme (2) "), "my-theme-2");
  EXPECT_EQ(file_stem("***"), "theme");
  EXPECT_EQ(file_stem(""), "theme");
  EXPECT_EQ(file_stem("\xc4\xb0x"), "i-x");        // dotted capital I lower-cases to i and a combining dot
  // The literal is split because the e of "elvin" is a hex digit and would otherwise become part
  // of the \xaa escape.
  EXPECT_EQ(file_stem("\xe2\x84\xaa" "elvin"), "kelvin");  // the Kelvin sign
  // Dots and slashes are separators too, so the stem cannot carry a path.
  EXPECT_EQ(file_stem("../../etc/passwd"), "etc-passwd");
}

}  // namespace
}  // namespace appearance::custom
