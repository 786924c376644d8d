#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Lower-case hexadecimal, two digits a byte.
std::string to_hex(std::span<const std::uint8_t> bytes);
std::string to_hex(std::span<const std::byte> bytes);
// Accepts upper and lower case; fails on odd length or a non-hex digit.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);
// Sixteen lower-case digits of a u64, most significant first.
std::string hex16(std::uint64_t v);

}  // namespace base
