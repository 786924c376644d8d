/*
 * Turns the application's records into JSON text and back, and derives the names and hashes that
 * identify a workspace. The read functions give none for text they cannot use, and parse_prefs and
 * parse_recent wrap them to give defaults instead. The writers build a JSON value and dump it,
 * except for the canvas, which saved_parts cuts into runs of cards and append_part writes straight
 * into a string. Nothing here keeps state between calls, so a result depends on the arguments
 * alone. The parts of a canvas only form valid JSON when they come from the same unchanged Saved
 * and are joined in order.
 */
#include "ui/store/persist_format.hpp"

#include <arpa/inet.h>

#include <bit>
#include <cstring>

#include "base/hex.hpp"
#include "base/siphash.hpp"
#include "doc/json.hpp"

namespace ui::persist {

namespace {

using doc::Json;

// nlohmann refuses to write text that is not UTF-8; that is the one way a
// record of ours cannot be written.
std::optional<std::string> dump(const Json& j, int indent = -1) {
  // Callers turn the none into a fallback text that their own reader accepts or refuses cleanly,
  // so no exception leaves a writer.
  try {
    return j.dump(indent);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

nlohmann::json plain(const Json& j) {
  // The appearance reader takes the unordered form; the value is small.
  return nlohmann::json::parse(j.dump(), nullptr, false);
}

}  // namespace

// ---- Preferences ----

Prefs parse_prefs(std::string_view text) { return read_prefs(text).value_or(Prefs{}); }

// Both the object and the array form end up in f, where a null entry means the value was not given
// and the default in out stays. Thus {} and [] read as all defaults, while text that is not JSON
// gives none.
std::optional<Prefs> read_prefs(std::string_view text) {
  Prefs out;
  auto parsed = doc::parse_json(text);
  if (!parsed) return std::nullopt;
  const Json& j = *parsed;
  const Json* f[3] = {nullptr, nullptr, nullptr};
  if (j.is_array()) {
    // A shorter array is accepted and fills the fields from the front: [false] turns auto_updates
    // off and leaves the appearance and theme at their defaults. A fourth value makes the whole
    // file unusable.
    if (j.size() > 3) return std::nullopt;
    for (std::size_t i = 0; i < j.size(); ++i) f[i] = &j[i];
  } else if (!doc::record_fields(j, {"auto_updates", "appearance", "theme"}, f, "preferences", 0b111)) {
    return std::nullopt;
  }
  if (f[0]) {
    if (!f[0]->is_boolean()) return std::nullopt;
    out.auto_updates = f[0]->get<bool>();
  }
  if (f[1]) {
    // Unlike the theme below, an appearance that cannot be read rejects the whole file, as does an
    // auto_updates that is not a boolean.
    auto m = appearance::custom::mode_from_json(plain(*f[1]));
    if (!m) return std::nullopt;
    out.appearance = *m;
  }
  if (f[2]) {
    // A damaged theme section resets only the theme.
    if (auto c = appearance::custom::custom_from_json(plain(*f[2]))) out.theme = *c;
  }
  return out;
}

std::string prefs_json(const Prefs& prefs) {
  Json j = Json::object();
  j["auto_updates"] = prefs.auto_updates;
  j["appearance"] = appearance::custom::to_json(prefs.appearance);
  j["theme"] = appearance::custom::to_json(prefs.theme);
  // The fallback {} reads back as the defaults, because every field may be left out.
  return dump(j, 2).value_or("{}");
}

// ---- Recent folders ----

std::vector<std::filesystem::path> parse_recent(std::string_view text) {
  return read_recent(text).value_or(std::vector<std::filesystem::path>{});
}

namespace {

// A JSON array of texts (byte strings in the JSON text form); none when the
// value or any element is something else.
std::optional<std::vector<std::string>> read_texts(std::string_view text, std::string_view what) {
  auto parsed = doc::parse_json(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *parsed) {
    // One bad element rejects the whole list, so a caller never takes a partly read list for the
    // complete one.
    auto t = doc::text_from_json(e, what);
    if (!t) return std::nullopt;
    out.push_back(std::move(*t));
  }
  return out;
}

// The bytes callable gives a view of each item's raw bytes, which lets paths and strings share
// this code. The view must point into the item itself, since it is used after the callable
// returns. The fallback [] reads back as an empty list.
template <class Range, class Bytes>
std::string texts_json(const Range& items, Bytes bytes) {
  Json j = Json::array();
  for (const auto& i : items) j.push_back(doc::json_text(bytes(i)));
  return dump(j).value_or("[]");
}

}  // namespace

std::optional<std::vector<std::filesystem::path>> read_recent(std::string_view text) {
  auto texts = read_texts(text, "folder");
  if (!texts) return std::nullopt;
  return std::vector<std::filesystem::path>(texts->begin(), texts->end());
}

std::string recent_json(std::span<const std::filesystem::path> folders) {
  return texts_json(folders, [](const std::filesystem::path& f) -> std::string_view { return f.native(); });
}

std::optional<std::vector<std::string>> read_launched(std::string_view text) { return read_texts(text, "command"); }

std::string launched_json(std::span<const std::string> commands) {
  return texts_json(commands, [](const std::string& c) -> std::string_view { return c; });
}

// ---- Resume ----

std::optional<std::string> socket_addr_text(std::string_view text) {
  // The limit of five digits keeps v at 99999 or less, so it cannot overflow before the range
  // check. Leading zeros pass and vanish when the number is written again: "00080" becomes 80.
  // Signs, spaces and an empty port are refused.
  auto parse_port = [](std::string_view s) -> std::optional<unsigned> {
    if (s.empty() || s.size() > 5) return std::nullopt;
    unsigned v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + unsigned(c - '0');
    }
    if (v > 65535) return std::nullopt;
    return v;
  };
  if (text.starts_with('[')) {
    auto close = text.find(']');
    // The length is tested before the character after the bracket is read, so "[::1]" without a
    // port gives none instead of an access past the end.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    std::string inner(text.substr(1, close - 1));
    auto port = parse_port(text.substr(close + 2));
    if (!port) return std::nullopt;
    std::uint32_t scope = 0;
    // inet_pton takes no scope, so the part from '%' on is read here and cut off first. Only a
    // numeric scope is accepted, not an interface name. Ten digits at most fit easily in 64 bits,
    // and the result must then fit in 32.
    if (auto pct = inner.find('%'); pct != std::string::npos) {
      std::string_view sc = std::string_view(inner).substr(pct + 1);
      if (sc.empty() || sc.size() > 10) return std::nullopt;
      std::uint64_t v = 0;
      for (char c : sc) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + std::uint64_t(c - '0');
      }
      if (v > 0xffffffffu) return std::nullopt;
      scope = std::uint32_t(v);
      inner.resize(pct);
    }
    in6_addr a6{};
    if (inet_pton(AF_INET6, inner.c_str(), &a6) != 1) return std::nullopt;
    char buf[INET6_ADDRSTRLEN];
    // Writing the parsed address back gives one spelling for equal addresses: "[0:0::1]:080"
    // becomes "[::1]:80". A scope of 0 is dropped, so "%0" and no scope give the same text.
    inet_ntop(AF_INET6, &a6, buf, sizeof buf);
    std::string out = "[" + std::string(buf);
    if (scope != 0) out += "%" + std::to_string(scope);
    return out + "]:" + std::to_string(*port);
  }
  // An IPv6 address without brackets also gets here: "::1:80" splits into host "::1" and port 80,
  // and inet_pton then refuses the host as IPv4.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string host(text.substr(0, colon));
  auto port = parse_port(text.substr(colon + 1));
  in_addr a4{};
  if (!port || inet_pton(AF_INET, host.c_str(), &a4) != 1) return std::nullopt;
  char buf[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a4, buf, sizeof buf);
  return std::string(buf) + ":" + std::to_string(*port);
}

std::optional<Resume> parse_resume(std::string_view text) {
  auto parsed = doc::parse_json(text);
  // The single key names the variant, so an object with no key or with two is ambiguous and gives
  // none.
  if (!parsed || !parsed->is_object() || parsed->size() != 1) return std::nullopt;
  auto it = parsed->begin();
  const std::string& key = it.key();
  const Json& value = it.value();
  if (key == "Host") {
    const Json* f[1];
    if (!doc::record_fields(value, {"root"}, f, "Host")) return std::nullopt;
    auto root = doc::text_from_json(*f[0], "root");
    if (!root) return std::nullopt;
    return ResumeHost{std::move(*root)};
  }
  if (key == "Join") {
    const Json* f[2];
    // The mask lets "pin" be left out, which leaves f[1] null. A pin written as JSON null means
    // the same, and that is the form resume_json writes for no pin. The address must be a plain
    // string.
    if (!doc::record_fields(value, {"addr", "pin"}, f, "Join", 0b10) || !f[0]->is_string()) return std::nullopt;
    auto addr = socket_addr_text(f[0]->get<std::string>());
    if (!addr) return std::nullopt;
    ResumeJoin join{*addr, std::nullopt};
    if (f[1] && !f[1]->is_null()) {
      auto pin = doc::text_from_json(*f[1], "pin");
      if (!pin) return std::nullopt;
      join.pin = std::move(*pin);
    }
    return join;
  }
  return std::nullopt;
}

std::string resume_json(const Resume& resume) {
  Json j = Json::object();
  if (const auto* h = std::get_if<ResumeHost>(&resume)) {
    Json inner = Json::object();
    inner["root"] = doc::json_text(h->root.native());
    j["Host"] = inner;
  } else {
    const auto& jn = std::get<ResumeJoin>(resume);
    Json inner = Json::object();
    inner["addr"] = jn.addr;
    inner["pin"] = jn.pin ? doc::json_text(*jn.pin) : Json(nullptr);
    j["Join"] = inner;
  }
  // The fallback {} has no variant key, so parse_resume reads it as no record.
  return dump(j).value_or("{}");
}

// ---- Canvas file ----

namespace {

// About what a card takes written: the fixed part is at most about 400
// bytes, its texts are usually written as they are.
std::size_t card_guess(const doc::Node& n) { return 400 + n.name.size() + n.text.size() + n.path.size() + n.command.size(); }

}  // namespace

std::string saved_json(const Saved& saved) {
  std::string out;
  // Room for the whole text at once.
  std::size_t guess = 96 + saved.root.native().size();
  for (const auto& p : saved.pages) {
    guess += 128 + p.name.size();
    for (const auto& n : p.nodes) guess += card_guess(n);
  }
  out.reserve(guess);
  // With SIZE_MAX as the limit no page is cut, so each page is one part. The reserve above is only
  // an estimate; a text that grows by escaping merely makes the string reallocate.
  for (const auto& part : saved_parts(saved, SIZE_MAX)) append_part(out, saved, part);
  return out;
}

std::vector<TextPart> saved_parts(const Saved& saved, std::size_t bytes) {
  std::vector<TextPart> parts;
  for (std::size_t p = 0; p < saved.pages.size(); ++p) {
    const auto& nodes = saved.pages[p].nodes;
    TextPart part{p, 0, 0};
    std::size_t size = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const std::size_t card = card_guess(nodes[i]);
      // The test on part.first keeps a card larger than the limit from leaving an empty part
      // before it. With a limit of 1000 and three cards guessed at 450 each, the sizes run 450,
      // 900, 1350, so the cut falls before the third: [0, 2) and [2, 3).
      if (i > part.first && size + card > bytes) {
        part.last = i;
        parts.push_back(part);
        part.first = i;
        size = 0;
      }
      size += card;
    }
    // Closes the page's last run. A page without cards gets [0, 0) here, which append_part needs
    // to write its head and tail.
    part.last = nodes.size();
    parts.push_back(part);
  }
  // No pages: one part holds the fixed text alone.
  if (parts.empty()) parts.push_back({});
  return parts;
}

void append_part(std::string& out, const Saved& saved, const TextPart& part) {
  // Also true for the lone part of a canvas without pages, which then skips the page block and
  // closes the text at once.
  if (part.page == 0 && part.first == 0) {
    out += "{\"version\":";
    doc::append_json_uint(out, saved.version);
    out += ",\"root\":";
    doc::append_json_text(out, saved.root.native());
    out += ",\"next_id\":";
    doc::append_json_uint(out, saved.next_id);
    out += ",\"page\":";
    doc::append_json_uint(out, saved.page);
    out += ",\"pages\":[";
  }
  if (part.page < saved.pages.size()) {
    const doc::Page& page = saved.pages[part.page];
    if (part.first == 0) {
      if (part.page > 0) out += ',';
      doc::append_json_page_head(out, page);
    }
    for (std::size_t i = part.first; i < part.last; ++i) {
      // Compares with 0 and not with part.first: a part that starts in the middle of a page must
      // write the comma that separates it from the part before.
      if (i > 0) out += ',';
      doc::append_json(out, page.nodes[i]);
    }
    // Each return leaves the text open for the next part. Only the part that ends the last page
    // reaches the closing brackets.
    if (part.last < page.nodes.size()) return;
    doc::append_json_page_tail(out, page);
    if (part.page + 1 < saved.pages.size()) return;
  }
  out += "]}";
}

// ---- Names and fingerprints ----

std::string path_message(std::string_view bytes) {
  std::string m;
  m.reserve(bytes.size() + 8);
  std::uint64_t c = 0;
  std::size_t i = 0;
  bool after_sep = false;
  while (i <= bytes.size()) {
    std::size_t j = bytes.find('/', i);
    if (j == std::string_view::npos) j = bytes.size();
    std::string_view part = bytes.substr(i, j - i);
    if (!part.empty() && !(part == "." && after_sep)) {
      m.append(part);
      c = std::rotr(c + part.size(), 2);
    }
    after_sep = true;
    i = j + 1;
  }
  for (int k = 0; k < 8; ++k) m.push_back(char((c >> (8 * k)) & 0xff));
  return m;
}

std::uint64_t path_hash(std::string_view bytes) { return base::fixed_hash(path_message(bytes)); }

// Characters outside ASCII letters, digits, '-' and '_' are dropped from the readable part, so
// "/home/My App" starts with "MyApp-". The hash covers the full path, which tells apart folders
// that share a last name.
std::string file_name(const std::filesystem::path& root) {
  std::string name_part = "workspace";
  std::filesystem::path last = root.filename();
  const std::string s = root.native();
  // A normal last component: not empty, not "." or "..".
  if (!last.empty() && last != "." && last != "..") {
    name_part.clear();
    for (unsigned char ch : last.native())
      if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_')
        name_part.push_back(char(ch));
  }
  return name_part + "-" + base::hex16(path_hash(s)) + ".json";
}

namespace {

class Feed {
 public:
  void bytes(std::string_view s) {
    h_.write(s);
    // The end mark keeps neighbouring texts from running together: "ab" then "c" must not hash
    // like "a" then "bc". Valid UTF-8 never contains this byte.
    h_.write("\xff", 1);
  }
  template <class T>
  void pod(const T& v) {
    h_.write_pod(v);
  }
  std::uint64_t finish() const { return h_.finish(); }

 private:
  base::SipHasher13 h_;
};

}  // namespace

std::uint64_t pages_fingerprint(std::span<const doc::Page> pages) {
  Feed f;
  for (const auto& page : pages) {
    f.bytes(page.name);
    // The card count fixes where a page ends in the stream of hashed values.
    f.pod(std::uint64_t(page.nodes.size()));
    for (const auto& n : page.nodes) {
      // Fixed-size fields first, gathered so the hasher sees one block.
      struct {
        std::uint64_t id, parent;
        std::uint64_t order_bits;
        std::uint32_t rect[4];
        std::uint32_t owner;
        std::int32_t code;
        std::uint16_t cols, rows;
        std::uint8_t has_parent, kind, status, color, shared_input, visible, locked, pad;
      } fixed{};
      fixed.id = n.id;
      // Tells a card without a parent from one whose parent is 0, since both store 0 in parent.
      fixed.has_parent = n.parent.has_value();
      fixed.parent = n.parent.value_or(0);
      // Floating-point values are hashed by their bits, so 0.0 and -0.0 count as different.
      std::memcpy(&fixed.order_bits, &n.order, 8);
      std::memcpy(&fixed.rect[0], &n.rect.min.x, 4);
      std::memcpy(&fixed.rect[1], &n.rect.min.y, 4);
      std::memcpy(&fixed.rect[2], &n.rect.max.x, 4);
      std::memcpy(&fixed.rect[3], &n.rect.max.y, 4);
      fixed.owner = n.owner;
      fixed.kind = std::uint8_t(n.kind);
      fixed.status = std::uint8_t(n.status.variant);
      fixed.code = n.status.code;
      fixed.cols = n.cols;
      fixed.rows = n.rows;
      fixed.color = n.color;
      fixed.shared_input = n.shared_input;
      fixed.visible = n.visible;
      fixed.locked = n.locked;
      f.pod(fixed);
      f.bytes(n.name);
      f.bytes(n.text);
      f.bytes(n.path);
      f.bytes(n.command);
    }
  }
  return f.finish();
}

bool same_content(std::span<const doc::Page> a, std::span<const doc::Page> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].nodes != b[i].nodes) return false;
  return true;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Purely textual: ".." and links are not resolved, so "/a/b/../b" differs from "/a/b". The root
  // stays a component, which keeps "/a" and "a" apart.
  auto norm = [](const std::filesystem::path& p) {
    std::vector<std::string> parts;
    for (const auto& c : p)
      if (!c.empty() && c != ".") parts.push_back(c.string());
    return parts;
  };
  return norm(a) == norm(b);
}

}  // namespace ui::persist
