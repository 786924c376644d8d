#pragma once
#include <string>

namespace base {

// Appends the UTF-8 form of one code point (the caller passes a valid scalar value).
void append_utf8(std::string& out, char32_t c);

}  // namespace base
