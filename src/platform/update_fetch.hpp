#pragma once
// The download thread's work: ask the manifest again, reuse a staged copy of
// that release when it still checks out, or download the archive into the
// update cache, check its size and SHA-256, unpack it, verify the bundle
// (signature under the release key, identifier, version) and stage it.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http.hpp"
#include "platform/update_check.hpp"

namespace platform::update {

inline constexpr std::string_view kNoBundleId = "Couldn't read this copy's app bundle.";
inline constexpr std::string_view kUnreadableKey = "This copy's signature is unreadable.";

struct Staged {
  Release release;
  std::filesystem::path path;  // the verified bundle in the update cache
};

// A failure sentence, nothing newer (an empty optional), or the staged release.
using FetchResult = std::expected<std::optional<Staged>, std::string>;

// `progress.received` counts the archive bytes written, `progress.total` is
// the archive size; both are 1 when a staged copy is reused.
FetchResult fetch_update(const std::filesystem::path& bundle, http::Progress& progress, const Config& config);

}  // namespace platform::update
