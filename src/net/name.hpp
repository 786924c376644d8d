#pragma once
// Names that arrive from the network, made safe to show.
#include <string>
#include <string_view>

namespace net {

// Control, bidirectional-control and invisible characters become spaces,
// white space is trimmed at both ends, and at most 80 characters are kept.
// Invalid UTF-8 sequences become U+FFFD first.
std::string plain_name(std::string_view text);

// UTF-8 text with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace net
