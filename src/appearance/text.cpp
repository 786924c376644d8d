/*
 * Walks UTF-8 text one character at a time to trim, count, cut and repair it. next_char drives
 * most of the loops: it moves the index forward by at least one byte, so they end on broken input
 * too. The trimming and cutting functions return views into the caller's text, which must outlive
 * them.
 */
#include "appearance/text.hpp"

#include "base/utf8.hpp"

namespace appearance::text {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid sequence at s[i], or 0 when it is not valid UTF-8.
std::size_t valid_length(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  char32_t min = 0;
  // 0xC0 and 0xC1 are left out since they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  char32_t c = b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Rejects overlong forms such as E0 80 80, surrogates such as ED A0 80, and F4 90 80 80, which
  // would be 0x110000.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}
}  // namespace

// The index must be below s.size(). A bad sequence costs one byte at a time, so a cut-off E2 82
// gives two replacement characters.
char32_t next_char(std::string_view s, std::size_t& i) {
  const std::size_t len = valid_length(s, i);
  if (len == 0) {
    ++i;
    return kReplacement;
  }
  const unsigned char b0 = static_cast<unsigned char>(s[i]);
  // A single byte is taken whole, because the mask for a len of 1 would be 0x3F and turn 'A'
  // (0x41) into 0x01.
  char32_t c = len == 1 ? b0 : (b0 & (0x7F >> len));
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return c;
}

void append_utf8(std::string& out, char32_t c) { base::append_utf8(out, c); }

bool is_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_end(std::string_view s) {
  // Walk forward, remembering where the last non-space character ended.
  std::size_t i = 0;
  std::size_t end = 0;
  while (i < s.size()) {
    const char32_t c = next_char(s, i);
    if (!is_space(c)) end = i;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    if (!is_space(next_char(s, j))) break;
    i = j;
  }
  return trim_end(s.substr(i));
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) next_char(s, i);
  return n;
}

// The cut never splits a valid character, and an n beyond the end returns the whole text.
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) next_char(s, i);
  return s.substr(0, i);
}

// The result can outgrow the reserved size, as one bad byte becomes the three bytes of U+FFFD.
std::string sanitize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = valid_length(s, i);
    if (len == 0) {
      append_utf8(out, kReplacement);
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

// "  Nord Light" gives "Nord", and text of white space alone gives an empty view.
std::string_view first_word(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t k = i;
    if (!is_space(next_char(s, k))) break;
    i = k;
  }
  std::size_t j = i;
  while (j < s.size()) {
    std::size_t k = j;
    if (is_space(next_char(s, k))) break;
    j = k;
  }
  return s.substr(i, j - i);
}

}  // namespace appearance::text
