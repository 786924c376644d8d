/*
 * Reads, writes and mixes 8-bit colours. What to_hex writes parse_hex reads back unchanged, and
 * derived_surface goes through the same mix as any other blend. not_a_colour_message turns a
 * refused string into text fit for an error.
 */
#include "appearance/rgb.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "appearance/text.hpp"

namespace appearance {

std::optional<Rgb> Rgb::parse_hex(std::string_view input) {
  std::string_view s = text::trim(input);
  if (s.empty()) return std::nullopt;
  if (s.front() == '#') s.remove_prefix(1);
  // Exactly six bytes must remain, so the short form "#fff" and a lone "#" fail here.
  if (s.size() != 6) return std::nullopt;
  std::uint32_t v = 0;
  for (char ch : s) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  return Rgb::hex(v);
}

std::string Rgb::to_hex() const { return fmt::format("#{:02x}{:02x}{:02x}", r, g, b); }

std::uint8_t mix(std::uint8_t a, std::uint8_t b, float t) {
  // Each step rounded to single precision, in this order, so that every
  // derived tone comes out the same on every machine.
  const float fa = static_cast<float>(a);
  const float diff = static_cast<float>(b) - fa;
  const float prod = diff * t;
  const float sum = fa + prod;
  // 10 and 15 at 0.5 give 12.5 and so 13. The clamp comes before the cast because converting a
  // float outside the byte's range is undefined, and a t outside 0 to 1 can lead there.
  const float rounded = std::round(sum);  // halves away from zero
  return static_cast<std::uint8_t>(std::clamp(rounded, 0.0f, 255.0f));
}

Rgb mix(Rgb a, Rgb b, float t) { return Rgb{mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)}; }

Rgb derived_surface(Rgb background, Rgb foreground, bool dark) {
  // A background channel of 23 under text of 236 becomes 35 here; the light rule below ignores the
  // text and takes 100 to 232.
  if (dark) return mix(background, foreground, 0.056f);
  return mix(background, Rgb{255, 255, 255}, 0.85f);
}

float relative_luminance(Rgb c) {
  auto linear = [](std::uint8_t ch) {
    const float v = static_cast<float>(ch) / 255.0f;
    return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
  };
  return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b);
}

std::string not_a_colour_message(std::string_view raw) {
  std::string out = "\"";
  for (std::size_t i = 0; i < raw.size();) {
    const char32_t c = text::next_char(raw, i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        else text::append_utf8(out, c);
    }
  }
  out += "\" isn't a #rrggbb colour";
  return out;
}

}  // namespace appearance
