// The canvas file reader used on load: simdjson parses the text into its
// tape (validating the JSON grammar, UTF-8 and the nesting depth at several
// GB/s), and the records are filled in from that tape. The rules are the
// event reader's, to the letter: every key required except
// a card's "parent", unknown keys skipped (their values may be anything but
// must still be free of repeated keys), a record may be the array of its
// values in order, an enumeration an object of one key, numbers must fit, a
// key given twice in any object fails, and so does nesting deeper than
// doc::kMaxJsonDepth. The event reader stays as the reference that the tests
// and the fuzz target hold this one to.
#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/hex.hpp"
#include "doc/json.hpp"
#include "ui/store/persist_format.hpp"

namespace ui::persist {

namespace {

namespace dom = simdjson::dom;
using Type = dom::element_type;

// Keys are a few bytes long: a byte loop beats a call to memcmp for each of
// the two dozen keys a card holds.
inline bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

class Walk {
 public:
  const char* error = nullptr;

  bool fail(const char* why) {
    if (!error) error = why;
    return false;
  }

  // ---- Single values ----

  // A non-negative integer of at most `max`: JSON's integers only, never a
  // number with a fraction or an exponent.
  bool unsigned_of(dom::element e, std::uint64_t max, std::uint64_t& out) {
    switch (e.type()) {
      case Type::INT64: {
        std::int64_t v = e.get_int64().value_unsafe();
        if (v < 0 || std::uint64_t(v) > max) return fail("not a number that fits");
        out = std::uint64_t(v);
        return true;
      }
      case Type::UINT64: {
        std::uint64_t v = e.get_uint64().value_unsafe();
        if (v > max) return fail("not a number that fits");
        out = v;
        return true;
      }
      default: return fail("not a number that fits");
    }
  }
  template <class U>
  bool uint(dom::element e, U& out) {
    std::uint64_t v;
    if (!unsigned_of(e, std::numeric_limits<U>::max(), v)) return false;
    out = U(v);
    return true;
  }
  bool i32(dom::element e, std::int32_t& out) {
    if (e.type() == Type::INT64) {
      std::int64_t v = e.get_int64().value_unsafe();
      if (v < INT32_MIN || v > INT32_MAX) return fail("exit code: not an integer that fits");
      out = std::int32_t(v);
      return true;
    }
    // An unsigned integer past int64 is past int32 too.
    return fail("exit code: not an integer that fits");
  }
  bool f64(dom::element e, double& out) {
    switch (e.type()) {
      case Type::INT64: out = double(e.get_int64().value_unsafe()); return true;
      case Type::UINT64: out = double(e.get_uint64().value_unsafe()); return true;
      case Type::DOUBLE: out = e.get_double().value_unsafe(); return true;
      case Type::NULL_VALUE: out = std::numeric_limits<double>::quiet_NaN(); return true;
      case Type::STRING: {
        std::string_view s = e.get_string().value_unsafe();
        if (s == "NaN") out = std::numeric_limits<double>::quiet_NaN();
        else if (s == "Infinity") out = std::numeric_limits<double>::infinity();
        else if (s == "-Infinity") out = -std::numeric_limits<double>::infinity();
        else return fail("number: not a number");
        return true;
      }
      default: return fail("number: not a number");
    }
  }
  bool f32(dom::element e, float& out) {
    double d;
    if (!f64(e, d)) return false;
    out = doc::f32_of(d);
    return true;
  }
  bool boolean(dom::element e, bool& out) {
    if (e.type() != Type::BOOL) return fail("not a boolean");
    out = e.get_bool().value_unsafe();
    return true;
  }
  bool parent(dom::element e, std::optional<std::uint64_t>& out) {
    if (e.type() == Type::NULL_VALUE) {
      out.reset();
      return true;
    }
    std::uint64_t v;
    if (!unsigned_of(e, UINT64_MAX, v)) return false;
    out = v;
    return true;
  }
  // A string, or {"bytes": "<hex>"} for text that is not UTF-8.
  bool text(dom::element e, std::string& out) {
    if (e.type() == Type::STRING) {
      std::string_view s = e.get_string().value_unsafe();
      out.assign(s.data(), s.size());
      return true;
    }
    if (e.type() != Type::OBJECT) return fail("text: not a string");
    dom::object o = e.get_object().value_unsafe();
    if (o.size() != 1) return fail("text: not a string");
    dom::key_value_pair kv = *o.begin();
    if (!same_key(kv.key, "bytes") || kv.value.type() != Type::STRING) return fail("text: not a string");
    auto bytes = base::from_hex(kv.value.get_string().value_unsafe());
    if (!bytes) return fail("text: not a string");
    out.assign(bytes->begin(), bytes->end());
    return true;
  }
  bool kind(dom::element e, doc::Kind& out) {
    std::string_view name;
    if (e.type() == Type::STRING) {
      name = e.get_string().value_unsafe();
    } else if (e.type() == Type::OBJECT) {
      dom::object o = e.get_object().value_unsafe();
      if (o.size() != 1) return fail("kind: not a variant");
      dom::key_value_pair kv = *o.begin();
      if (kv.value.type() != Type::NULL_VALUE) return fail("a variant that carries no data");
      name = kv.key;
    } else {
      return fail("not a variant");
    }
    for (std::uint32_t i = 0; i < doc::kKindCount; ++i)
      if (same_key(doc::kind_name(doc::Kind(i)), name)) {
        out = doc::Kind(i);
        return true;
      }
    return fail("kind: unknown variant");
  }
  bool status(dom::element e, doc::Status& out) {
    std::string_view name;
    dom::element value;
    bool has_value = false;
    if (e.type() == Type::STRING) {
      name = e.get_string().value_unsafe();
    } else if (e.type() == Type::OBJECT) {
      dom::object o = e.get_object().value_unsafe();
      if (o.size() != 1) return fail("status: not a variant");
      dom::key_value_pair kv = *o.begin();
      name = kv.key;
      value = kv.value;
      has_value = true;
    } else {
      return fail("not a variant");
    }
    for (std::uint32_t i = 0; i < doc::Status::kCount; ++i) {
      auto v = doc::Status::Variant(i);
      if (!same_key(doc::status_name(v), name)) continue;
      if (v == doc::Status::Exited) {
        if (!has_value) return fail("status: Exited needs its exit code");
        out = doc::Status(v);
        return i32(value, out.code);
      }
      if (has_value && value.type() != Type::NULL_VALUE) return fail("a variant that carries no data");
      out = doc::Status(v);
      return true;
    }
    return fail("status: unknown variant");
  }

  // ---- Records ----

  // The values of a record's fields: from its array form (exactly one value
  // per field), or from its object form, where each key may come once,
  // unknown keys are skipped and every field but the optional ones must be
  // there. Absent optional fields stay unset in `present`.
  template <std::size_t N>
  bool fields(dom::element e, const std::string_view (&names)[N], dom::element (&out)[N], std::uint32_t& present,
              std::uint32_t optional, const char* what_missing) {
    present = 0;
    if (e.type() == Type::ARRAY) {
      dom::array a = e.get_array().value_unsafe();
      if (a.size() != N) return fail("a record with the wrong number of values");
      std::size_t i = 0;
      for (dom::element v : a) out[i++] = v;
      present = (1u << N) - 1;
      return true;
    }
    if (e.type() != Type::OBJECT) return fail("a record that is not an object");
    dom::object o = e.get_object().value_unsafe();
    unknown_.clear();
    many_ = false;
    std::size_t hint = 0;  // files list the keys in declaration order
    for (dom::key_value_pair kv : o) {
      std::size_t i = hint < N && same_key(names[hint], kv.key) ? hint : index_of(names, kv.key);
      if (i == N) {
        if (!new_unknown(kv.key)) return fail("a key is given twice");
        if (!skip(kv.value)) return false;
        continue;
      }
      if (present & (1u << i)) return fail("a key is given twice");
      present |= 1u << i;
      out[i] = kv.value;
      hint = i + 1;
    }
    if ((present | optional) != (1u << N) - 1) return fail(what_missing);
    return true;
  }

  bool vec2(dom::element e, doc::Vec2& v) {
    static constexpr std::string_view kNames[] = {"x", "y"};
    dom::element f[2];
    std::uint32_t present;
    return fields(e, kNames, f, present, 0, "point: a key is missing") && f32(f[0], v.x) && f32(f[1], v.y);
  }
  bool rect(dom::element e, doc::Rect& r) {
    static constexpr std::string_view kNames[] = {"min", "max"};
    dom::element f[2];
    std::uint32_t present;
    return fields(e, kNames, f, present, 0, "rect: a key is missing") && vec2(f[0], r.min) && vec2(f[1], r.max);
  }
  bool camera(dom::element e, doc::Camera& c) {
    static constexpr std::string_view kNames[] = {"pos", "zoom"};
    dom::element f[2];
    std::uint32_t present;
    return fields(e, kNames, f, present, 0, "camera: a key is missing") && vec2(f[0], c.pos) && f32(f[1], c.zoom);
  }
  bool node(dom::element e, doc::Node& n) {
    static constexpr std::string_view kNames[] = {"id",   "parent",  "order", "name",         "kind", "rect",
                                                  "text", "path",    "command", "owner",      "shared_input",
                                                  "cols", "rows",    "status",  "color",      "visible", "locked"};
    dom::element f[17];
    std::uint32_t present;
    if (!fields(e, kNames, f, present, 1u << 1, "card: a key is missing")) return false;
    return uint(f[0], n.id) && (!(present & 2u) || parent(f[1], n.parent)) && f64(f[2], n.order) &&
           text(f[3], n.name) && kind(f[4], n.kind) && rect(f[5], n.rect) && text(f[6], n.text) &&
           text(f[7], n.path) && text(f[8], n.command) && uint(f[9], n.owner) && boolean(f[10], n.shared_input) &&
           uint(f[11], n.cols) && uint(f[12], n.rows) && status(f[13], n.status) && uint(f[14], n.color) &&
           boolean(f[15], n.visible) && boolean(f[16], n.locked);
  }
  bool page(dom::element e, doc::Page& p) {
    static constexpr std::string_view kNames[] = {"id", "name", "nodes", "cam"};
    dom::element f[4];
    std::uint32_t present;
    if (!fields(e, kNames, f, present, 0, "page: a key is missing")) return false;
    if (!uint(f[0], p.id) || !text(f[1], p.name)) return false;
    if (f[2].type() != Type::ARRAY) return fail("page: \"nodes\" is not an array");
    dom::array nodes = f[2].get_array().value_unsafe();
    // Exactly as many as the file holds: a grown vector would keep up to
    // twice the room for as long as the canvas is open.
    p.nodes.reserve(nodes.size());
    for (dom::element n : nodes)
      if (!node(n, p.nodes.emplace_back())) return false;
    return camera(f[3], p.cam);
  }
  bool top(dom::element e, Saved& s) {
    static constexpr std::string_view kNames[] = {"version", "root", "next_id", "page", "pages"};
    dom::element f[5];
    std::uint32_t present;
    if (!fields(e, kNames, f, present, 0, "canvas file: a key is missing")) return false;
    std::string root;
    if (!uint(f[0], s.version) || !text(f[1], root) || !uint(f[2], s.next_id) || !uint(f[3], s.page)) return false;
    if (f[4].type() != Type::ARRAY) return fail("canvas file: bad pages");
    dom::array pages = f[4].get_array().value_unsafe();
    s.pages.reserve(pages.size());
    for (dom::element p : pages)
      if (!page(p, s.pages.emplace_back())) return false;
    s.root = std::move(root);
    return true;
  }

 private:
  template <std::size_t N>
  static std::size_t index_of(const std::string_view (&names)[N], std::string_view key) {
    for (std::size_t i = 0; i < N; ++i)
      if (same_key(names[i], key)) return i;
    return N;
  }

  // The unknown keys of the record being read: a short list, a set once
  // there are many.
  bool new_unknown(std::string_view key) {
    if (!many_) {
      for (std::string_view k : unknown_)
        if (k == key) return false;
      unknown_.push_back(key);
      if (unknown_.size() > kFewKeys) {
        many_ = true;
        unknown_set_.clear();
        unknown_set_.insert(unknown_.begin(), unknown_.end());
      }
      return true;
    }
    return unknown_set_.insert(key).second;
  }

  // A value nothing reads: anything goes, but no object inside it may give a
  // key twice. The parser has already bounded the nesting.
  bool skip(dom::element e) {
    if (e.type() == Type::ARRAY) {
      dom::array a = e.get_array().value_unsafe();
      for (dom::element v : a)
        if (!skip(v)) return false;
      return true;
    }
    if (e.type() != Type::OBJECT) return true;
    dom::object o = e.get_object().value_unsafe();
    if (!unique_keys(o)) return fail("a key is given twice");
    for (dom::key_value_pair kv : o)
      if (!skip(kv.value)) return false;
    return true;
  }
  static bool unique_keys(dom::object o) {
    const std::size_t n = o.size();
    if (n < 2) return true;
    if (n <= kFewKeys) {
      std::string_view keys[kFewKeys];
      std::size_t count = 0;
      for (dom::key_value_pair kv : o) {
        for (std::size_t i = 0; i < count; ++i)
          if (keys[i] == kv.key) return false;
        keys[count++] = kv.key;
      }
      return true;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(n);
    for (dom::key_value_pair kv : o)
      if (!seen.insert(kv.key).second) return false;
    return true;
  }

  static constexpr std::size_t kFewKeys = 32;
  std::vector<std::string_view> unknown_;
  std::unordered_set<std::string_view> unknown_set_;
  bool many_ = false;
};

base::Result<Saved> parse_padded(const char* data, std::size_t size, bool padded) {
  dom::parser parser;
  if (parser.allocate(size, doc::kMaxJsonDepth) != simdjson::SUCCESS)
    return base::fail(base::ErrorKind::Invalid, "canvas file: too large to read");
  dom::element root;
  const simdjson::error_code err = parser.parse(data, size, /*realloc_if_needed=*/!padded).get(root);
  if (err == simdjson::NUMBER_ERROR) {
    // An integer beyond 64 bits is valid JSON that reads as a float; simdjson
    // refuses it. Such files are rare enough to take the slower reader,
    // which also tells a number that is merely malformed.
    return parse_saved_events(std::string_view(data, size));
  }
  if (err) return base::fail(base::ErrorKind::Invalid, std::string("canvas file: ") + simdjson::error_message(err));
  Saved s;
  Walk walk;
  if (!walk.top(root, s)) return base::fail(base::ErrorKind::Invalid, std::string("canvas file: ") + walk.error);
  return s;
}

}  // namespace

namespace {

// The text the event reader's parser sees: it passes over a byte order mark
// at the start and takes a NUL byte outside a string as the end of the text
// (inside a string a NUL is an error either way, and so is the string cut
// short there).
std::string_view as_events_see(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (const void* nul = std::memchr(text.data(), 0, text.size()))
    text = text.substr(0, std::size_t(static_cast<const char*>(nul) - text.data()));
  return text;
}

}  // namespace

base::Result<Saved> parse_saved(std::string_view text) {
  text = as_events_see(text);
  return parse_padded(text.data(), text.size(), false);
}

base::Result<Saved> parse_saved_file(std::string& text) {
  // The parser reads up to a block past the end: room for it spares a copy.
  if (text.capacity() < text.size() + simdjson::SIMDJSON_PADDING) text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  std::string_view seen = as_events_see(text);
  return parse_padded(seen.data(), seen.size(), true);
}

}  // namespace ui::persist
