#pragma once
// Rules of the start-up that need no window, so they can be tested alone.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::startup {

// The workspace folder: the path after the first "--dir" (as given), else
// the first argument not beginning with "--" that is an existing folder, else
// the current folder unless it is the root "/", else the first recent folder
// (asked only then), else HOME, else "."; made canonical when that works.
std::filesystem::path choose_root(const std::vector<std::string>& args,
                                  const std::optional<std::filesystem::path>& cwd,
                                  const std::function<std::vector<std::filesystem::path>()>& recent,
                                  const std::optional<std::filesystem::path>& home);

// The device-owner file: "<user id>\n<64 hex digits>" after trimming; the
// user id of 1 to 64 bytes and the key, or none.
struct OwnerRecord {
  std::string user_id;
  std::string key_hex;
};
std::optional<OwnerRecord> parse_device_owner(std::string_view text);

}  // namespace ui::startup
