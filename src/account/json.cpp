/*
 * Parses JSON text into a Doc through nlohmann's event interface, writes values back as text and
 * words the errors of strict readers. parse feeds a Builder, which hangs each value into the tree
 * as it arrives and notes repeated keys by the address of the object holding them. Those addresses
 * survive a move of the Doc but not a copy of its value, so repeated_in must be asked about
 * objects inside the original. The writers replace invalid UTF-8 instead of throwing.
 */
#include "account/json.hpp"

#include <fmt/format.h>

#include <cmath>

#include "account/encode.hpp"

namespace account::json {
namespace {

// Counts open arrays and objects together: the 256th is accepted and the 257th stops the parse.
constexpr std::size_t kMaxDepth = 256;

// Builds the value like nlohmann's own DOM parser, but records repeated keys
// and refuses excessive nesting.
class Builder {
 public:
  explicit Builder(Doc& doc) : doc_(doc) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool b) { return put(Json(b)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(Json::string_t& s) { return put(Json(std::move(s))); }
  // JSON text has no binary values, so this event is refused.
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) {
    if (stack_.size() >= kMaxDepth) return false;
    Json* v = place(Json(Json::value_t::object));
    if (!v) return false;
    stack_.push_back(v);
    return true;
  }
  bool key(Json::string_t& k) {
    auto& obj = stack_.back()->get_ref<Json::object_t&>();
    auto it = obj.find(k);
    if (it != obj.end()) {
      // One entry per repetition: {"a":1,"a":2,"a":3} keeps 3 and records "a" twice.
      doc_.repeated[&obj].push_back(k);
      it->second = Json();  // the later value replaces the earlier one
      slot_ = &it->second;
    } else {
      // The null put here is a placeholder that the next value event overwrites through slot_.
      slot_ = &obj.emplace(k, Json()).first->second;
    }
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (stack_.size() >= kMaxDepth) return false;
    Json* v = place(Json(Json::value_t::array));
    if (!v) return false;
    stack_.push_back(v);
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  bool put(Json v) { return place(std::move(v)) != nullptr; }
  // Stores a value where the parse stands, as the root, at the end of the open array or under the
  // last key, and returns its address, or nullptr for a second root. Containers push that address
  // on stack_ so that their children land inside them.
  Json* place(Json v) {
    if (stack_.empty()) {
      if (have_root_) return nullptr;
      have_root_ = true;
      doc_.value = std::move(v);
      return &doc_.value;
    }
    Json* top = stack_.back();
    if (top->is_array()) {
      auto& arr = top->get_ref<Json::array_t&>();
      arr.push_back(std::move(v));
      return &arr.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }

  Doc& doc_;
  // The open containers, outermost first. A parent array gets no new element while its child is
  // open, so growth cannot move a container that is still on the stack.
  std::vector<Json*> stack_;
  // Where the value of the last key goes. It is used before another key can change it, and map
  // nodes stay put when keys are added.
  Json* slot_ = nullptr;
  bool have_root_ = false;
};

bool only_json_space(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

}  // namespace

// Looks up by address, not by content: an equal object from elsewhere gives nullptr.
const std::vector<std::string>* Doc::repeated_in(const Json& object) const {
  if (!object.is_object()) return nullptr;
  auto it = repeated.find(&object.get_ref<const Json::object_t&>());
  return it == repeated.end() ? nullptr : &it->second;
}

std::optional<Doc> parse(std::string_view text) {
  Doc doc;
  Builder builder(doc);
  // Leading and trailing JSON white space only: nlohmann accepts the same set.
  bool ok = false;
  try {
    // The last argument makes trailing text after the value an error, so "1 2" is refused.
    ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
  } catch (...) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  return doc;
}

// A reply of literal null gives the same result as a blank or malformed one, so callers cannot
// tell them apart.
Json parse_or_null(std::string_view text) {
  if (only_json_space(text)) return Json(nullptr);
  auto doc = parse(text);
  if (!doc) return Json(nullptr);
  return std::move(doc->value);
}

std::string pretty(const Json& value) {
  // The replace handler matters: by default dump throws on a string with invalid UTF-8.
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}
std::string pretty(const Ordered& value) {
  return value.dump(2, ' ', false, Ordered::error_handler_t::replace);
}
Ordered sorted(const Json& value) {
  // Json keeps object keys in ascending byte order; a round trip through the
  // text keeps that order in the ordered form.
  try {
    // compact has already replaced invalid bytes, which the parser would otherwise reject.
    return Ordered::parse(compact(value));
  } catch (...) {
    return Ordered(nullptr);
  }
}

std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: {
      double d = v.get<double>();
      std::string s = fmt::format("{}", d);
      // A whole number such as 5.0 may be formatted as "5"; the suffix makes it "5.0", so it
      // cannot be mistaken for an integer. Forms like "1e+20" are left alone.
      if (std::isfinite(d) && s.find_first_of(".eE") == std::string::npos) s += ".0";
      return fmt::format("floating point `{}`", s);
    }
    case Json::value_t::string: return "string " + encode::quoted(v.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected(value), expected);
}
std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }
std::string duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }
std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

}  // namespace account::json
