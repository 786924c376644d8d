#pragma once
#include <string>
#include <string_view>

namespace base {

// Appends the UTF-8 form of one code point (the caller passes a valid scalar value).
void append_utf8(std::string& out, char32_t c);

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF, no cut-off sequence.
bool valid_utf8(std::string_view s);

}  // namespace base
