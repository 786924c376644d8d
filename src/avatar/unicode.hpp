#pragma once
// Small UTF-8 and Unicode helpers shared by the avatar module: lossy decoding
// (each ill-formed sequence becomes U+FFFD, as browsers decode), encoding,
// canonical composition and the full default lower-case mapping.
#include <cstddef>
#include <string>
#include <string_view>

namespace avatar::unicode {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[pos], advancing pos past it. An ill-formed
// sequence yields U+FFFD and advances past its maximal valid prefix (at least
// one byte). pos must be below text.size().
char32_t next(std::string_view text, std::size_t& pos);

std::u32string decode(std::string_view text);
void append(std::string& out, char32_t c);
std::string encode(std::u32string_view text);

// True when the text is well-formed UTF-8 (no surrogates, nothing above U+10FFFF).
bool valid(std::string_view text);

// Canonical composition (NFC) of the text; ill-formed bytes become U+FFFD first.
std::u32string nfc(std::string_view text);

// The full default lower-case mapping: each code point's lower-case mapping,
// U+0130 to "i" + U+0307, and capital sigma to final sigma at the end of a word.
std::u32string to_lower(std::u32string_view text);

}  // namespace avatar::unicode
