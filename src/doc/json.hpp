#pragma once
// The JSON form of pages, cards and cameras, as the workspace canvas file
// stores them, and the strict reader that files need.
//
// Writing: objects with their keys in declaration order (ordered_json);
// "kind" and data-less statuses as their variant name, Exited as
// {"Exited": code}; f32 values in the shortest decimal form that reads back
// to the same f32 (0.1f is written 0.1). JSON has no form for NaN and the
// infinities: they are written as the strings "NaN", "Infinity" and
// "-Infinity", which the reader takes back (it also reads null as NaN, the
// form other writers use), so a saved canvas never becomes unreadable.
//
// Reading: every key is required except a card's "parent"; unknown keys are
// skipped; numbers must fit their field; a record may also be an array of
// its field values in declaration order, and an enumeration an object whose
// single key is the variant name ({"Zone": null}). A key given twice fails,
// which only `parse_json` can see: parse files with it. Nesting deeper than
// kMaxJsonDepth fails while parsing, before anything deeper is built, so a
// hostile file cannot exhaust the stack of any later step.
//
// Text: a string that is not valid UTF-8 (a file name in another encoding)
// has no JSON string form; it is written as {"bytes":"<hex>"} and read back
// to the same bytes. Valid text is always written as a plain string.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <initializer_list>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "doc/lib.hpp"

namespace doc {

using Json = nlohmann::ordered_json;

// Parses one JSON text: nothing but white space may follow the value, and a
// key given twice in one object fails. Never throws.
inline constexpr std::size_t kMaxJsonDepth = 256;
base::Result<Json> parse_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

Json to_json(const Page& page);
Json to_json(const Node& node);
Json to_json(const Camera& cam);

base::Result<Page> page_from_json(const Json& j);
base::Result<Node> node_from_json(const Json& j);
base::Result<Camera> camera_from_json(const Json& j);

// --- Pieces for other records kept in the same files ---

// Text as a JSON value: a string, or the bytes form for text that is not UTF-8.
Json json_text(std::string_view bytes);
// Reads either form back to the exact bytes.
base::Result<std::string> text_from_json(const Json& j, std::string_view what);

// --- Writing straight into text ---
// The same bytes as dump() of the values above gives, without building them:
// a large canvas is written without a second copy of itself in memory.
void append_json_text(std::string& out, std::string_view bytes);
void append_json_uint(std::string& out, std::uint64_t v);
void append_json(std::string& out, const Page& page);
void append_json(std::string& out, const Node& node);
// A page's text is its head, its cards separated by commas, and its tail: a
// writer may make runs of its cards apart (on several threads) and join them.
void append_json_page_head(std::string& out, const Page& page);
void append_json_page_tail(std::string& out, const Page& page);

// A float as a JSON value: its shortest round-trip form, or the string form
// of a non-finite value.
Json json_f32(float v);
Json json_f64(double v);
// A double as the nearest float, as a correct conversion rounds it (NaN
// stays NaN, beyond the largest float rounds to it or to infinity).
float f32_of(double d);
// Reads what json_f32 / json_f64 wrote, or any JSON number.
base::Result<float> f32_from_json(const Json& j);
base::Result<double> f64_from_json(const Json& j);

// The fields of a record, by the strict rules above: `out[i]` points at the
// value of `names[i]`, or is null for an absent key whose bit is set in
// `optional_mask` (bit i for names[i]). `what` names the record in errors.
base::Status record_fields(const Json& j, std::initializer_list<std::string_view> names,
                           std::span<const Json*> out, std::string_view what,
                           std::uint32_t optional_mask = 0);

}  // namespace doc
