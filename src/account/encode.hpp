#pragma once
// Text encoders of the backend client: URL percent-encoding, the loopback
// callback's query, base64url for PKCE, and small text helpers.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace account::encode {

// Copies A-Z a-z 0-9 - . _ ~ and writes every other byte as %XX (upper case).
std::string percent_encode(std::string_view text);

// %XX (either case) gives that byte, "+" a space, anything else is copied;
// the bytes are then read as UTF-8 with invalid sequences replaced by U+FFFD.
std::string percent_decode(std::string_view text);

// The (key, value) pairs of the query after the first "?", in order, each
// percent-decoded; pieces without "=" are skipped.
std::vector<std::pair<std::string, std::string>> query_params(std::string_view text);

// RFC 4648 base64url without padding.
std::string base64url(std::span<const std::uint8_t> bytes);

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The text in double quotes with quotes, backslashes and control characters
// escaped (\" \\ \n \r \t, others as \u{xx}).
std::string quoted(std::string_view text);

// Unicode white space removed at both ends.
std::string trim(std::string_view text);

// Unicode lower case (full mapping for the letters whose lower case is longer).
std::string to_lower(std::string_view text);

}  // namespace account::encode
