/*
 * Converts text between the forms that URLs, sign-in and messages need: percent encoding, query
 * parameters, base64url, quoting, trimming and lower case. The functions that work on characters
 * first pass their input through utf8_lossy(), which replaces broken UTF-8 with U+FFFD. Their
 * loops can then rely on decode_one() to step over whole code points. percent_encode(),
 * base64url() and quoted() work byte by byte and don't check the encoding.
 */
#include "account/encode.hpp"

#include <utf8proc.h>

#include <fmt/format.h>

namespace account::encode {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Doesn't check cp, so surrogates and values above U+10FFFF must be kept out by the caller. For
// U+00E9, the top bits give 0xC0 | 3 = 0xC3 and the low six give 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one code point at s[i]; returns its length, or the length of the
// maximal invalid prefix (at least 1) with cp set to U+FFFD.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  cp = 0xFFFD;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t need;
  // These bounds apply to the second byte and are narrowed for four lead bytes. E0 and F0 would
  // otherwise allow overlong forms, ED surrogates, and F4 values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, the overlong leads C0 and C1, and F5 upwards can't start a
    // character, so one byte is skipped.
    return 1;
  }
  // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or three
  // following bytes.
  char32_t v = c & (0x3F >> need);
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return k;
    unsigned char x = b(i + k);
    // The offending byte isn't consumed, as it may start a character of its own. In E2 82 41 this
    // returns 2, and the 41 is then read as "A".
    if (x < lo || x > hi) return k;
    lo = 0x80;
    hi = 0xBF;
    v = (v << 6) | (x & 0x3F);
  }
  cp = v;
  return need + 1;
}

bool is_white(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

}  // namespace

// Works on the UTF-8 bytes, so "é" becomes %C3%A9. A space becomes %20, never "+".
std::string percent_encode(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    // Both digits must exist and be hexadecimal; otherwise the "%" is kept as it stands. Decoded
    // bytes aren't scanned again, so "%2541" gives "%41" and "a%2Bb+c" gives "a+b c".
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 3;
    } else {
      bytes += c == '+' ? ' ' : c;
      i += 1;
    }
  }
  // Repaired only at the end, because one character may be spread over several escapes.
  return utf8_lossy(bytes);
}

std::vector<std::pair<std::string, std::string>> query_params(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  auto q = text.find('?');
  if (q == std::string_view::npos) return out;
  std::string_view rest = text.substr(q + 1);
  for (;;) {
    auto amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    // Split before decoding, so an escaped "&" or "=" stays inside its value. In "?a=1&b&c=", b is
    // dropped for having no "=", while c is kept with an empty value. Repeated names stay in
    // order.
    if (auto eq = piece.find('='); eq != std::string_view::npos)
      out.emplace_back(percent_decode(piece.substr(0, eq)), percent_decode(piece.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return out;
}

std::string base64url(std::span<const std::uint8_t> bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The exact length without padding: 1, 2 and 3 bytes give 2, 3 and 4 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  // The one or two bytes left over are filled up with zero bits, and no "=" is added. A single
  // 0xFF gives the indexes 63 and 48, which is "_w".
  std::size_t left = bytes.size() - i;
  if (left == 1) {
    std::uint32_t v = bytes[i] << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
  } else if (left == 2) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp;
    std::size_t n = decode_one(bytes, i, cp);
    // decode_one() reports U+FFFD both for broken input and for a real U+FFFD in the text. The
    // real one is three bytes starting with EF, a length that a broken sequence with that lead
    // never reaches.
    if (cp == 0xFFFD && !(n == 3 && static_cast<unsigned char>(bytes[i]) == 0xEF))
      append_utf8(out, 0xFFFD);
    else
      out.append(bytes.substr(i, n));
    i += n;
  }
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string trim(std::string_view text) {
  std::string s = utf8_lossy(text);
  std::string_view v = s;
  std::size_t begin = 0, end = v.size();
  // Forward over leading white space.
  while (begin < end) {
    char32_t cp;
    std::size_t n = decode_one(v, begin, cp);
    if (!is_white(cp)) break;
    begin += n;
  }
  // Backward: find the last non-white code point.
  std::size_t last_end = begin;
  // Runs forward because code points are decoded from their first byte. last_end moves past each
  // non-white one, so inner spaces stay and trailing ones fall off; text that is all white leaves
  // it at begin and gives an empty string.
  for (std::size_t i = begin; i < end;) {
    char32_t cp;
    std::size_t n = decode_one(v, i, cp);
    i += n;
    if (!is_white(cp)) last_end = i;
  }
  return std::string(v.substr(begin, last_end - begin));
}

std::string to_lower(std::string_view text) {
  std::string s = utf8_lossy(text);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t n = decode_one(s, i, cp);
    i += n;
    if (cp == 0x130) {  // İ lower-cases to i followed by a combining dot
      out += "i\xCC\x87";
      continue;
    }
    // This call maps one code point to one, which is why the two-code-point result above is
    // written by hand.
    append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
  }
  return out;
}

}  // namespace account::encode
