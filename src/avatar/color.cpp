/*
 * Converts colours between text and channel bytes and measures their contrast. There are two
 * readers of different strictness: parse_hex validates and normalises outside text and can refuse
 * it, while rgb always returns a colour and falls back to black. Contrast goes through rgb, so
 * unreadable text is measured as black and no error is raised.
 */
#include "avatar/color.hpp"

#include <algorithm>
#include <cmath>

#include "avatar/seed.hpp"
#include "avatar/unicode.hpp"

namespace avatar::color {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length in bytes of the code point that ends at `end` (end > 0), for trimming
// from the back of well-formed or ill-formed text alike.
std::size_t last_code_point(std::string_view text, std::size_t end, char32_t& c) {
  // Steps back over at most three continuation bytes, as a UTF-8 character has no more than four
  // bytes.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  c = unicode::next(text, pos);
  if (pos != end) {  // not one whole code point: treat the last byte alone
    c = unicode::kReplacement;
    return 1;
  }
  return end - start;
}

double linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  // Undoes the sRGB transfer curve, as luminance must be summed in linear light; near black the
  // curve is a straight line.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(std::string_view text) {
  const Rgb c = rgb(text);
  return 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2]);
}

}  // namespace

std::optional<std::string> parse_hex(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    if (!seed::js_space(unicode::next(text, pos))) break;
    begin = pos;
  }
  std::size_t end = text.size();
  // The bound at begin keeps text made only of spaces from being trimmed past its start; it ends
  // up empty and is refused by the length test.
  while (end > begin) {
    char32_t c;
    const std::size_t n = last_code_point(text, end, c);
    if (!seed::js_space(c)) break;
    end -= n;
  }
  const std::string_view rest = text.substr(begin, end - begin);
  if ((rest.size() != 4 && rest.size() != 7) || rest[0] != '#') return std::nullopt;
  std::string out = "#";
  for (char c : rest.substr(1)) {
    if (hex_digit(c) < 0) return std::nullopt;
    const char lower = static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c);
    out.push_back(lower);
    // The short form doubles each digit: "#Fa0" becomes "#ffaa00".
    if (rest.size() == 4) out.push_back(lower);
  }
  return out;
}

Rgb rgb(std::string_view text) {
  if (text.empty() || text[0] != '#') return {0, 0, 0};
  std::string_view digits = text.substr(1);
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return {0, 0, 0};
  std::uint64_t value = 0;
  for (char c : digits) {
    const int d = hex_digit(c);
    if (d < 0) return {0, 0, 0};
    value = value * 16 + static_cast<std::uint64_t>(d);
    // Checked after every digit, so the 64-bit value can't wrap however long the text is. Leading
    // zeros are therefore harmless.
    if (value > 0xFFFFFFFFu) return {0, 0, 0};
  }
  // Keeps the low 24 bits: "#ff112233" gives 0x11, 0x22, 0x33. Short forms aren't expanded here,
  // so "#fa0" is the number 0x000fa0.
  return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value)};
}

std::string to_hex(Rgb c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (std::uint8_t v : c) {
    out.push_back(kDigits[v >> 4]);
    out.push_back(kDigits[v & 15]);
  }
  return out;
}

double contrast(std::string_view a, std::string_view b) {
  const double la = luminance(a), lb = luminance(b);
  // The 0.05 keeps the divisor above zero; white on black gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace avatar::color
