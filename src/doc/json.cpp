#include "doc/json.hpp"

#include "base/hex.hpp"
#include "base/utf8.hpp"

#include <array>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace doc {

namespace {

using base::ErrorKind;

std::unexpected<base::Error> invalid(std::string_view what, std::string_view problem) {
  return base::fail(ErrorKind::Invalid, std::string(what) + ": " + std::string(problem));
}

// Builds the value from the parser's events, like nlohmann's own DOM parser,
// with two differences that files from disk need: nesting deeper than the cap
// stops the parse before anything deeper is built, and a key given twice in
// one object fails. Object members are gathered in a plain vector while the
// object is open and moved into the value when it closes, so a growing object
// never copies the values already in it.
class Builder {
 public:
  explicit Builder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool b) { return put(Json(b)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(Json::string_t& s) { return put(Json(std::move(s))); }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(true); }
  bool key(Json::string_t& k) {
    Level& l = levels_[depth_ - 1];
    if (l.many) {
      if (!l.many->insert(k).second) return fail("a key is given twice");
    } else {
      for (const auto& m : l.members)
        if (m.first == k) return fail("a key is given twice");
      if (l.members.size() >= kFewKeys) {
        l.many = std::make_unique<std::unordered_set<std::string>>();
        for (const auto& m : l.members) l.many->insert(m.first);
        l.many->insert(k);
      }
    }
    l.members.emplace_back(std::move(k), Json());
    return true;
  }
  bool end_object() {
    Level& l = levels_[depth_ - 1];
    Json::object_t obj;
    auto& vec = static_cast<Json::object_t::Container&>(obj);
    vec.reserve(l.members.size());
    for (auto& m : l.members) vec.emplace_back(std::move(m.first), std::move(m.second));
    l.members.clear();
    l.many.reset();
    *l.value = Json(std::move(obj));
    return close();
  }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    if (error_.empty()) error_ = "not a valid JSON text";
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  static constexpr std::size_t kFewKeys = 32;
  struct Level {
    Json* value = nullptr;  // where the finished container goes
    bool object = false;
    std::vector<std::pair<std::string, Json>> members;  // an open object's members
    std::unique_ptr<std::unordered_set<std::string>> many;
  };

  bool fail(const char* why) {
    error_ = why;
    return false;
  }
  // The place of the next value: the root, the next array element or the
  // value of the key just read.
  Json* slot() {
    if (depth_ == 0) return &root_;
    Level& l = levels_[depth_ - 1];
    if (l.object) return &l.members.back().second;
    auto& arr = l.value->get_ref<Json::array_t&>();
    arr.emplace_back();
    return &arr.back();
  }
  bool put(Json v) {
    *slot() = std::move(v);
    return true;
  }
  bool open(bool object) {
    if (depth_ >= max_depth_) return fail("nested too deeply");
    Json* at = slot();
    if (!object) *at = Json::array();
    if (levels_.size() == depth_) levels_.emplace_back();
    Level& l = levels_[depth_++];
    l.value = at;
    l.object = object;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t max_depth_;
  std::size_t depth_ = 0;
  std::vector<Level> levels_;  // kept between containers so their buffers are reused
  Json root_;
  std::string error_;
};

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest to the shortest decimal that reads back as `f`, so that
// the JSON writer (which prints doubles in their shortest form) prints the
// float's shortest form: 0.1f becomes 0.1, not 0.10000000149011612.
double shortest_double(float f) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  if (ec != std::errc()) return f;
  const char* p = buf;
  bool negative = *p == '-';
  if (negative) ++p;
  std::uint64_t mantissa = 0;
  int digits = 0, exp10 = 0;
  bool fraction = false;
  for (; p < end && ((*p >= '0' && *p <= '9') || *p == '.'); ++p) {
    if (*p == '.') {
      fraction = true;
      continue;
    }
    if (++digits > 19) return f;
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    if (fraction) --exp10;
  }
  if (p < end && *p == 'e') {
    ++p;
    bool neg_exp = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    int e = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) e = e * 10 + (*p - '0');
    exp10 += neg_exp ? -e : e;
  }
  // Exact when the mantissa and the power of ten are both exact doubles: one
  // correctly rounded operation. Other values keep the float's exact value,
  // which also reads back exactly, only longer.
  if (mantissa > (std::uint64_t(1) << 53) || exp10 > 22 || exp10 < -22) return f;
  double d = static_cast<double>(mantissa);
  d = exp10 >= 0 ? d * kPow10[exp10] : d / kPow10[-exp10];
  if (negative) d = -d;
  return static_cast<float>(d) == f ? d : static_cast<double>(f);
}

Json non_finite(double v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "Infinity" : "-Infinity";
}

base::Result<std::uint64_t> uint_from_json(const Json& j, std::uint64_t max,
                                           std::string_view what) {
  std::uint64_t v;
  if (j.is_number_unsigned()) {
    v = j.get<std::uint64_t>();
  } else if (j.is_number_integer() && j.get<std::int64_t>() >= 0) {
    v = static_cast<std::uint64_t>(j.get<std::int64_t>());
  } else {
    return invalid(what, "not an unsigned integer");
  }
  if (v > max) return invalid(what, "out of range");
  return v;
}

base::Result<std::int32_t> i32_from_json(const Json& j, std::string_view what) {
  if (j.is_number_unsigned()) {
    auto v = j.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(INT32_MAX)) return invalid(what, "out of range");
    return static_cast<std::int32_t>(v);
  }
  if (j.is_number_integer()) {
    auto v = j.get<std::int64_t>();
    if (v < INT32_MIN || v > INT32_MAX) return invalid(what, "out of range");
    return static_cast<std::int32_t>(v);
  }
  return invalid(what, "not an integer");
}

base::Result<std::string> string_from_json(const Json& j, std::string_view what) { return text_from_json(j, what); }

base::Result<bool> bool_from_json(const Json& j, std::string_view what) {
  if (!j.is_boolean()) return invalid(what, "not a boolean");
  return j.get<bool>();
}

// An enumeration: a bare variant name, or an object whose single key is the
// name. `value` is null for the bare form.
struct Variant {
  std::string_view name;
  const Json* value = nullptr;
};

base::Result<Variant> variant_from_json(const Json& j, std::string_view what) {
  if (j.is_string()) return Variant{j.get_ref<const std::string&>(), nullptr};
  if (j.is_object() && j.size() == 1) return Variant{j.begin().key(), &j.begin().value()};
  return invalid(what, "not a variant");
}

base::Result<Kind> kind_from_json(const Json& j) {
  Variant v = QM_TRY_VALUE(variant_from_json(j, "kind"));
  if (v.value && !v.value->is_null()) return invalid("kind", "carries no data");
  for (std::uint32_t i = 0; i < kKindCount; ++i)
    if (kind_name(static_cast<Kind>(i)) == v.name) return static_cast<Kind>(i);
  return invalid("kind", "unknown variant");
}

base::Result<Status> status_from_json(const Json& j) {
  Variant v = QM_TRY_VALUE(variant_from_json(j, "status"));
  if (v.name == status_name(Status::Exited)) {
    if (!v.value) return invalid("status", "Exited needs its exit code");
    return Status::exited(QM_TRY_VALUE(i32_from_json(*v.value, "exit code")));
  }
  if (v.value && !v.value->is_null()) return invalid("status", "carries no data");
  for (std::uint32_t i = 0; i < Status::kCount; ++i) {
    auto variant = static_cast<Status::Variant>(i);
    if (status_name(variant) == v.name) return Status(variant);
  }
  return invalid("status", "unknown variant");
}

// A small object with its keys in the given order.
Json object_of(std::initializer_list<std::pair<const char*, Json>> fields) {
  Json::object_t obj;
  for (const auto& [key, value] : fields) obj.emplace_back(key, value);
  return Json(std::move(obj));
}

Json status_to_json(Status s) {
  if (s.variant != Status::Exited) return std::string(status_name(s.variant));
  return object_of({{"Exited", s.code}});
}

base::Result<Vec2> vec2_from_json(const Json& j, std::string_view what) {
  const Json* f[2];
  QM_TRY(record_fields(j, {"x", "y"}, f, what));
  return Vec2{QM_TRY_VALUE(f32_from_json(*f[0])), QM_TRY_VALUE(f32_from_json(*f[1]))};
}

Json vec2_to_json(Vec2 v) { return object_of({{"x", json_f32(v.x)}, {"y", json_f32(v.y)}}); }

base::Result<Rect> rect_from_json(const Json& j) {
  const Json* f[2];
  QM_TRY(record_fields(j, {"min", "max"}, f, "rect"));
  return Rect{QM_TRY_VALUE(vec2_from_json(*f[0], "point")),
              QM_TRY_VALUE(vec2_from_json(*f[1], "point"))};
}

Json rect_to_json(const Rect& r) {
  return object_of({{"min", vec2_to_json(r.min)}, {"max", vec2_to_json(r.max)}});
}

}  // namespace

base::Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
  Builder builder(max_depth);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                         /*strict=*/true);
  } catch (const std::exception& e) {
    return invalid("JSON", e.what());
  }
  if (!ok) return invalid("JSON", builder.error().empty() ? "not a valid JSON text" : builder.error());
  return builder.take();
}

base::Status record_fields(const Json& j, std::initializer_list<std::string_view> names,
                           std::span<const Json*> out, std::string_view what,
                           std::uint32_t optional_mask) {
  const std::size_t n = names.size();
  if (out.size() < n) return invalid(what, "too few output slots");
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), nullptr);
  if (j.is_array()) {
    if (j.size() != n) return invalid(what, "wrong number of values");
    for (std::size_t i = 0; i < n; ++i) out[i] = &j[i];
    return {};
  }
  if (!j.is_object()) return invalid(what, "not an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    std::size_t i = 0;
    for (std::string_view name : names) {
      if (name == it.key()) break;
      ++i;
    }
    if (i == n) continue;  // unknown keys are skipped
    if (out[i]) return invalid(what, "a key is given twice");
    out[i] = &it.value();
  }
  std::size_t i = 0;
  for (std::string_view name : names) {
    if (!out[i] && !(optional_mask & (1u << i)))
      return invalid(what, "missing key \"" + std::string(name) + "\"");
    ++i;
  }
  return {};
}

Json json_f32(float v) {
  if (!std::isfinite(v)) return non_finite(v);
  return Json(shortest_double(v));
}

Json json_f64(double v) {
  if (!std::isfinite(v)) return non_finite(v);
  return Json(v);
}

base::Result<double> f64_from_json(const Json& j) {
  if (j.is_number()) return j.get<double>();
  if (j.is_null()) return std::numeric_limits<double>::quiet_NaN();
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (s == "Infinity") return std::numeric_limits<double>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  }
  return invalid("number", "not a number");
}

float f32_of(double d) {
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  constexpr double kMax = std::numeric_limits<float>::max();
  if (std::fabs(d) > kMax) {
    // Past the largest float: round to it, or to infinity beyond the halfway
    // point to the next power of two, as a correct conversion would.
    constexpr double kHalfway = 0x1.ffffffp127;
    float big = std::fabs(d) < kHalfway ? std::numeric_limits<float>::max()
                                        : std::numeric_limits<float>::infinity();
    return d < 0 ? -big : big;
  }
  return static_cast<float>(d);
}

base::Result<float> f32_from_json(const Json& j) { return f32_of(QM_TRY_VALUE(f64_from_json(j))); }

Json to_json(const Camera& cam) {
  return object_of({{"pos", vec2_to_json(cam.pos)}, {"zoom", json_f32(cam.zoom)}});
}

base::Result<Camera> camera_from_json(const Json& j) {
  const Json* f[2];
  QM_TRY(record_fields(j, {"pos", "zoom"}, f, "camera"));
  Camera cam;
  cam.pos = QM_TRY_VALUE(vec2_from_json(*f[0], "camera position"));
  cam.zoom = QM_TRY_VALUE(f32_from_json(*f[1]));
  return cam;
}

Json to_json(const Node& n) {
  Json::object_t obj;
  obj.emplace_back("id", n.id);
  obj.emplace_back("parent", n.parent ? Json(*n.parent) : Json(nullptr));
  obj.emplace_back("order", json_f64(n.order));
  obj.emplace_back("name", json_text(n.name));
  obj.emplace_back("kind", std::string(kind_name(n.kind)));
  obj.emplace_back("rect", rect_to_json(n.rect));
  obj.emplace_back("text", json_text(n.text));
  obj.emplace_back("path", json_text(n.path));
  obj.emplace_back("command", json_text(n.command));
  obj.emplace_back("owner", n.owner);
  obj.emplace_back("shared_input", n.shared_input);
  obj.emplace_back("cols", n.cols);
  obj.emplace_back("rows", n.rows);
  obj.emplace_back("status", status_to_json(n.status));
  obj.emplace_back("color", n.color);
  obj.emplace_back("visible", n.visible);
  obj.emplace_back("locked", n.locked);
  return Json(std::move(obj));
}

base::Result<Node> node_from_json(const Json& j) {
  const Json* f[17];
  QM_TRY(record_fields(j,
                       {"id", "parent", "order", "name", "kind", "rect", "text", "path", "command",
                        "owner", "shared_input", "cols", "rows", "status", "color", "visible",
                        "locked"},
                       f, "card", /*optional: parent*/ 1u << 1));
  Node n;
  n.id = QM_TRY_VALUE(uint_from_json(*f[0], UINT64_MAX, "id"));
  if (f[1] && !f[1]->is_null()) n.parent = QM_TRY_VALUE(uint_from_json(*f[1], UINT64_MAX, "parent"));
  n.order = QM_TRY_VALUE(f64_from_json(*f[2]));
  n.name = QM_TRY_VALUE(string_from_json(*f[3], "name"));
  n.kind = QM_TRY_VALUE(kind_from_json(*f[4]));
  n.rect = QM_TRY_VALUE(rect_from_json(*f[5]));
  n.text = QM_TRY_VALUE(string_from_json(*f[6], "text"));
  n.path = QM_TRY_VALUE(string_from_json(*f[7], "path"));
  n.command = QM_TRY_VALUE(string_from_json(*f[8], "command"));
  n.owner = static_cast<std::uint32_t>(QM_TRY_VALUE(uint_from_json(*f[9], UINT32_MAX, "owner")));
  n.shared_input = QM_TRY_VALUE(bool_from_json(*f[10], "shared_input"));
  n.cols = static_cast<std::uint16_t>(QM_TRY_VALUE(uint_from_json(*f[11], UINT16_MAX, "cols")));
  n.rows = static_cast<std::uint16_t>(QM_TRY_VALUE(uint_from_json(*f[12], UINT16_MAX, "rows")));
  n.status = QM_TRY_VALUE(status_from_json(*f[13]));
  n.color = static_cast<std::uint8_t>(QM_TRY_VALUE(uint_from_json(*f[14], UINT8_MAX, "color")));
  n.visible = QM_TRY_VALUE(bool_from_json(*f[15], "visible"));
  n.locked = QM_TRY_VALUE(bool_from_json(*f[16], "locked"));
  return n;
}

Json to_json(const Page& page) {
  Json j = Json::object();
  j["id"] = page.id;
  j["name"] = json_text(page.name);
  Json& nodes = j["nodes"] = Json::array();
  nodes.get_ref<Json::array_t&>().reserve(page.nodes.size());
  for (const Node& n : page.nodes) nodes.push_back(to_json(n));
  j["cam"] = to_json(page.cam);
  return j;
}

base::Result<Page> page_from_json(const Json& j) {
  const Json* f[4];
  QM_TRY(record_fields(j, {"id", "name", "nodes", "cam"}, f, "page"));
  Page page;
  page.id = QM_TRY_VALUE(uint_from_json(*f[0], UINT64_MAX, "page id"));
  page.name = QM_TRY_VALUE(string_from_json(*f[1], "page name"));
  if (!f[2]->is_array()) return invalid("page", "\"nodes\" is not an array");
  page.nodes.reserve(f[2]->size());
  for (const Json& n : *f[2]) page.nodes.push_back(QM_TRY_VALUE(node_from_json(n)));
  page.cam = QM_TRY_VALUE(camera_from_json(*f[3]));
  return page;
}

// ---- Text ----

Json json_text(std::string_view bytes) {
  if (base::valid_utf8(bytes)) return std::string(bytes);
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return object_of({{"bytes", base::to_hex(std::span(p, bytes.size()))}});
}

base::Result<std::string> text_from_json(const Json& j, std::string_view what) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_object() && j.size() == 1 && j.begin().key() == "bytes" && j.begin().value().is_string()) {
    if (auto b = base::from_hex(j.begin().value().get_ref<const std::string&>()))
      return std::string(b->begin(), b->end());
  }
  return invalid(what, "not a string");
}

// ---- Writing straight into text ----
//
// The writers put bytes through a raw cursor into room reserved beforehand
// for the most they can write, so no byte pays for a capacity check.

namespace {

// The most bytes a text takes written: every byte escaped as \u00xx (a
// non-UTF-8 text as hex takes less), and its quotes or its {"bytes":...}.
constexpr std::size_t most_for_text(std::size_t n) { return 6 * n + 16; }
// The most a number takes: a double's shortest form, with room for the
// conversion's own scratch.
constexpr std::size_t kMostNumber = 64;

template <std::size_t N>
char* put(char* w, const char (&s)[N]) {
  std::memcpy(w, s, N - 1);
  return w + N - 1;
}

char* put_bytes(char* w, std::string_view s) {
  std::memcpy(w, s.data(), s.size());
  return w + s.size();
}

char* put_escaped(char* w, std::string_view s) {
  // nlohmann's escaping: the two-character forms, \u00xx for the other
  // control characters, everything else as it is.
  static constexpr char kHex[] = "0123456789abcdef";
  // Whether any of a word's eight bytes is below 0x20, '"' or '\\' (the
  // usual bit tricks; exact for "any", which is all the skip needs).
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  auto needs_escape = [](std::uint64_t v) {
    auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    return ((v - kOnes * 0x20) & ~v & kHigh) | zero_byte(v ^ (kOnes * '"')) | zero_byte(v ^ (kOnes * '\\'));
  };
  *w++ = '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    while (i + 8 <= s.size()) {
      std::uint64_t v;
      std::memcpy(&v, s.data() + i, 8);
      if (needs_escape(v)) break;
      i += 8;
    }
    if (i >= s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    w = put_bytes(w, s.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': w = put(w, "\\\""); break;
      case '\\': w = put(w, "\\\\"); break;
      case '\b': w = put(w, "\\b"); break;
      case '\f': w = put(w, "\\f"); break;
      case '\n': w = put(w, "\\n"); break;
      case '\r': w = put(w, "\\r"); break;
      case '\t': w = put(w, "\\t"); break;
      default: {
        const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        std::memcpy(w, u, 6);
        w += 6;
      }
    }
  }
  w = put_bytes(w, s.substr(run));
  *w++ = '"';
  return w;
}

// A fixed name of ours (a kind, a status): plain letters that never need
// escaping, so the escape scan is skipped.
char* put_name(char* w, std::string_view name) {
  *w++ = '"';
  w = put_bytes(w, name);
  *w++ = '"';
  return w;
}

char* put_text(char* w, std::string_view bytes) {
  if (base::valid_utf8(bytes)) return put_escaped(w, bytes);
  w = put(w, "{\"bytes\":\"");
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : bytes) {
    *w++ = kHex[c >> 4];
    *w++ = kHex[c & 15];
  }
  return put(w, "\"}");
}

template <class Int>
char* put_int(char* w, Int v) {
  return std::to_chars(w, w + kMostNumber, v).ptr;
}

char* put_double(char* w, double v) {
  if (!std::isfinite(v)) return put_escaped(w, std::isnan(v) ? "NaN" : v > 0 ? "Infinity" : "-Infinity");
  // A whole number below 10^15 (card orders mostly are) in the JSON
  // library's form, its digits and ".0", without the shortest-form search;
  // -0 keeps the library's path for its sign.
  if (std::fabs(v) < 1e15 && v == std::trunc(v) && !(v == 0 && std::signbit(v)))
    return put(put_int(w, static_cast<std::int64_t>(v)), ".0");
  // The JSON library's own shortest form, so the bytes match dump().
  return nlohmann::detail::to_chars(w, w + kMostNumber, v);
}

char* put_f32(char* w, float v) {
  if (!std::isfinite(v)) return put_double(w, v);
  // Whole numbers below 2^24 and eighths below 2^16 (most coordinates) are
  // exact in a float and their exact decimal is the shortest that reads
  // back (any shorter one is at least 0.005 away, more than half the
  // spacing of floats there): written without the conversion. -0 keeps it.
  if (const float a = std::fabs(v); a < 16777216.0f && !(v == 0 && std::signbit(v))) {
    static constexpr std::string_view kEighths[] = {".0", ".125", ".25", ".375", ".5", ".625", ".75", ".875"};
    if (a == std::trunc(a) || (a < 65536.0f && a * 8 == std::trunc(a * 8))) {
      const auto eighths = static_cast<std::uint32_t>(a * 8);
      if (v < 0) *w++ = '-';
      return put_bytes(put_int(w, eighths / 8), kEighths[eighths % 8]);
    }
  }
  // Most coordinates print the same from the float's own shortest form as
  // from the double path below, which costs three conversions: a plain
  // decimal with a point as it is, a whole number below 10^15 with ".0"
  // after it (the JSON library's form). Exponents take the double path.
  auto [end, ec] = std::to_chars(w, w + kMostNumber, v);
  if (ec == std::errc() && std::find(w, end, 'e') == end) {
    if (std::find(w, end, '.') != end) return end;
    if (end - w - (w[0] == '-' ? 1 : 0) <= 15) return put(end, ".0");
  }
  return put_double(w, shortest_double(v));
}

char* put_vec2(char* w, Vec2 v) {
  w = put(w, "{\"x\":");
  w = put_f32(w, v.x);
  w = put(w, ",\"y\":");
  w = put_f32(w, v.y);
  *w++ = '}';
  return w;
}

char* put_bool(char* w, bool b) { return b ? put(w, "true") : put(w, "false"); }

// Appends at most `most` bytes written by `fill(char* cursor) -> end`.
template <class Fill>
void append_with(std::string& out, std::size_t most, Fill fill) {
  const std::size_t at = out.size();
  out.resize_and_overwrite(at + most, [&](char* p, std::size_t) { return std::size_t(fill(p + at) - p); });
}

void append_f32(std::string& out, float v) {
  append_with(out, kMostNumber, [&](char* w) { return put_f32(w, v); });
}

void append_vec2(std::string& out, Vec2 v) {
  append_with(out, 2 * kMostNumber + 16, [&](char* w) { return put_vec2(w, v); });
}

}  // namespace

void append_json_text(std::string& out, std::string_view bytes) {
  append_with(out, most_for_text(bytes.size()), [&](char* w) { return put_text(w, bytes); });
}

void append_json_uint(std::string& out, std::uint64_t v) {
  append_with(out, kMostNumber, [&](char* w) { return put_int(w, v); });
}

void append_json(std::string& out, const Node& n) {
  // The fixed part: the keys and up to twelve numbers.
  const std::size_t most = 512 + 16 * kMostNumber + most_for_text(n.name.size()) + most_for_text(n.text.size()) +
                           most_for_text(n.path.size()) + most_for_text(n.command.size());
  append_with(out, most, [&](char* w) {
    w = put(w, "{\"id\":");
    w = put_int(w, n.id);
    w = put(w, ",\"parent\":");
    w = n.parent ? put_int(w, *n.parent) : put(w, "null");
    w = put(w, ",\"order\":");
    w = put_double(w, n.order);
    w = put(w, ",\"name\":");
    w = put_text(w, n.name);
    w = put(w, ",\"kind\":");
    w = put_name(w, kind_name(n.kind));
    w = put(w, ",\"rect\":{\"min\":");
    w = put_vec2(w, n.rect.min);
    w = put(w, ",\"max\":");
    w = put_vec2(w, n.rect.max);
    w = put(w, "},\"text\":");
    w = put_text(w, n.text);
    w = put(w, ",\"path\":");
    w = put_text(w, n.path);
    w = put(w, ",\"command\":");
    w = put_text(w, n.command);
    w = put(w, ",\"owner\":");
    w = put_int(w, n.owner);
    w = put(w, ",\"shared_input\":");
    w = put_bool(w, n.shared_input);
    w = put(w, ",\"cols\":");
    w = put_int(w, n.cols);
    w = put(w, ",\"rows\":");
    w = put_int(w, n.rows);
    w = put(w, ",\"status\":");
    if (n.status.variant == Status::Exited) {
      w = put(w, "{\"Exited\":");
      w = put_int(w, n.status.code);
      *w++ = '}';
    } else {
      w = put_name(w, status_name(n.status.variant));
    }
    w = put(w, ",\"color\":");
    w = put_int(w, n.color);
    w = put(w, ",\"visible\":");
    w = put_bool(w, n.visible);
    w = put(w, ",\"locked\":");
    w = put_bool(w, n.locked);
    *w++ = '}';
    return w;
  });
}

void append_json_page_head(std::string& out, const Page& page) {
  out += "{\"id\":";
  append_json_uint(out, page.id);
  out += ",\"name\":";
  append_json_text(out, page.name);
  out += ",\"nodes\":[";
}

void append_json_page_tail(std::string& out, const Page& page) {
  out += "],\"cam\":{\"pos\":";
  append_vec2(out, page.cam.pos);
  out += ",\"zoom\":";
  append_f32(out, page.cam.zoom);
  out += "}}";
}

void append_json(std::string& out, const Page& page) {
  append_json_page_head(out, page);
  for (std::size_t i = 0; i < page.nodes.size(); ++i) {
    if (i) out += ',';
    append_json(out, page.nodes[i]);
  }
  append_json_page_tail(out, page);
}

}  // namespace doc
