#pragma once
// The application's version text: shown in the settings, sent as the
// User-Agent of update requests and compared with the release manifest.
#include <string_view>

namespace platform {

inline constexpr std::string_view kVersion = "0.2.1";

}  // namespace platform
