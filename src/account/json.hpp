#pragma once
// JSON as the account code reads and writes it. Parsing is non-recursive,
// caps nesting depth, and remembers keys that repeat inside an object (the
// value keeps the last occurrence) so that strict readers of our own files
// can refuse them while replies from the backend simply keep the last value.
// Writing is pretty-printed with two-space indentation; free-form objects
// keep their keys in ascending byte order (nlohmann::json's map), records use
// ordered_json to keep their declared order.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace account::json {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

struct Doc {
  Json value;
  // Objects in `value` that held a key more than once, with those keys in the
  // order they repeated. Keyed by the object's storage, which is stable.
  std::unordered_map<const Json::object_t*, std::vector<std::string>> repeated;

  // The repeated keys of one object of this document (nullptr for none).
  const std::vector<std::string>* repeated_in(const Json& object) const;
};

// The whole text as one JSON value, surrounded only by space, tab, CR or LF.
// Nothing for text that is not JSON, holds invalid UTF-8 or nests deeper than
// 256 levels.
std::optional<Doc> parse(std::string_view text);

// A backend reply: the parsed value, or null when the text is empty, white
// space only or not JSON.
Json parse_or_null(std::string_view text);

// Two-space pretty print, UTF-8 kept as is (invalid bytes become U+FFFD).
std::string pretty(const Json& value);
std::string pretty(const Ordered& value);
// A free-form value as part of a record: its object keys in ascending order.
Ordered sorted(const Json& value);
// One-line form.
std::string compact(const Json& value);

// Reader error texts, worded like the usual Rust serde messages so that the
// sentences shown for a malformed reply are the ones the backend's own tools
// show: "invalid type: integer `5`, expected a string".
std::string unexpected(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string invalid_length(std::size_t length, std::string_view expected);

}  // namespace account::json
