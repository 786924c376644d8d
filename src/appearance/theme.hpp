/*
 * Holds the colour record that the theme code passes around, together with a compile-time table of
 * ready-made themes. A theme is identified by name and dark flag together, because several names
 * occur once per mode. The table's first two entries double as the fallbacks: code that lacks a
 * value asks for the default of the matching mode and copies from it. Everything here is constant
 * data or a plain value, so there is no initialisation order to respect and no ownership to track.
 */
#pragma once
// The theme record, the appearance mode and the twelve built-in themes.
#include <array>
#include <optional>
#include <string_view>

#include "appearance/rgb.hpp"

namespace appearance {

// The user's appearance mode; the numbers are the stored indices.
enum class Mode : std::uint8_t { Light = 0, Dark = 1, System = 2 };

// The view points at a string literal, so the caller may keep it for as long as it likes.
std::string_view mode_name(Mode m);  // "light", "dark", "system"
// Accepts only the exact lower-case words: "dark" gives Mode::Dark, while "Dark" gives nullopt.
// Theme names, by contrast, are matched without regard to ASCII case.
std::optional<Mode> mode_from_name(std::string_view s);

// One complete theme, independent of its name. A plain value.
struct ThemeColors {
  // Half of a theme's identity, since find_builtin needs it beside the name. It also decides which
  // default theme supplies the values that a theme file leaves out, so it must agree with the
  // colours below.
  bool dark = true;
  Rgb background;
  Rgb foreground;
  Rgb accent;
  Rgb surface;
  // Scales how far derived fills, hovers and borders move from the surface
  // towards the text; 0.5..=3.0 once it came through a file or an override.
  float contrast = 1.0f;
  // These three have no per-theme derivation: when a theme file omits one, it is copied from the
  // default theme of the same mode.
  Rgb green;
  Rgb red;
  Rgb amber;
  // The length is fixed at six, and the theme file reader rejects a list of any other length. A
  // record built without a list gets value-initialised entries.
  std::array<Rgb, 6> swatches{};
  // Terminal palette in the usual ANSI order: 0 to 7 are black, red, green, yellow, blue, magenta,
  // cyan and white, and 8 to 15 are their bright counterparts. The table below writes it as two
  // rows of eight, so index 9 is the second entry of the second row.
  std::array<Rgb, 16> ansi{};

  // Compares member by member, contrast included, and that as an exact float: 1.6f and a value
  // that differs in the last bit make two themes unequal. A NaN contrast would make a theme
  // unequal even to itself.
  friend constexpr bool operator==(const ThemeColors&, const ThemeColors&) = default;
};

// The name sits outside ThemeColors, so two themes with equal colours compare equal whatever they
// are called. The view refers to a literal in the table and needs no owner.
struct BuiltinTheme {
  std::string_view name;
  ThemeColors theme;
};

namespace detail {
// Short spelling that keeps the table rows readable. The macro of the same name lets the rows
// write H(...) without the namespace; it is undefined right after the table so that it can't
// rewrite an H in files that include this header.
constexpr Rgb H(std::uint32_t v) { return Rgb::hex(v); }
}  // namespace detail

// Fixed order: the theme menu lists them so, and lookups search them so.
// Names repeat across modes; a lookup by name is always made within one mode.
inline constexpr std::array<BuiltinTheme, 12> BUILTIN_THEMES = {{
    // clang-format off
#define H detail::H
    {"Default", ThemeColors{true, H(0x171413), H(0xece9e6), H(0xe8a15c), H(0x23201e), 1.0f, H(0x6dba8a), H(0xd96b6b), H(0xe3be7e),
       {H(0xe3be7e), H(0x7aa4dc), H(0x6dba8a), H(0xd96b6b), H(0xa092e6), H(0xa6a29f)},
       {H(0x1e2026), H(0xf07178), H(0x6ed68c), H(0xebc46e), H(0x6ea0ff), H(0xc48cfa), H(0x64d2dc), H(0xc8ccd4),
        H(0x5c6270), H(0xff8c92), H(0x8ce8a6), H(0xfad68c), H(0x8cb8ff), H(0xd6a8ff), H(0x82e6ee), H(0xf0f2f6)}}},
    {"Default", ThemeColors{false, H(0xece9e5), H(0x1f1c1b), H(0xc46a22), H(0xffffff), 1.6f, H(0x26844e), H(0xc43a3a), H(0xa67418),
       {H(0xd6a042), H(0x4c7ecc), H(0x3e9862), H(0xce5858), H(0x806cd4), H(0x86827e)},
       {H(0x282a2e), H(0xc4282a), H(0x24863c), H(0x966800), H(0x2460c4), H(0x923ab0), H(0x107c90), H(0x707076),
        H(0x686a72), H(0xe04646), H(0x2c9244), H(0xaa6e0a), H(0x427ee2), H(0xb058ce), H(0x1c869a), H(0x5c5e66)}}},
    {"Catppuccin", ThemeColors{true, H(0x11111b), H(0xcdd6f4), H(0xcba6f7), H(0x1e1e2e), 1.0f, H(0xa6e3a1), H(0xf38ba8), H(0xf9e2af),
       {H(0xf9e2af), H(0x89b4fa), H(0xa6e3a1), H(0xf38ba8), H(0xcba6f7), H(0xa6adc8)},
       {H(0x45475a), H(0xf38ba8), H(0xa6e3a1), H(0xf9e2af), H(0x89b4fa), H(0xf5c2e7), H(0x94e2d5), H(0xbac2de),
        H(0x585b70), H(0xf38ba8), H(0xa6e3a1), H(0xf9e2af), H(0x89b4fa), H(0xf5c2e7), H(0x94e2d5), H(0xa6adc8)}}},
    {"Catppuccin", ThemeColors{false, H(0xdce0e8), H(0x4c4f69), H(0x8839ef), H(0xeff1f5), 1.6f, H(0x40a02b), H(0xd20f39), H(0xdf8e1d),
       {H(0xdf8e1d), H(0x1e66f5), H(0x40a02b), H(0xd20f39), H(0x8839ef), H(0x6c6f85)},
       {H(0x5c5f77), H(0xd20f39), H(0x40a02b), H(0xdf8e1d), H(0x1e66f5), H(0xea76cb), H(0x179299), H(0xacb0be),
        H(0x6c6f85), H(0xd20f39), H(0x40a02b), H(0xdf8e1d), H(0x1e66f5), H(0xea76cb), H(0x179299), H(0xbcc0cc)}}},
    {"Dracula", ThemeColors{true, H(0x21222c), H(0xf8f8f2), H(0xbd93f9), H(0x282a36), 1.0f, H(0x50fa7b), H(0xff5555), H(0xffb86c),
       {H(0xf1fa8c), H(0x8be9fd), H(0x50fa7b), H(0xff5555), H(0xbd93f9), H(0x6272a4)},
       {H(0x21222c), H(0xff5555), H(0x50fa7b), H(0xf1fa8c), H(0xbd93f9), H(0xff79c6), H(0x8be9fd), H(0xf8f8f2),
        H(0x6272a4), H(0xff6e6e), H(0x69ff94), H(0xffffa5), H(0xd6acff), H(0xff92df), H(0xa4ffff), H(0xffffff)}}},
    {"Nord", ThemeColors{true, H(0x2e3440), H(0xe5e9f0), H(0x88c0d0), H(0x3b4252), 1.0f, H(0xa3be8c), H(0xbf616a), H(0xebcb8b),
       {H(0xebcb8b), H(0x81a1c1), H(0xa3be8c), H(0xbf616a), H(0xb48ead), H(0xd8dee9)},
       {H(0x3b4252), H(0xbf616a), H(0xa3be8c), H(0xebcb8b), H(0x81a1c1), H(0xb48ead), H(0x88c0d0), H(0xe5e9f0),
        H(0x4c566a), H(0xbf616a), H(0xa3be8c), H(0xebcb8b), H(0x81a1c1), H(0xb48ead), H(0x8fbcbb), H(0xeceff4)}}},
    {"Solarized", ThemeColors{true, H(0x002b36), H(0x93a1a1), H(0x268bd2), H(0x073642), 1.0f, H(0x859900), H(0xdc322f), H(0xb58900),
       {H(0xb58900), H(0x268bd2), H(0x859900), H(0xdc322f), H(0x6c71c4), H(0x839496)},
       {H(0x073642), H(0xdc322f), H(0x859900), H(0xb58900), H(0x268bd2), H(0xd33682), H(0x2aa198), H(0xeee8d5),
        H(0x586e75), H(0xcb4b16), H(0x859900), H(0xb58900), H(0x268bd2), H(0x6c71c4), H(0x2aa198), H(0xfdf6e3)}}},
    {"Solarized", ThemeColors{false, H(0xeee8d5), H(0x073642), H(0x268bd2), H(0xfdf6e3), 1.6f, H(0x859900), H(0xdc322f), H(0xb58900),
       {H(0xb58900), H(0x268bd2), H(0x859900), H(0xdc322f), H(0x6c71c4), H(0x657b83)},
       {H(0x073642), H(0xdc322f), H(0x859900), H(0xb58900), H(0x268bd2), H(0xd33682), H(0x2aa198), H(0x93a1a1),
        H(0x586e75), H(0xcb4b16), H(0x859900), H(0xb58900), H(0x268bd2), H(0x6c71c4), H(0x2aa198), H(0x657b83)}}},
    {"Tokyo Night", ThemeColors{true, H(0x16161e), H(0xc0caf5), H(0x7aa2f7), H(0x1f2335), 1.0f, H(0x9ece6a), H(0xf7768e), H(0xe0af68),
       {H(0xe0af68), H(0x7aa2f7), H(0x9ece6a), H(0xf7768e), H(0xbb9af7), H(0xa9b1d6)},
       {H(0x15161e), H(0xf7768e), H(0x9ece6a), H(0xe0af68), H(0x7aa2f7), H(0xbb9af7), H(0x7dcfff), H(0xa9b1d6),
        H(0x414868), H(0xf7768e), H(0x9ece6a), H(0xe0af68), H(0x7aa2f7), H(0xbb9af7), H(0x7dcfff), H(0xc0caf5)}}},
    {"Rosé Pine", ThemeColors{true, H(0x191724), H(0xe0def4), H(0xebbcba), H(0x1f1d2e), 1.0f, H(0x9ccfd8), H(0xeb6f92), H(0xf6c177),
       {H(0xf6c177), H(0x9ccfd8), H(0x31748f), H(0xeb6f92), H(0xc4a7e7), H(0x908caa)},
       {H(0x26233a), H(0xeb6f92), H(0x31748f), H(0xf6c177), H(0x9ccfd8), H(0xc4a7e7), H(0xebbcba), H(0xe0def4),
        H(0x6e6a86), H(0xeb6f92), H(0x31748f), H(0xf6c177), H(0x9ccfd8), H(0xc4a7e7), H(0xebbcba), H(0xe0def4)}}},
    {"Rosé Pine", ThemeColors{false, H(0xf2e9e1), H(0x575279), H(0xd7827e), H(0xfffaf3), 1.6f, H(0x286983), H(0xb4637a), H(0xea9d34),
       {H(0xea9d34), H(0x56949f), H(0x286983), H(0xb4637a), H(0x907aa9), H(0x797593)},
       {H(0xf2e9e1), H(0xb4637a), H(0x286983), H(0xea9d34), H(0x56949f), H(0x907aa9), H(0xd7827e), H(0x575279),
        H(0x9893a5), H(0xb4637a), H(0x286983), H(0xea9d34), H(0x56949f), H(0x907aa9), H(0xd7827e), H(0x575279)}}},
    {"Everforest", ThemeColors{true, H(0x232a2e), H(0xd3c6aa), H(0xa7c080), H(0x2d353b), 1.0f, H(0xa7c080), H(0xe67e80), H(0xdbbc7f),
       {H(0xdbbc7f), H(0x7fbbb3), H(0xa7c080), H(0xe67e80), H(0xd699b6), H(0x859289)},
       {H(0x4b565c), H(0xe67e80), H(0xa7c080), H(0xdbbc7f), H(0x7fbbb3), H(0xd699b6), H(0x83c092), H(0xd3c6aa),
        H(0x7a8478), H(0xe67e80), H(0xa7c080), H(0xdbbc7f), H(0x7fbbb3), H(0xd699b6), H(0x83c092), H(0xd3c6aa)}}},
#undef H
    // clang-format on
}};

// The fallbacks of the whole subsystem.
inline constexpr const ThemeColors& DEFAULT_DARK = BUILTIN_THEMES[0].theme;
// Bound by position, not by name: entry 0 must stay the dark default and entry 1 the light one.
// Putting a new theme in front of them would silently change every fallback.
inline constexpr const ThemeColors& DEFAULT_LIGHT = BUILTIN_THEMES[1].theme;

// Returns a reference into the static table, so it stays valid for the whole program and nothing
// is copied until the caller assigns it.
inline constexpr const ThemeColors& default_theme(bool dark) { return dark ? DEFAULT_DARK : DEFAULT_LIGHT; }

// Names of one mode are compared byte by byte, ASCII letters without case.
bool same_name(std::string_view a, std::string_view b);

// The first built-in theme of that mode with that name.
const BuiltinTheme* find_builtin(std::string_view name, bool dark);

}  // namespace appearance
