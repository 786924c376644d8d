#include "wire/wire.hpp"

namespace wire {

std::string_view describe(DecodeError e) {
  switch (e) {
    case DecodeError::EndOfData: return "end of data";
    case DecodeError::BadVarint: return "bad variable-length integer";
    case DecodeError::BadBool: return "bad bool";
    case DecodeError::BadUtf8: return "bad UTF-8";
    case DecodeError::BadOptionTag: return "bad optional-value tag";
    case DecodeError::UnknownVariant: return "unknown enumeration index";
  }
  return "bad message";
}

base::Error to_error(DecodeError e) {
  return base::Error(base::ErrorKind::Other, std::string(describe(e)));
}

bool valid_utf8(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* end = p + bytes.size();
  while (p != end) {
    // Most text is ASCII: skip it eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t chunk;
      std::memcpy(&chunk, p, 8);
      if (chunk & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    std::uint8_t b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    // Lead byte: its sequence length and the allowed range of the second byte
    // (which rules out overlong forms, surrogates and values past U+10FFFF).
    int len;
    std::uint8_t lo = 0x80, hi = 0xbf;
    if (b >= 0xc2 && b <= 0xdf) {
      len = 2;
    } else if (b >= 0xe0 && b <= 0xef) {
      len = 3;
      if (b == 0xe0) lo = 0xa0;
      if (b == 0xed) hi = 0x9f;
    } else if (b >= 0xf0 && b <= 0xf4) {
      len = 4;
      if (b == 0xf0) lo = 0x90;
      if (b == 0xf4) hi = 0x8f;
    } else {
      return false;
    }
    if (end - p < len) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i < len; ++i)
      if ((p[i] & 0xc0) != 0x80) return false;
    p += len;
  }
  return true;
}

}  // namespace wire
