// The JSON form of a style: written as an object with all six keys, read from
// an object in any key order or from an array of the fields in order.
#include <nlohmann/json.hpp>

#include <array>
#include <fmt/format.h>
#include <set>

#include "avatar/style.hpp"
#include "base/file.hpp"

namespace avatar::style {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 6> kFieldOrder{"seed", "shape", "color", "material", "eyes", "motion"};

template <class E>
base::Status read_choice(std::optional<E>& out, std::string_view name, const json& v) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_string()) return base::fail(base::ErrorKind::Invalid, fmt::format("\"{}\" must be a string or null", name));
  const auto chosen = from_serial<E>(v.get_ref<const std::string&>());
  if (!chosen) return base::fail(base::ErrorKind::Invalid, fmt::format("unknown {} \"{}\"", name, v.get_ref<const std::string&>()));
  out = chosen;
  return {};
}

// Reads one field by name; other names are ignored whatever their value.
base::Status read_field(Style& s, std::string_view name, const json& v) {
  if (name == "seed") {
    if (!v.is_string()) return base::fail(base::ErrorKind::Invalid, "\"seed\" must be a string");
    s.seed = v.get<std::string>();
  } else if (name == "color") {
    if (v.is_null()) {
      s.color.reset();
    } else if (v.is_string()) {
      s.color = v.get<std::string>();
    } else {
      return base::fail(base::ErrorKind::Invalid, "\"color\" must be a string or null");
    }
  } else if (name == "shape") {
    return read_choice(s.shape, name, v);
  } else if (name == "material") {
    return read_choice(s.material, name, v);
  } else if (name == "eyes") {
    return read_choice(s.eyes, name, v);
  } else if (name == "motion") {
    return read_choice(s.motion, name, v);
  }
  return {};
}

template <class E>
json choice_json(const std::optional<E>& v) {
  return v ? json(std::string(serial_name(*v))) : json(nullptr);
}

// Builds a shallow copy of avatar.json's one value: the top-level object or
// array with its scalar members; a nested container becomes an empty object,
// which is enough to reject it where a field is expected and cheap to ignore
// under an unknown key. A repeated top-level key is an error. Nothing here
// recurses, so any depth of nesting is safe.
class ShallowReader final : public nlohmann::json_sax<json> {
 public:
  json root;
  std::string error;

  bool null() override { return scalar(json(nullptr)); }
  bool boolean(bool v) override { return scalar(json(v)); }
  bool number_integer(number_integer_t v) override { return scalar(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(json(v)); }
  bool string(string_t& v) override { return scalar(json(std::move(v))); }
  bool binary(binary_t&) override { return scalar(json::object()); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    if (!keys_.insert(k).second) {
      error = fmt::format("duplicate key \"{}\"", k);
      return false;
    }
    key_ = k;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  std::size_t depth_ = 0;
  std::set<std::string> keys_;
  std::string key_;

  bool scalar(json v) {
    if (depth_ == 0) {
      root = std::move(v);
      return true;
    }
    if (depth_ == 1) return member(std::move(v));
    return true;
  }

  bool open(json container) {
    bool ok = true;
    if (depth_ == 0) root = std::move(container);
    if (depth_ == 1) ok = member(json::object());
    ++depth_;
    return ok;
  }

  bool close() {
    --depth_;
    return true;
  }

  bool member(json v) {
    if (root.is_object()) {
      root[key_] = std::move(v);
      return true;
    }
    if (root.size() == kFieldOrder.size()) {
      error = "too many fields in avatar style array";
      return false;
    }
    root.push_back(std::move(v));
    return true;
  }
};

}  // namespace

base::Result<Style> Style::from_json(const json& value) {
  Style s;
  if (value.is_object()) {
    for (const auto& [name, v] : value.items()) QM_TRY(read_field(s, name, v));
    return s;
  }
  if (value.is_array()) {
    if (value.size() > kFieldOrder.size())
      return base::fail(base::ErrorKind::Invalid, "too many fields in avatar style array");
    for (std::size_t i = 0; i < value.size(); ++i) QM_TRY(read_field(s, kFieldOrder[i], value[i]));
    return s;
  }
  return base::fail(base::ErrorKind::Invalid, "an avatar style must be an object or an array");
}

json Style::to_json(const std::optional<Style>& style) {
  if (!style) return json(nullptr);
  json out = json::object();  // keys kept in alphabetical order
  out["seed"] = style->seed;
  out["shape"] = choice_json(style->shape);
  out["color"] = style->color ? json(*style->color) : json(nullptr);
  out["material"] = choice_json(style->material);
  out["eyes"] = choice_json(style->eyes);
  out["motion"] = choice_json(style->motion);
  return out;
}

std::string to_json_text(const std::optional<Style>& style) {
  // Ill-formed UTF-8 cannot come from the readers; replace it rather than throw.
  return Style::to_json(style).dump(-1, ' ', false, json::error_handler_t::replace);
}

base::Result<std::optional<Style>> parse_avatar_json(std::string_view text) {
  ShallowReader reader;
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &reader);
  } catch (const std::exception& e) {
    return base::fail(base::ErrorKind::Invalid, e.what());
  }
  if (!ok) return base::fail(base::ErrorKind::Invalid, reader.error.empty() ? "malformed JSON" : reader.error);
  if (reader.root.is_null()) return std::optional<Style>();
  auto style = Style::from_json(reader.root);
  if (!style) return std::unexpected(std::move(style).error());
  return std::optional<Style>(std::move(*style));
}

base::Status write_avatar_json(const std::filesystem::path& path, const std::optional<Style>& style) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return base::fail(base::ErrorKind::Io, fmt::format("Couldn't create {}: {}", path.parent_path().string(), ec.message()));
  return base::write_file_atomic(path, to_json_text(style));
}

std::optional<Style> read_avatar_json(const std::filesystem::path& path) {
  auto text = base::read_file(path, 1u << 20);
  if (!text) return std::nullopt;
  auto style = parse_avatar_json(*text);
  if (!style || !*style) return std::nullopt;
  return (*style)->sanitized();
}

}  // namespace avatar::style
