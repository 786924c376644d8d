// The canvas file reader: cards are filled in straight from the JSON
// parser's events, so a large file is read without first building a JSON
// value of the whole canvas (a hundred thousand cards made some ten million
// small allocations that way). The rules are those of the document's own JSON form, to
// the letter: every key required except a card's "parent", unknown keys skipped
// (their values may be anything), a record may be the array of its values in
// order, an enumeration may be an object of one key, numbers must fit, a key
// given twice in any object fails, and so does nesting deeper than
// doc::kMaxJsonDepth, anywhere in the text.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/hex.hpp"
#include "doc/json.hpp"
#include "ui/store/persist_format.hpp"

namespace ui::persist {

namespace {

using doc::Json;

// What a place in the file holds.
enum class T : std::uint8_t {
  Skip,  // the value of an unknown key: anything
  // Records: an object of named fields or the array of their values.
  Top,
  Page,
  Node,
  Rect,
  Vec2,
  Camera,
  // Lists.
  Pages,
  Nodes,
  // Single values.
  Version,
  U64,
  U32,
  U16,
  U8,
  Parent,  // an id or null
  I32,
  F64,
  F32,
  Bool,
  Text,    // a string, or {"bytes": "<hex>"}
  Kind,    // a variant name, or {"<name>": null}
  Status,  // a variant name, {"<name>": null} or {"Exited": <code>}
  Null,    // the null after a data-less variant's name
  Hex,     // the hex string of the bytes form
  Extra,   // a value past the end of a record's array form
  // The one-key objects of the last three.
  TextObject,
  KindObject,
  StatusObject,
};

struct Record {
  std::initializer_list<std::string_view> names;
  std::initializer_list<T> types;
  std::uint32_t optional = 0;  // bit i: names[i] may be left out
};

const Record kTop{{"version", "root", "next_id", "page", "pages"}, {T::Version, T::Text, T::U64, T::U64, T::Pages}};
const Record kPage{{"id", "name", "nodes", "cam"}, {T::U64, T::Text, T::Nodes, T::Camera}};
const Record kNode{{"id", "parent", "order", "name", "kind", "rect", "text", "path", "command", "owner", "shared_input",
                    "cols", "rows", "status", "color", "visible", "locked"},
                   {T::U64, T::Parent, T::F64, T::Text, T::Kind, T::Rect, T::Text, T::Text, T::Text, T::U32, T::Bool,
                    T::U16, T::U16, T::Status, T::U8, T::Bool, T::Bool},
                   1u << 1};
const Record kRect{{"min", "max"}, {T::Vec2, T::Vec2}};
const Record kVec2{{"x", "y"}, {T::F32, T::F32}};
const Record kCamera{{"pos", "zoom"}, {T::Vec2, T::F32}};

const Record* record_of(T t) {
  switch (t) {
    case T::Top: return &kTop;
    case T::Page: return &kPage;
    case T::Node: return &kNode;
    case T::Rect: return &kRect;
    case T::Vec2: return &kVec2;
    case T::Camera: return &kCamera;
    default: return nullptr;
  }
}

// Where a value goes: its type and the field it fills (null for skipped
// values).
struct Slot {
  T type = T::Skip;
  void* dest = nullptr;
};

// The text of the root folder is gathered here before it becomes a path.
struct TopDest {
  Saved* saved;
  std::string* root;
};

Slot field(T record, void* base, std::size_t i) {
  switch (record) {
    case T::Top: {
      auto* d = static_cast<TopDest*>(base);
      void* at[] = {&d->saved->version, d->root, &d->saved->next_id, &d->saved->page, &d->saved->pages};
      return {kTop.types.begin()[i], at[i]};
    }
    case T::Page: {
      auto* p = static_cast<doc::Page*>(base);
      void* at[] = {&p->id, &p->name, &p->nodes, &p->cam};
      return {kPage.types.begin()[i], at[i]};
    }
    case T::Node: {
      auto* n = static_cast<doc::Node*>(base);
      void* at[] = {&n->id,      &n->parent, &n->order,        &n->name, &n->kind,   &n->rect,
                    &n->text,    &n->path,   &n->command,      &n->owner, &n->shared_input,
                    &n->cols,    &n->rows,   &n->status,       &n->color, &n->visible, &n->locked};
      return {kNode.types.begin()[i], at[i]};
    }
    case T::Rect: {
      auto* r = static_cast<doc::Rect*>(base);
      return {T::Vec2, i == 0 ? &r->min : &r->max};
    }
    case T::Vec2: {
      auto* v = static_cast<doc::Vec2*>(base);
      return {T::F32, i == 0 ? &v->x : &v->y};
    }
    case T::Camera: {
      auto* c = static_cast<doc::Camera*>(base);
      return i == 0 ? Slot{T::Vec2, &c->pos} : Slot{T::F32, &c->zoom};
    }
    default: return {};
  }
}

// A number's value as the JSON value would hold it.
struct Number {
  enum { Signed, Unsigned, Float } form;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  double as_double() const { return form == Signed ? double(i) : form == Unsigned ? double(u) : d; }
};

class Reader {
 public:
  Reader(Saved& saved, std::string& root) : top_{&saved, &root} {}

  // --- The parser's events ---
  bool null() {
    Slot s = next();
    switch (s.type) {
      case T::Skip:
      case T::Null:
      case T::Parent: return true;  // a card without parent
      case T::F64: *static_cast<double*>(s.dest) = std::numeric_limits<double>::quiet_NaN(); return true;
      case T::F32: *static_cast<float*>(s.dest) = std::numeric_limits<float>::quiet_NaN(); return true;
      default: return wrong(s.type);
    }
  }
  bool boolean(bool b) {
    Slot s = next();
    if (s.type == T::Skip) return true;
    if (s.type != T::Bool) return wrong(s.type);
    *static_cast<bool*>(s.dest) = b;
    return true;
  }
  bool number_integer(Json::number_integer_t v) { return number({Number::Signed, v, 0, 0}); }
  bool number_unsigned(Json::number_unsigned_t v) { return number({Number::Unsigned, 0, v, 0}); }
  bool number_float(Json::number_float_t v, const std::string&) { return number({Number::Float, 0, 0, v}); }
  bool string(Json::string_t& text) {
    Slot s = next();
    switch (s.type) {
      case T::Skip: return true;
      // Copied, not moved: the parser's buffer keeps its room for the next.
      case T::Text: *static_cast<std::string*>(s.dest) = text; return true;
      case T::Hex: {
        auto bytes = base::from_hex(text);
        if (!bytes) return fail("text: not a string");
        static_cast<std::string*>(s.dest)->assign(bytes->begin(), bytes->end());
        return true;
      }
      case T::F64:
      case T::F32: {
        double d;
        if (text == "NaN") d = std::numeric_limits<double>::quiet_NaN();
        else if (text == "Infinity") d = std::numeric_limits<double>::infinity();
        else if (text == "-Infinity") d = -std::numeric_limits<double>::infinity();
        else return wrong(s.type);
        if (s.type == T::F64) *static_cast<double*>(s.dest) = d;
        else *static_cast<float*>(s.dest) = doc::f32_of(d);
        return true;
      }
      case T::Kind:
        for (std::uint32_t i = 0; i < doc::kKindCount; ++i)
          if (doc::kind_name(doc::Kind(i)) == text) {
            *static_cast<doc::Kind*>(s.dest) = doc::Kind(i);
            return true;
          }
        return fail("kind: unknown variant");
      case T::Status:
        for (std::uint32_t i = 0; i < doc::Status::kCount; ++i) {
          auto v = doc::Status::Variant(i);
          if (doc::status_name(v) != text) continue;
          if (v == doc::Status::Exited) return fail("status: Exited needs its exit code");
          *static_cast<doc::Status*>(s.dest) = doc::Status(v);
          return true;
        }
        return fail("status: unknown variant");
      default: return wrong(s.type);
    }
  }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool key(Json::string_t& k) {
    Frame& f = frames_[depth_ - 1];
    switch (f.type) {
      case T::TextObject:
        if (f.count++ != 0 || k != "bytes") return fail("text: not a string");
        f.next = {T::Hex, f.dest};
        return true;
      case T::KindObject:
        if (f.count++ != 0) return fail("kind: not a variant");
        for (std::uint32_t i = 0; i < doc::kKindCount; ++i)
          if (doc::kind_name(doc::Kind(i)) == k) {
            *static_cast<doc::Kind*>(f.dest) = doc::Kind(i);
            f.next = {T::Null, nullptr};
            return true;
          }
        return fail("kind: unknown variant");
      case T::StatusObject:
        if (f.count++ != 0) return fail("status: not a variant");
        for (std::uint32_t i = 0; i < doc::Status::kCount; ++i) {
          auto v = doc::Status::Variant(i);
          if (doc::status_name(v) != k) continue;
          auto* status = static_cast<doc::Status*>(f.dest);
          *status = doc::Status(v);
          f.next = v == doc::Status::Exited ? Slot{T::I32, &status->code} : Slot{T::Null, nullptr};
          return true;
        }
        return fail("status: unknown variant");
      case T::Skip: return new_key(f, k) || fail("a key is given twice");
      default: {
        const Record& r = *record_of(f.type);
        std::size_t i = 0;
        for (std::string_view name : r.names) {
          if (name == k) break;
          ++i;
        }
        if (i == r.names.size()) {
          if (!new_key(f, k)) return fail("a key is given twice");
          f.next = {};
          return true;
        }
        if (f.seen & (1u << i)) return fail("a key is given twice");
        f.seen |= 1u << i;
        f.next = field(f.type, f.dest, i);
        return true;
      }
    }
  }
  bool end_object() {
    Frame& f = frames_[depth_ - 1];
    switch (f.type) {
      case T::Skip: break;
      case T::TextObject:
      case T::KindObject:
      case T::StatusObject:
        if (f.count == 0) return fail("not a variant");
        break;
      default: {
        const Record& r = *record_of(f.type);
        const std::uint32_t all = (1u << r.names.size()) - 1;
        if ((f.seen | r.optional) != all) return fail(std::string(record_name(f.type)) + ": a key is missing");
      }
    }
    return close();
  }
  bool end_array() {
    Frame& f = frames_[depth_ - 1];
    if (const Record* r = record_of(f.type); r && f.count != r->names.size())
      return fail(std::string(record_name(f.type)) + ": wrong number of values");
    return close();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    if (error_.empty()) error_ = "not a valid JSON text";
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    T type = T::Skip;
    bool array = false;
    std::uint32_t count = 0;  // elements so far, or keys of a one-key object
    std::uint32_t seen = 0;   // a record's named fields so far
    void* dest = nullptr;     // what the container fills
    Slot next;                // the slot of the value after the last key
    // Keys of skipped objects and unknown keys of records, to find one given
    // twice: a short list, a set once there are many.
    std::vector<std::string> keys;
    std::unique_ptr<std::unordered_set<std::string>> many;
  };
  static constexpr std::size_t kFewKeys = 32;

  static std::string_view record_name(T t) {
    switch (t) {
      case T::Top: return "canvas file";
      case T::Page: return "page";
      case T::Node: return "card";
      case T::Rect: return "rect";
      case T::Vec2: return "point";
      case T::Camera: return "camera";
      default: return "value";
    }
  }

  bool fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }
  bool wrong(T t) {
    switch (t) {
      case T::Top:
      case T::Page:
      case T::Node:
      case T::Rect:
      case T::Vec2:
      case T::Camera: return fail(std::string(record_name(t)) + ": not an object");
      case T::Pages: return fail("canvas file: bad pages");
      case T::Nodes: return fail("page: \"nodes\" is not an array");
      case T::F64:
      case T::F32: return fail("number: not a number");
      case T::Bool: return fail("not a boolean");
      case T::Text:
      case T::Hex: return fail("text: not a string");
      case T::Kind:
      case T::Status: return fail("not a variant");
      case T::Null: return fail("a variant that carries no data");
      case T::I32: return fail("exit code: not an integer that fits");
      case T::Version: return fail("bad version");
      case T::Extra: return fail("a record with too many values");
      default: return fail("not a number that fits");
    }
  }

  bool new_key(Frame& f, const std::string& k) {
    if (f.many) return f.many->insert(k).second;
    for (const auto& seen : f.keys)
      if (seen == k) return false;
    if (f.keys.size() >= kFewKeys) {
      f.many = std::make_unique<std::unordered_set<std::string>>(f.keys.begin(), f.keys.end());
      f.many->insert(k);
    }
    f.keys.push_back(k);
    return true;
  }

  // The slot of the value that starts now.
  Slot next() {
    if (depth_ == 0) return {T::Top, &top_};
    Frame& f = frames_[depth_ - 1];
    if (!f.array) return f.next;
    const std::uint32_t i = f.count++;
    switch (f.type) {
      case T::Skip: return {};
      case T::Pages: {
        auto& pages = *static_cast<std::vector<doc::Page>*>(f.dest);
        return {T::Page, &pages.emplace_back()};
      }
      case T::Nodes: {
        auto& nodes = *static_cast<std::vector<doc::Node>*>(f.dest);
        return {T::Node, &nodes.emplace_back()};
      }
      default: {
        const Record& r = *record_of(f.type);
        if (i >= r.names.size()) return {T::Extra, nullptr};
        return field(f.type, f.dest, i);
      }
    }
  }

  // An unsigned number that fits U, as the JSON value's own reading gives
  // it: a non-negative integer of either form, never a float.
  template <class U>
  static std::optional<U> fits(const Number& n) {
    constexpr std::uint64_t max = std::numeric_limits<U>::max();
    if (n.form == Number::Unsigned && n.u <= max) return U(n.u);
    if (n.form == Number::Signed && n.i >= 0 && std::uint64_t(n.i) <= max) return U(n.i);
    return std::nullopt;
  }
  template <class U>
  bool put(Slot s, std::optional<U> v) {
    if (!v) return wrong(s.type);
    *static_cast<U*>(s.dest) = *v;
    return true;
  }

  bool number(const Number& n) {
    Slot s = next();
    switch (s.type) {
      case T::Skip: return true;
      case T::Version:
      case T::U32: return put(s, fits<std::uint32_t>(n));
      case T::U64: return put(s, fits<std::uint64_t>(n));
      case T::U16: return put(s, fits<std::uint16_t>(n));
      case T::U8: return put(s, fits<std::uint8_t>(n));
      case T::Parent: {
        auto v = fits<std::uint64_t>(n);
        if (!v) return wrong(s.type);
        *static_cast<std::optional<std::uint64_t>*>(s.dest) = *v;
        return true;
      }
      case T::I32: {
        std::optional<std::int32_t> v;
        if (n.form == Number::Unsigned && n.u <= std::uint64_t(INT32_MAX)) v = std::int32_t(n.u);
        if (n.form == Number::Signed && n.i >= INT32_MIN && n.i <= INT32_MAX) v = std::int32_t(n.i);
        return put(s, v);
      }
      case T::F64: *static_cast<double*>(s.dest) = n.as_double(); return true;
      case T::F32: *static_cast<float*>(s.dest) = doc::f32_of(n.as_double()); return true;
      default: return wrong(s.type);
    }
  }

  bool open(bool array) {
    if (depth_ >= doc::kMaxJsonDepth) return fail("nested too deeply");
    Slot s = next();
    T type = s.type;
    switch (s.type) {
      case T::Skip:
      case T::Top:
      case T::Page:
      case T::Node:
      case T::Rect:
      case T::Vec2:
      case T::Camera: break;
      case T::Pages:
      case T::Nodes:
        if (!array) return wrong(s.type);
        break;
      case T::Text: type = T::TextObject; break;
      case T::Kind: type = T::KindObject; break;
      case T::Status: type = T::StatusObject; break;
      default: return wrong(s.type);
    }
    if ((type == T::TextObject || type == T::KindObject || type == T::StatusObject) && array) return wrong(s.type);
    if (frames_.size() == depth_) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.type = type;
    f.array = array;
    f.count = 0;
    f.seen = 0;
    f.dest = s.dest;
    f.next = {};
    f.keys.clear();
    f.many.reset();
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  TopDest top_;
  std::size_t depth_ = 0;
  std::vector<Frame> frames_;  // kept between containers so their buffers are reused
  std::string error_;
};

}  // namespace

base::Result<Saved> parse_saved_events(std::string_view text) {
  Saved s;
  std::string root;
  Reader reader(s, root);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json,
                         /*strict=*/true);
  } catch (const std::exception& e) {
    return base::fail(base::ErrorKind::Invalid, std::string("canvas file: ") + e.what());
  }
  if (!ok) return base::fail(base::ErrorKind::Invalid, "canvas file: " + reader.error());
  s.root = std::move(root);
  return s;
}

base::Result<Saved> parse_saved_whole(std::string_view text) {
  auto parsed = QM_TRY_VALUE(doc::parse_json(text));
  const Json* f[5];
  QM_TRY(doc::record_fields(parsed, {"version", "root", "next_id", "page", "pages"}, f, "canvas file"));
  Saved s;
  auto as_u64 = [](const Json* j) -> std::optional<std::uint64_t> {
    if (j->is_number_unsigned()) return j->get<std::uint64_t>();
    if (j->is_number_integer() && j->get<std::int64_t>() >= 0) return std::uint64_t(j->get<std::int64_t>());
    return std::nullopt;
  };
  auto version = as_u64(f[0]);
  if (!version || *version > 0xffffffffu) return base::fail(base::ErrorKind::Invalid, "canvas file: bad version");
  s.version = std::uint32_t(*version);
  s.root = QM_TRY_VALUE(doc::text_from_json(*f[1], "canvas file root"));
  auto next = as_u64(f[2]);
  auto page = as_u64(f[3]);
  if (!next || !page) return base::fail(base::ErrorKind::Invalid, "canvas file: bad number");
  s.next_id = *next;
  s.page = *page;
  if (!f[4]->is_array()) return base::fail(base::ErrorKind::Invalid, "canvas file: bad pages");
  s.pages.reserve(f[4]->size());
  for (const auto& p : *f[4]) s.pages.push_back(QM_TRY_VALUE(doc::page_from_json(p)));
  return s;
}

}  // namespace ui::persist
