#pragma once
// Identity of an avatar: every identifier is normalised, then hashed with
// cyrb53, so that the same person gets the same face on every computer.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace avatar::seed {

// The white space that normalisation trims from both ends of an identifier
// (U+0009..U+000D, U+0020, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000, U+FEFF).
bool js_space(char32_t c);

// NFC, then outer js_space trimmed, then the full lower-case mapping. Ill-formed
// UTF-8 bytes are read as U+FFFD.
std::string normalize_id(std::string_view id);

// The 53-bit cyrb53 hash of the text's UTF-16 code units (a code point above
// U+FFFF counts as its two surrogates). The result is below 2^53.
std::uint64_t cyrb53(std::string_view text, std::uint32_t seed);

// The same over code units given directly.
std::uint64_t cyrb53_units(std::span<const char16_t> units, std::uint32_t seed);

}  // namespace avatar::seed
