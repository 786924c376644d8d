#pragma once
// Small UTF-8 helpers for names typed by people. The input is valid UTF-8
// (it comes out of the JSON reader); invalid bytes are treated as U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

namespace appearance::text {

// Decodes the character at s[i], advancing i past it.
char32_t next_char(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t c);

// The Unicode White_Space property, as the standard trim of the system's
// string type uses it.
bool is_space(char32_t c);

// The first word of `s`: leading white space (Unicode's) skipped, up to the
// next white space.
std::string_view first_word(std::string_view s);
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);

// Number of characters (code points).
std::size_t char_count(std::string_view s);
// The first n characters.
std::string_view first_chars(std::string_view s, std::size_t n);

// Valid UTF-8 kept, every invalid byte replaced by U+FFFD: for messages that
// quote outside bytes.
std::string sanitize(std::string_view s);

}  // namespace appearance::text
