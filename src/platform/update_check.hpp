#pragma once
// The release check: reads the release manifest ("latest.json") from the
// backend's public release folder, validates every field it relies on and
// reports whether a release newer than this copy exists.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/update_unpack.hpp"

namespace platform::update {

inline constexpr std::string_view kReleasePath = "/storage/v1/object/public/releases/stable/";
inline constexpr std::string_view kManifestName = "latest.json";
inline constexpr std::string_view kNotAvailable = "The update isn't available right now. Try again later.";

// Everything the check and the download take from their surroundings; the
// defaults come from the build and the environment, tests set their own.
struct Config {
  std::string base_url;   // the backend's origin, no trailing slash
  std::string ca_file;    // trust this certificate file (tests)
  std::string release_key;  // hex public key the releases are signed with; empty: none
  std::optional<std::filesystem::path> cache_dir;  // the update cache; none: no home folder
  std::chrono::milliseconds check_timeout{10000};
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds download_timeout{1800000 + 45000};  // head and body
  UnpackLimits limits;
};
Config default_config();

// "quillmesh/0.2.1"
std::string user_agent();

struct Release {
  std::string version;
  std::string notes;  // at most 4000 characters
  std::string link;   // where to send a copy that can't install itself
  friend bool operator==(const Release&, const Release&) = default;
};

struct Archive {
  std::string url;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t size = 0;
};

struct NewRelease {
  Release release;
  Archive archive;
};

// A failure sentence, no newer release (an empty optional), or the release.
using CheckResult = std::expected<std::optional<NewRelease>, std::string>;

CheckResult latest_release(const Config& config);
CheckResult latest_release();

// Whether a URL is one of our release downloads: under the backend's release
// folder, plain path segments only, no query, fragment or escape.
bool download_url_ok(std::string_view url, std::string_view base_url);
bool download_url_ok(std::string_view url);

struct VersionParts {
  std::vector<std::uint64_t> core;
  std::vector<std::string> pre;
};
std::optional<VersionParts> parts(std::string_view text);
// Semantic-versioning precedence: negative, zero or positive.
int compare(const VersionParts& a, const VersionParts& b);

}  // namespace platform::update
