/*
 * Asks the backend for the release manifest and decides whether it describes a release newer than
 * this copy. The request goes out with a size cap and a timeout, then the status picks the path: a
 * success is checked field by field, other answers become a sentence for the user. Required fields
 * are checked before the versions are compared, so a broken manifest is an error even when nothing
 * newer exists. The version and URL helpers work on text alone and use no network.
 */
#include "platform/update_check.hpp"

#include <nlohmann/json.hpp>

#include <string>

#include "platform/backend.hpp"
#include "platform/bundle.hpp"
#include "platform/http.hpp"
#include "platform/update_sign.hpp"
#include "platform/version.hpp"

namespace platform::update {

namespace {

constexpr std::size_t kManifestCap = 65536;
constexpr std::uint64_t kMaxArchive = 1ull << 30;
constexpr std::size_t kMaxNotes = 4000;

constexpr std::string_view kUnreachable = "Couldn't reach the update server. Check your connection and try again.";
// A copy built without a server address has nowhere to ask: say so rather
// than blame the connection.
constexpr std::string_view kNoUpdateServer =
    "Updates aren't set up in this copy of quillmesh: no server address is configured.";
constexpr std::string_view kUnexpected = "The update server sent something unexpected.";
constexpr std::string_view kBadVersion = "The latest release has an unreadable version.";
constexpr std::string_view kUntrusted = "The latest release's download isn't one quillmesh trusts.";

std::unexpected<std::string> failure(std::string_view s) { return std::unexpected(std::string(s)); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Three dot-separated parts of 1 to 6 digits, no leading zero in a longer part.
bool manifest_version_ok(std::string_view v) {
  int count = 0;
  std::size_t start = 0;
  // The <= lets a trailing dot show up as an empty part: "1.2." reaches start 4, equal to its
  // size, and is refused.
  while (start <= v.size()) {
    std::size_t end = v.find('.', start);
    if (end == std::string_view::npos) end = v.size();
    std::string_view p = v.substr(start, end - start);
    if (p.empty() || p.size() > 6) return false;
    for (char c : p)
      if (!is_digit(c)) return false;
    if (p.size() > 1 && p[0] == '0') return false;
    ++count;
    start = end + 1;
  }
  return count == 3;
}

// Upper-case digits are refused because the downloaded file's digest is later compared with this
// one as plain text.
bool sha256_text_ok(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!is_digit(c) && !(c >= 'a' && c <= 'f')) return false;
  return true;
}

// The first `limit` Unicode scalar values of valid UTF-8 text.
std::string cut_chars(const std::string& s, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and aren't counted, so a cut lands on the
    // first byte of a character. With limit 1, "é1" (three bytes) is cut at index 2 and keeps the
    // whole é.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (count == limit) return s.substr(0, i);
    ++count;
  }
  return s;
}

bool numeric(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

std::optional<std::uint64_t> to_u64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying: v * 10 + d fits exactly when v is at most (UINT64_MAX
    // - d) / 10.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Keeps empty parts: "a..b" gives "a", "" and "b", and empty text gives one empty part. The
// callers depend on this to refuse doubled or trailing separators.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find(sep, start);
    if (end == std::string_view::npos) end = s.size();
    out.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

// Fields not set here, such as ca_file and the timeouts, keep the defaults declared in Config.
Config default_config() {
  Config c;
  c.base_url = backend_config().base_url;
  c.release_key = release_key_text();
  c.cache_dir = bundle::update_cache_dir();
  return c;
}

std::string user_agent() { return "quillmesh/" + std::string(kVersion); }

bool download_url_ok(std::string_view url, std::string_view base_url) {
  if (url.size() > 1023) return false;
  // kReleasePath ends in a slash, so neither a longer host name nor a sibling folder with the same
  // beginning can match the prefix.
  std::string prefix = std::string(base_url) + std::string(kReleasePath);
  if (!url.starts_with(prefix)) return false;
  std::string_view rest = url.substr(prefix.size());
  if (rest.empty()) return false;
  for (const auto& seg : split(rest, '/')) {
    // Dots are allowed characters, so "." and ".." need their own test; otherwise a URL could
    // climb out of the release folder.
    if (seg.empty() || seg == "." || seg == "..") return false;
    for (char c : seg) {
      bool ok = is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' || c == '-';
      if (!ok) return false;
    }
  }
  return true;
}

bool download_url_ok(std::string_view url) { return download_url_ok(url, backend_config().base_url); }

// Splits a version into numbers and pre-release identifiers: "v1.2.0-rc.1+b7" gives core 1, 2, 0
// and pre "rc", "1". It is looser than the manifest's own check, accepting one to four core
// numbers, and gives nothing when a number overflows 64 bits.
std::optional<VersionParts> parts(std::string_view text) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && ws(text.front())) text.remove_prefix(1);
  while (!text.empty() && ws(text.back())) text.remove_suffix(1);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  // The build suffix goes first, since it may itself contain a dash that would be mistaken for the
  // start of a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view core = text, pre;
  bool has_pre = false;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
    has_pre = true;
  }
  VersionParts out;
  for (const auto& p : split(core, '.')) {
    auto v = to_u64(p);
    if (!v) return std::nullopt;
    out.core.push_back(*v);
  }
  if (has_pre) out.pre = split(pre, '.');
  if (out.core.empty() || out.core.size() > 4 || out.pre.size() > 4) return std::nullopt;
  // Catches "1.0-" and "1.0-rc..1", which split into empty identifiers.
  for (const auto& id : out.pre)
    if (id.empty()) return std::nullopt;
  return out;
}

int compare(const VersionParts& a, const VersionParts& b) {
  std::size_t n = std::min(a.core.size(), b.core.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a.core[i] != b.core[i]) return a.core[i] < b.core[i] ? -1 : 1;
  // When the shared numbers are equal the shorter core is lower, so 1.2 comes before 1.2.0.
  if (a.core.size() != b.core.size()) return a.core.size() < b.core.size() ? -1 : 1;
  // A finished release ranks above its own pre-releases: 1.2.0-rc.1 is lower than 1.2.0.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  std::size_t m = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < m; ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    bool xn = numeric(x), yn = numeric(y);
    if (xn && yn) {
      // Compare as numbers of any length: fewer digits (without leading
      // zeros) is smaller.
      auto strip = [](const std::string& s) { return s.substr(std::min(s.find_first_not_of('0'), s.size())); };
      std::string xs = strip(x), ys = strip(y);
      // For rc.9 against rc.10 the lengths 1 and 2 decide; comparing the text would put 10 first.
      // All-zero identifiers strip to empty text and so are equal.
      if (xs.size() != ys.size()) return xs.size() < ys.size() ? -1 : 1;
      if (xs != ys) return xs < ys ? -1 : 1;
    } else if (xn != yn) {
      // A numeric identifier ranks below one with letters: 1.0-1 is lower than 1.0-a.
      return xn ? -1 : 1;
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  // With equal leading identifiers the longer list is higher: 1.0-rc is lower than 1.0-rc.1.
  if (a.pre.size() != b.pre.size()) return a.pre.size() < b.pre.size() ? -1 : 1;
  return 0;
}

CheckResult latest_release() { return latest_release(default_config()); }

// Success with an empty optional means the manifest was valid but offers nothing newer; the error
// side carries a sentence ready to show.
CheckResult latest_release(const Config& config) {
  if (config.base_url.empty()) return failure(kNoUpdateServer);
  http::Request req;
  req.url = config.base_url + std::string(kReleasePath) + std::string(kManifestName);
  req.user_agent = user_agent();
  req.timeout = config.check_timeout;
  req.connect_timeout = config.check_timeout;
  req.max_body = kManifestCap;
  req.ca_file = config.ca_file;
  auto resp = http::perform(req);
  if (!resp) {
    // A body past the cap is read as "no JSON"; whatever the status was, the
    // answer is unusable.
    if (resp.error().kind == http::FailKind::TooLarge) return failure(kUnexpected);
    return failure(kUnreachable);
  }
  // Parsing with exceptions off gives a discarded value for bad JSON. That isn't yet a failure,
  // because an error status may come with a body that isn't JSON.
  nlohmann::json doc = nlohmann::json::parse(resp->body, nullptr, false);
  bool has_json = !doc.is_discarded();
  long status = resp->status;

  if (status >= 200 && status <= 299) {
    if (!has_json || !doc.is_object()) return failure(kUnexpected);
    auto v = doc.find("version");
    if (v == doc.end() || !v->is_string() || !manifest_version_ok(v->get_ref<const std::string&>()))
      return failure(kBadVersion);
    const std::string& version = v->get_ref<const std::string&>();
    auto zip = doc.find("zip");
    if (zip == doc.end() || !zip->is_object()) return failure(kUntrusted);
    auto url = zip->find("url");
    if (url == zip->end() || !url->is_string() ||
        !download_url_ok(url->get_ref<const std::string&>(), config.base_url))
      return failure(kUntrusted);
    auto size = zip->find("size");
    if (size == zip->end() || !size->is_number_integer()) return failure(kUntrusted);
    std::uint64_t bytes = 0;
    if (size->is_number_unsigned()) {
      bytes = size->get<std::uint64_t>();
    } else {
      // The parser stores non-negative integers as unsigned, so a parsed number that gets here is
      // negative. It must be refused before the cast, which would turn -1 into a huge size.
      auto s = size->get<std::int64_t>();
      if (s < 0) return failure(kUntrusted);
      bytes = static_cast<std::uint64_t>(s);
    }
    if (bytes < 1 || bytes > kMaxArchive) return failure(kUntrusted);
    auto sha = zip->find("sha256");
    if (sha == zip->end() || !sha->is_string() || !sha256_text_ok(sha->get_ref<const std::string&>()))
      return failure(kUntrusted);

    auto mine = parts(kVersion);
    auto theirs = parts(version);
    // An equal version counts as nothing new, and so does an older one, so a manifest that goes
    // back never offers a downgrade.
    if (!mine || !theirs || compare(*theirs, *mine) <= 0) return std::optional<NewRelease>{};

    NewRelease out;
    out.archive = {url->get<std::string>(), sha->get<std::string>(), bytes};
    out.release.version = version;
    out.release.link = out.archive.url;
    // The disk image is optional: if it is missing or its URL fails the check, the link stays on
    // the zip and the release is still offered.
    if (auto dmg = doc.find("dmg"); dmg != doc.end() && dmg->is_object()) {
      auto du = dmg->find("url");
      if (du != dmg->end() && du->is_string() && download_url_ok(du->get_ref<const std::string&>(), config.base_url))
        out.release.link = du->get<std::string>();
    }
    // Notes that are missing or aren't text leave the field empty without failing the check.
    if (auto notes = doc.find("notes"); notes != doc.end() && notes->is_string())
      out.release.notes = cut_chars(notes->get<std::string>(), kMaxNotes);
    return std::optional<NewRelease>(std::move(out));
  }
  if (status == 404) return failure(kNotAvailable);
  // A missing object can also be reported as status 400 with the real reason in the body. Both
  // forms, the code "NoSuchKey" and the text "404", get the same sentence as a plain 404. A
  // numeric statusCode doesn't match.
  if (status == 400 && has_json && doc.is_object()) {
    auto code = doc.find("code");
    auto sc = doc.find("statusCode");
    if ((code != doc.end() && code->is_string() && code->get_ref<const std::string&>() == "NoSuchKey") ||
        (sc != doc.end() && sc->is_string() && sc->get_ref<const std::string&>() == "404"))
      return failure(kNotAvailable);
  }
  return std::unexpected("The update server answered with an error (" + std::to_string(status) + "). Try again later.");
}

}  // namespace platform::update
