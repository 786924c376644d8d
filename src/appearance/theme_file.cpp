// Theme files: a small JSON object read by a streaming reader that knows the
// format, so that a hostile file can neither nest deeply nor make us keep
// more than the twelve values, and every fault names its line and column.
#include <array>
#include <cmath>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "appearance/custom.hpp"
#include "appearance/text.hpp"

namespace appearance::custom {

namespace {

using Json = nlohmann::json;

// The numbers carry meaning: they index kKeys, Values::seen and Values::colours, and they are also
// the positions of the values when a theme is written as an array. Reordering them changes which
// array files are accepted.
enum Field : int {
  kName, kDark, kBackground, kForeground, kAccent, kSurface, kContrast,
  kGreen, kRed, kAmber, kSwatches, kAnsi, kFieldCount
};

// Must list the keys in the order of Field, since key() turns the matching index straight into a
// field number.
constexpr std::array<std::string_view, kFieldCount> kKeys = {
    "name", "dark", "background", "foreground", "accent", "surface",
    "contrast", "green", "red", "amber", "swatches", "ansi"};

constexpr bool is_colour(int f) {
  return f == kBackground || f == kForeground || f == kAccent || f == kSurface || f == kGreen || f == kRed ||
         f == kAmber;
}
// A missing "dark" is no fault, because parse() can work it out from the background.
constexpr bool is_required(int f) { return f == kName || f == kBackground || f == kForeground || f == kAccent; }
// Meaningful for the two list fields only; any other field would also get 16.
constexpr std::size_t list_length(int f) { return f == kSwatches ? 6 : 16; }

// Nesting allowed inside values of unknown keys; far beyond any real file.
constexpr int kMaxDepth = 64;

// An input iterator that records how many bytes the JSON reader has taken,
// so the reader's events can be placed at a line and column.
struct CountingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  const char* base = nullptr;
  // Points at a counter outside the iterator, because the JSON reader works on copies of it and
  // all the copies must report to one place.
  std::size_t* consumed = nullptr;

  reference operator*() const { return *p; }
  CountingIterator& operator++() {
    ++p;
    const auto n = static_cast<std::size_t>(p - base);
    // Only ever raises the counter, so advancing a copy that lags behind doesn't move the reported
    // position backwards.
    if (n > *consumed) *consumed = n;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p == o.p; }
};

// What the reader has collected so far. A field can be seen and still be empty: an explicit null
// for an optional key counts for duplicate detection but stores nothing, so parse() fills in the
// default.
struct Values {
  std::array<bool, kFieldCount> seen{};
  std::string name;
  std::optional<bool> dark;
  // Indexed by Field for simplicity; only the slots for which is_colour holds are ever filled.
  std::array<std::optional<Rgb>, kFieldCount> colours{};
  std::optional<double> contrast;
  std::optional<std::array<Rgb, 6>> swatches;
  std::optional<std::array<Rgb, 16>> ansi;
};

// State machine over the JSON events. depth_ 0 is before the root, 1 is inside the theme, 2 is
// inside a colour list, and deeper levels occur only while an unknown value is skipped. Returning
// false from an event stops the parse, and the first fault is the one kept.
class Reader final : public nlohmann::json_sax<Json> {
 public:
  // Keeps a reference to the counter, not its value, so position() sees how far the input has been
  // read at the moment of a fault.
  Reader(std::string_view text, const std::size_t& consumed) : text_(text), consumed_(consumed) {}

  Values values;
  std::string error;  // the reader's description of the first fault

  bool null() override { return scalar(Kind::Null, {}); }
  bool boolean(bool v) override { return scalar(Kind::Bool, Scalar{.b = v}); }
  bool number_integer(number_integer_t v) override {
    // Whole numbers become doubles too, so a contrast of 2 is as good as 2.0.
    return scalar(Kind::Number, Scalar{.d = static_cast<double>(v)});
  }
  bool number_unsigned(number_unsigned_t v) override {
    return scalar(Kind::Number, Scalar{.d = static_cast<double>(v)});
  }
  bool number_float(number_float_t v, const string_t&) override { return scalar(Kind::Number, Scalar{.d = v}); }
  // The pointer is used only during this event; take() moves the text out if it is the name.
  bool string(string_t& v) override { return scalar(Kind::String, Scalar{.s = &v}); }
  bool binary(binary_t&) override { return fault("unexpected binary value"); }

  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    // Only keys of the theme object itself matter. A "name" inside a skipped value must not be
    // taken for the theme's name.
    if (skipping_ || depth_ != 1) return true;
    field_ = -1;
    for (int f = 0; f < kFieldCount; ++f)
      if (kKeys[f] == k) field_ = f;
    // Applies to known keys alone; an unknown key may be repeated, as its values are dropped
    // anyway.
    if (field_ >= 0 && values.seen[field_]) return fault(fmt::format("duplicate field \"{}\"", kKeys[field_]));
    if (field_ >= 0) values.seen[field_] = true;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    std::string_view what = ex.what();
    if (what.starts_with("[json.exception.")) {
      if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    if (error.empty()) error = text::sanitize(what);
    return false;
  }

 private:
  enum class Kind { Null, Bool, Number, String };
  struct Scalar {
    bool b = false;
    double d = 0;
    string_t* s = nullptr;
  };

  std::string position() const {
    const std::size_t n = std::min(consumed_, text_.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    return fmt::format("line {}, column {}", line, n - line_start);
  }

  // Always returns false, so that callers can record the fault and stop the parse with a single
  // return.
  bool fault(std::string what) {
    if (error.empty()) error = fmt::format("{} at {}", what, position());
    return false;
  }

  bool type_fault(int f, std::string_view expected) {
    return fault(fmt::format("invalid type for \"{}\", expected {}", kKeys[f], expected));
  }

  // The field the next value at depth 1 belongs to, or -1 for an unknown key.
  int current_field() {
    // An object names its fields through key(), an array through the running index. -2 marks a
    // thirteenth array value, kept apart from -1 because it is an error and not something to skip.
    if (!array_form_) return field_;
    if (index_ >= kFieldCount) return -2;
    return index_;
  }

  bool too_many_values() {
    return fault(fmt::format("invalid length, expected an array of {} values", static_cast<int>(kFieldCount)));
  }

  bool open(bool is_array) {
    // Counts the root too: 64 open levels pass and the 65th is refused, even within a skipped
    // value.
    if (depth_ >= kMaxDepth) return fault("nesting too deep");
    if (skipping_) {
      ++depth_;
      return true;
    }
    if (depth_ == 0) {
      array_form_ = is_array;
      ++depth_;
      return true;
    }
    if (depth_ == 1) {
      const int f = current_field();
      if (f == -2) return too_many_values();
      // An array has no key events, so a list or object value is marked as seen here.
      if (array_form_) values.seen[f] = true;
      if (f < 0) {
        skipping_ = true;
        // Remembers the depth to return to; close() ends the skipping when the matching bracket
        // brings depth_ back to it.
        skip_base_ = depth_;
        ++depth_;
        return true;
      }
      if ((f == kSwatches || f == kAnsi) && is_array) {
        list_ = f;
        items_.clear();
        ++depth_;
        return true;
      }
      return type_fault(f, expectation(f));
    }
    // Depth 2: only inside a colour list, where objects and arrays are wrong.
    return fault(fmt::format("invalid type in \"{}\", expected a colour string", kKeys[*list_]));
  }

  bool close() {
    if (skipping_) {
      --depth_;
      if (depth_ == skip_base_) {
        skipping_ = false;
        return after_value();
      }
      return true;
    }
    --depth_;
    if (depth_ == 1 && list_) {
      const int f = *list_;
      list_.reset();
      // Catches lists that are too short, such as 5 colours for "swatches". Extra entries never
      // get this far, since scalar() stops at the seventh.
      if (items_.size() != list_length(f))
        return fault(fmt::format("invalid length {} for \"{}\", expected {} colours", items_.size(), kKeys[f],
                                 list_length(f)));
      if (f == kSwatches) {
        values.swatches.emplace();
        std::copy(items_.begin(), items_.end(), values.swatches->begin());
      } else {
        values.ansi.emplace();
        std::copy(items_.begin(), items_.end(), values.ansi->begin());
      }
      return after_value();
    }
    if (depth_ == 0) {
      // An array must give all twelve positions, with null for an optional value left out. An
      // object is checked for its required keys only.
      if (array_form_ && index_ != kFieldCount)
        return fault(fmt::format("invalid length {}, expected an array of {} values", index_,
                                 static_cast<int>(kFieldCount)));
      for (int f = 0; f < kFieldCount; ++f)
        if (is_required(f) && !values.seen[f]) return fault(fmt::format("missing field \"{}\"", kKeys[f]));
    }
    return true;
  }

  bool after_value() {
    // Moves on to the next position once a value of the root array is complete. List elements
    // don't count, because depth_ is 2 while they arrive.
    if (array_form_ && depth_ == 1) ++index_;
    return true;
  }

  static std::string_view expectation(int f) {
    if (f == kName) return "a string";
    if (f == kDark) return "a boolean";
    if (f == kContrast) return "a number";
    if (f == kSwatches) return "an array of 6 colours";
    if (f == kAnsi) return "an array of 16 colours";
    return "a colour string";
  }

  bool scalar(Kind kind, Scalar v) {
    if (skipping_) return true;
    if (depth_ == 0) return fault("invalid type, expected a theme object");
    if (depth_ == 2) {
      // An element of a colour list.
      const int f = *list_;
      // Tested before the element is stored, so items_ never grows beyond the length of its list,
      // however long the input is.
      if (items_.size() >= list_length(f))
        return fault(fmt::format("invalid length for \"{}\", expected {} colours", kKeys[f], list_length(f)));
      if (kind != Kind::String) return fault(fmt::format("invalid type in \"{}\", expected a colour string", kKeys[f]));
      auto c = Rgb::parse_hex(*v.s);
      if (!c) return fault(not_a_colour_message(*v.s));
      items_.push_back(*c);
      return true;
    }
    const int f = current_field();
    if (f == -2) return too_many_values();
    // In array form, null for an optional field leaves it unseen. Null for a required one is
    // marked as seen, and take() then reports the wrong type.
    if (array_form_) values.seen[f] = !(kind == Kind::Null && !is_required(f));
    // A plain value under an unknown key is dropped. Only the object form yields -1, so there is
    // no index to advance.
    if (f == -1) return true;
    const bool ok = take(f, kind, v);
    if (ok) after_value();
    return ok;
  }

  bool take(int f, Kind kind, Scalar v) {
    if (kind == Kind::Null) {
      if (is_required(f)) return type_fault(f, expectation(f));
      if (!array_form_) values.seen[f] = true;
      return true;  // absent
    }
    if (f == kName) {
      if (kind != Kind::String) return type_fault(f, expectation(f));
      // Stored raw; parse() cleans it after the whole file has been accepted.
      values.name = std::move(*v.s);
      return true;
    }
    if (f == kDark) {
      if (kind != Kind::Bool) return type_fault(f, expectation(f));
      values.dark = v.b;
      return true;
    }
    if (f == kContrast) {
      if (kind != Kind::Number) return type_fault(f, expectation(f));
      values.contrast = v.d;
      return true;
    }
    if (is_colour(f)) {
      if (kind != Kind::String) return type_fault(f, expectation(f));
      auto c = Rgb::parse_hex(*v.s);
      if (!c) return fault(not_a_colour_message(*v.s));
      values.colours[f] = *c;
      return true;
    }
    return type_fault(f, expectation(f));  // a list given as a scalar
  }

  std::string_view text_;
  const std::size_t& consumed_;
  int depth_ = 0;
  bool array_form_ = false;
  int field_ = -1;
  int index_ = 0;
  bool skipping_ = false;
  int skip_base_ = 0;
  // Set from the opening to the closing bracket of a colour list. The code for depth 2
  // dereferences it without a test, so the two must change together.
  std::optional<int> list_;
  std::vector<Rgb> items_;
};

// Removes surrounding white space, then every control character, then keeps
// the first 48 characters. No second trim.
std::string clean_name(std::string_view raw) {
  const std::string_view trimmed = text::trim(raw);
  std::string out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < trimmed.size() && kept < MAX_NAME_CHARS;) {
    const char32_t c = text::next_char(trimmed, i);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    text::append_utf8(out, c);
    ++kept;
  }
  return out;
}

}  // namespace

// Runs in three steps: the size limit, the streaming read, then the filling of gaps. Nothing is
// returned from a partly read file.
base::Result<UserTheme> parse(std::string_view input) {
  if (input.size() > MAX_FILE_BYTES) return base::fail(base::ErrorKind::Invalid, "That theme file is too large.");

  std::size_t consumed = 0;
  Reader reader(input, consumed);
  bool ok = false;
  try {
    CountingIterator first{input.data(), input.data(), &consumed};
    CountingIterator last{input.data() + input.size(), input.data(), &consumed};
    // The two flags make the reader reject anything but white space after the theme, and comments
    // anywhere in it.
    ok = Json::sax_parse(first, last, &reader, nlohmann::detail::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    // An error noted by the reader comes first, as it carries the position and says more than the
    // exception.
    if (reader.error.empty()) reader.error = text::sanitize(e.what());
    ok = false;
  }
  if (!ok || !reader.error.empty()) {
    if (reader.error.empty()) reader.error = "unexpected end of input";
    return base::fail(base::ErrorKind::Invalid, fmt::format("That isn't a theme file: {}.", reader.error));
  }

  Values& v = reader.values;
  std::string name = clean_name(v.name);
  if (name.empty()) return base::fail(base::ErrorKind::Invalid, "The theme needs a name.");

  // These optionals hold values by now: a required field that is missing, null or not a colour has
  // already ended the parse.
  const Rgb background = *v.colours[kBackground];
  const Rgb foreground = *v.colours[kForeground];
  // Without an explicit flag the background decides: a luminance of 0.39 makes a dark theme, 0.4 a
  // light one.
  const bool dark = v.dark ? *v.dark : relative_luminance(background) < 0.4f;
  const ThemeColors& fallback = default_theme(dark);

  ThemeColors t;
  t.dark = dark;
  t.background = background;
  t.foreground = foreground;
  t.accent = *v.colours[kAccent];
  // Computed from the file's own colours and not taken from the default theme, whose surface might
  // not suit this background.
  t.surface = v.colours[kSurface] ? *v.colours[kSurface] : derived_surface(background, foreground, dark);
  t.contrast = dark ? 1.0f : 1.6f;
  if (v.contrast) {
    const float c = to_f32(*v.contrast);
    // Out-of-range numbers are pulled to the nearest limit, so 5 becomes 3 and -2 becomes 0.5. A
    // value that isn't finite leaves the default of the mode in place.
    if (std::isfinite(c)) t.contrast = std::clamp(c, 0.5f, 3.0f);
  }
  t.green = v.colours[kGreen].value_or(fallback.green);
  t.red = v.colours[kRed].value_or(fallback.red);
  t.amber = v.colours[kAmber].value_or(fallback.amber);
  t.swatches = v.swatches.value_or(fallback.swatches);
  t.ansi = v.ansi.value_or(fallback.ansi);
  return UserTheme{std::move(name), t};
}

// Written by hand to keep the keys in the order of kKeys, one colour per line. parse() accepts
// this layout, provided the name is not empty once cleaned.
std::string export_theme(std::string_view name, const ThemeColors& t) {
  auto quoted = [](std::string_view s) {
    // The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw.
    // Characters such as é are written as they are, not as escapes.
    return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  auto colour = [](Rgb c) { return fmt::format("\"{}\"", c.to_hex()); };
  auto list = [&](std::span<const Rgb> items) {
    std::string out = "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
      out += "    " + colour(items[i]);
      out += i + 1 < items.size() ? ",\n" : "\n";
    }
    return out + "  ]";
  };
  std::string out = "{\n";
  out += fmt::format("  \"name\": {},\n", quoted(name));
  out += fmt::format("  \"dark\": {},\n", t.dark ? "true" : "false");
  out += fmt::format("  \"background\": {},\n", colour(t.background));
  out += fmt::format("  \"foreground\": {},\n", colour(t.foreground));
  out += fmt::format("  \"accent\": {},\n", colour(t.accent));
  out += fmt::format("  \"surface\": {},\n", colour(t.surface));
  // JSON has no notation for infinity or NaN. The null is read back as absent, which gives the
  // default contrast of the mode.
  out += fmt::format("  \"contrast\": {},\n", std::isfinite(t.contrast) ? format_contrast(t.contrast) : "null");
  out += fmt::format("  \"green\": {},\n", colour(t.green));
  out += fmt::format("  \"red\": {},\n", colour(t.red));
  out += fmt::format("  \"amber\": {},\n", colour(t.amber));
  out += fmt::format("  \"swatches\": {},\n", list(t.swatches));
  out += fmt::format("  \"ansi\": {}\n", list(t.ansi));
  out += "}";
  return out;
}

}  // namespace appearance::custom
