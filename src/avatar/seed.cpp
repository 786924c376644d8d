/*
 * Reduces identifiers to a canonical spelling and hashes text to a number. normalize_id produces
 * UTF-8 that cyrb53 can then walk, but neither calls the other, so a caller wanting hashes that
 * ignore case and outer spaces must normalise first. Both hash functions feed UTF-16 units to one
 * mixer and differ only in where the units come from.
 */
#include "avatar/seed.hpp"

#include "avatar/unicode.hpp"

namespace avatar::seed {
namespace {

struct Cyrb53 {
  std::uint32_t h1, h2;

  explicit Cyrb53(std::uint32_t seed) : h1(0xdeadbeefu ^ seed), h2(0x41c6ce57u ^ seed) {}

  void unit(std::uint32_t c) {
    h1 = (h1 ^ c) * 2654435761u;
    h2 = (h2 ^ c) * 1597334677u;
  }

  std::uint64_t finish() {
    // The order matters: h2 below mixes in the h1 just computed here, not the old one.
    h1 = ((h1 ^ (h1 >> 16)) * 2246822507u) ^ ((h2 ^ (h2 >> 13)) * 3266489909u);
    h2 = ((h2 ^ (h2 >> 16)) * 2246822507u) ^ ((h1 ^ (h1 >> 13)) * 3266489909u);
    return (static_cast<std::uint64_t>(h2 & 0x1fffffu) << 32) | h1;
  }
};

}  // namespace

bool js_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::string normalize_id(std::string_view id) {
  const std::u32string composed = unicode::nfc(id);
  // For an identifier of spaces alone, begin reaches end and the result is an empty string.
  std::size_t begin = 0, end = composed.size();
  while (begin < end && js_space(composed[begin])) ++begin;
  while (end > begin && js_space(composed[end - 1])) --end;
  const std::u32string lower = unicode::to_lower(std::u32string_view(composed).substr(begin, end - begin));
  return unicode::encode(lower);
}

std::uint64_t cyrb53(std::string_view text, std::uint32_t seed) {
  Cyrb53 h(seed);
  for (std::size_t pos = 0; pos < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      h.unit(b);
      ++pos;
      continue;
    }
    const char32_t c = unicode::next(text, pos);
    if (c < 0x10000) {
      h.unit(c);
    } else {
      // U+1F600 leaves 0xF600 here, giving units 0xD83D and 0xDE00.
      const char32_t v = c - 0x10000;
      h.unit(0xD800 + (v >> 10));
      h.unit(0xDC00 + (v & 0x3FF));
    }
  }
  return h.finish();
}

std::uint64_t cyrb53_units(std::span<const char16_t> units, std::uint32_t seed) {
  Cyrb53 h(seed);
  for (char16_t u : units) h.unit(u);
  return h.finish();
}

}  // namespace avatar::seed
