/*
 * Cleans a style and lists the editor colours as hex text. Cleaning rebuilds the seed code point
 * by code point and gives up if the result is blank; otherwise a copy gets the new seed and the
 * reparsed colour, its other choices unchanged.
 */
#include "avatar/style.hpp"

#include "avatar/color.hpp"
#include "avatar/unicode.hpp"

namespace avatar::style {
namespace {

constexpr std::size_t kSeedMax = 64;

bool control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The Unicode White_Space property.
bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::optional<Style> Style::sanitized() const {
  std::string kept;
  std::size_t count = 0;
  // Starts true so that a seed with nothing kept counts as blank.
  bool blank = true;
  // The limit counts kept code points, not bytes; dropped controls use none of it. Sixty-four
  // spaces followed by a letter still count as blank.
  for (std::size_t pos = 0; pos < seed.size() && count < kSeedMax;) {
    const char32_t c = unicode::next(seed, pos);
    if (control(c)) continue;
    unicode::append(kept, c);
    ++count;
    blank = blank && white_space(c);
  }
  if (blank) return std::nullopt;
  Style out = *this;
  out.seed = std::move(kept);
  if (out.color) out.color = color::parse_hex(*out.color);
  return out;
}

std::vector<std::string> palette() {
  static constexpr color::Rgb kColors[] = {
      {233, 95, 73},  {231, 170, 64}, {202, 228, 35}, {102, 227, 29}, {49, 230, 73},  {73, 233, 174},
      {73, 211, 233}, {73, 132, 233}, {95, 73, 233},  {170, 64, 231}, {228, 35, 202}, {227, 29, 102},
  };
  std::vector<std::string> out;
  out.reserve(std::size(kColors));
  for (const auto& c : kColors) out.push_back(color::to_hex(c));
  return out;
}

}  // namespace avatar::style
