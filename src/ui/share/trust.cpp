/*
 * Turns lists of admitted computers and known hosts into JSON text and back, and reads, saves and
 * queries the files that hold them. Loading goes through read_trust and then the strict parser for
 * the entry type, where one bad element rejects the whole list. Saving first reads the existing
 * file with that same parser, so content the parser rejects is moved aside before the new list
 * takes its place. The host-key check at the end works only on values its caller supplies and
 * touches no file.
 */
#include "ui/share/trust.hpp"

#include <nlohmann/json.hpp>

#include <set>

#include "account/service.hpp"
#include "base/file.hpp"
#include "ui/store/persist.hpp"

namespace ui::knock {

namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

std::string dump(const Ordered& array) {
  if (array.empty()) return "[]";
  // The replace handler writes U+FFFD for invalid UTF-8 in a name; the default handler would throw
  // instead.
  return array.dump(2, ' ', false, Ordered::error_handler_t::replace);
}

// Parses a whole file as JSON, refusing an object that repeats a key.
std::optional<Json> parse_strict(std::string_view text) {
  // One key set for each object currently open, so siblings may share keys:
  // [{"name":1},{"name":2}] passes and [{"name":1,"name":2}] does not. The callback has to catch
  // this, because the finished value holds one entry per key and shows no trace of a repeat.
  std::vector<std::set<std::string>> keys;
  bool repeated = false;
  Json::parser_callback_t cb = [&](int, Json::parse_event_t ev, Json& parsed) {
    switch (ev) {
      case Json::parse_event_t::object_start: keys.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!keys.empty() && parsed.is_string() && !keys.back().insert(parsed.get<std::string>()).second)
          repeated = true;
        break;
      default: break;
    }
    return true;
  };
  // With exceptions turned off, a syntax error comes back as a discarded value, which the next
  // line turns into none.
  Json j = Json::parse(text.begin(), text.end(), cb, false);
  if (j.is_discarded() || repeated || !j.is_array()) return std::nullopt;
  return j;
}

// The fields of one element, by name from an object or by position from an
// array of field values.
std::optional<std::vector<const Json*>> fields(const Json& e, std::initializer_list<const char*> names) {
  // The pointers lead into `e`, so they are good only while the parsed document lives. Extra keys
  // in an object are ignored, but an array must have exactly as many values as there are names.
  std::vector<const Json*> out;
  if (e.is_object()) {
    for (const char* n : names) {
      auto it = e.find(n);
      if (it == e.end()) return std::nullopt;
      out.push_back(&*it);
    }
  } else if (e.is_array()) {
    if (e.size() != names.size()) return std::nullopt;
    for (const auto& v : e) out.push_back(&v);
  } else {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> read_text(const std::filesystem::path& file) {
  auto t = base::read_file(file, 16u << 20);
  if (!t) return std::nullopt;
  return std::string(*t);
}

}  // namespace

std::string to_json(const std::vector<AllowedMac>& list) {
  Ordered a = Ordered::array();
  for (const auto& m : list) {
    // The ordered type writes keys as inserted; plain Json would sort them to added, key, name.
    Ordered o = Ordered::object();
    o["key"] = m.key;
    o["name"] = m.name;
    o["added"] = m.added;
    a.push_back(std::move(o));
  }
  return dump(a);
}

std::string to_json(const std::vector<KnownHost>& list) {
  Ordered a = Ordered::array();
  for (const auto& h : list) {
    Ordered o = Ordered::object();
    o["name"] = h.name;
    o["fingerprint"] = h.fingerprint;
    a.push_back(std::move(o));
  }
  return dump(a);
}

std::optional<std::vector<AllowedMac>> parse_allowed(std::string_view text) {
  auto j = parse_strict(text);
  if (!j) return std::nullopt;
  std::vector<AllowedMac> out;
  for (const auto& e : *j) {
    auto f = fields(e, {"key", "name", "added"});
    // Types are checked before the get calls, which throw on a mismatch. The unsigned test also
    // turns away -5 and 1.5.
    if (!f || !(*f)[0]->is_string() || !(*f)[1]->is_string() || !(*f)[2]->is_number_unsigned()) return std::nullopt;
    out.push_back({(*f)[0]->get<std::string>(), (*f)[1]->get<std::string>(), (*f)[2]->get<std::uint64_t>()});
  }
  return out;
}

std::optional<std::vector<KnownHost>> parse_known(std::string_view text) {
  auto j = parse_strict(text);
  if (!j) return std::nullopt;
  std::vector<KnownHost> out;
  for (const auto& e : *j) {
    auto f = fields(e, {"name", "fingerprint"});
    if (!f || !(*f)[0]->is_string() || !(*f)[1]->is_string()) return std::nullopt;
    out.push_back({(*f)[0]->get<std::string>(), (*f)[1]->get<std::string>()});
  }
  return out;
}

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    auto c = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is
    // 14, so 3. A stray continuation byte counts as one character, and the min below stops a
    // cut-off sequence from running past the end.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    i = std::min(text.size(), i + len);
    ++count;
  }
  return std::string(text.substr(0, i));
}

namespace {

template <class Entry, class Parse>
TrustFile<Entry> read_trust(const std::filesystem::path& file, Parse parse) {
  TrustFile<Entry> out;
  std::error_code ec;
  // Only a definite "not there" counts as Missing. When the lookup itself fails, the file may
  // exist, so it goes on as Unclean until a parse succeeds.
  if (!std::filesystem::exists(file, ec) && !ec) return out;
  out.state = TrustFile<Entry>::State::Unclean;
  auto text = read_text(file);
  if (!text) return out;
  if (auto list = parse(*text)) {
    out.state = TrustFile<Entry>::State::Clean;
    out.list = std::move(*list);
  }
  return out;
}

template <class Entry, class Parse>
SaveTrust save_trust(const std::filesystem::path& file, const std::vector<Entry>& list, Parse parse) {
  SaveTrust out;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // Missing and Clean files go straight to the write. An Unclean one must be moved first, since
  // the write would destroy its content.
  if (read_trust<Entry>(file, parse).state == TrustFile<Entry>::State::Unclean) {
    out.aside = persist::set_aside(file);
    if (!out.aside) {
      out.blocked = true;
      return out;
    }
  }
  out.written = account::service::write_private(file, to_json(list)).has_value();
  return out;
}

}  // namespace

AllowedFile read_allowed(const std::filesystem::path& file) { return read_trust<AllowedMac>(file, parse_allowed); }
KnownFile read_known(const std::filesystem::path& file) { return read_trust<KnownHost>(file, parse_known); }

SaveTrust save_allowed(const std::filesystem::path& file, const std::vector<AllowedMac>& list) {
  return save_trust(file, list, parse_allowed);
}

SaveTrust save_known(const std::filesystem::path& file, const std::vector<KnownHost>& list) {
  return save_trust(file, list, parse_known);
}

std::vector<KnownHost> load_list(const std::filesystem::path& file) { return read_known(file).list; }

std::optional<std::string> known_fingerprint_in(const std::filesystem::path& file, std::string_view name) {
  for (const auto& h : load_list(file))
    if (h.name == name) return h.fingerprint;
  return std::nullopt;
}

std::vector<KnownHost> remembered(std::vector<KnownHost> list, std::string name, std::string fingerprint) {
  std::erase_if(list, [&](const KnownHost& h) { return h.name == name; });
  // List order is age, oldest first. With 200 entries and no match, one is dropped from the front
  // and the append makes 200 again; if the name was among them, 199 are left and nothing more
  // goes.
  if (list.size() > kMaxKnownHosts - 1) list.erase(list.begin(), list.end() - std::ptrdiff_t(kMaxKnownHosts - 1));
  list.push_back({std::move(name), std::move(fingerprint)});
  return list;
}

std::filesystem::path allowed_path() { return account::service::account_location().folder / "allowed-macs.json"; }
std::filesystem::path known_hosts_path() { return account::service::account_location().folder / "known-hosts.json"; }

std::optional<std::string> known_fingerprint(bool live, std::string_view name) {
  if (!live) return std::nullopt;
  return known_fingerprint_in(known_hosts_path(), name);
}

std::optional<std::string> check_host_key(const KeyCheck& c, std::string_view key) {
  std::optional<std::string> expected;
  // A pin outranks the remembered key, and the teammate exception below applies only to the
  // latter.
  if (c.pin) {
    expected = c.pin;
  } else if (c.remembered) {
    bool same_teammate = false;
    if (c.teammate_user) {
      auto a = c.teammate_user(*c.remembered), b = c.teammate_user(key);
      // Both lookups must find someone; otherwise two unregistered keys would compare equal as two
      // empty results.
      same_teammate = a && b && *a == *b;
    }
    if (!same_teammate) expected = c.remembered;
  }
  // Tested first and regardless of `anyway`, which silences only the changed-host warning. The tag
  // is compared as a prefix, so 16 digits can match a 64-digit key.
  if (c.key_tag && !key.starts_with(*c.key_tag)) return std::string(kImpersonation);
  if (expected && !c.anyway && !key.starts_with(*expected)) return std::string(kChangedHost);
  return std::nullopt;
}

}  // namespace ui::knock
