/*
 * Decides start-up questions from passed-in values and the file system. The folder choice runs
 * down a list of candidates, each tried only while none is chosen; the owner record is taken whole
 * or not at all.
 */
#include "ui/shell/startup.hpp"

namespace ui::startup {

namespace fs = std::filesystem;

fs::path choose_root(const std::vector<std::string>& args, const std::optional<fs::path>& cwd,
                     const std::function<std::vector<fs::path>()>& recent, const std::optional<fs::path>& home) {
  std::optional<fs::path> chosen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dir") {
      // A last "--dir" with nothing after it chooses nothing, and the later candidates are tried.
      if (i + 1 < args.size()) chosen = fs::path(args[i + 1]);
      break;
    }
  }
  if (!chosen) {
    for (const auto& a : args) {
      if (a.starts_with("--")) continue;
      std::error_code ec;
      if (fs::is_directory(a, ec)) {
        chosen = fs::path(a);
        break;
      }
    }
  }
  if (!chosen && cwd) {
    std::error_code ec;
    if (cwd->has_relative_path() && fs::is_directory(*cwd, ec)) chosen = *cwd;
  }
  if (!chosen) {
    auto r = recent();
    if (!r.empty()) chosen = r.front();
  }
  if (!chosen && home) chosen = *home;
  if (!chosen) chosen = fs::path(".");
  // A folder that can't be resolved, such as a missing one, is returned as given.
  std::error_code ec;
  fs::path canon = fs::canonical(*chosen, ec);
  return ec ? *chosen : canon;
}

std::optional<OwnerRecord> parse_device_owner(std::string_view text) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && ws(text.front())) text.remove_prefix(1);
  while (!text.empty() && ws(text.back())) text.remove_suffix(1);
  auto nl = text.find('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  // All after the first newline is the key, so 64 digits followed by another line are too long and
  // give none.
  std::string_view user = text.substr(0, nl), key = text.substr(nl + 1);
  if (user.empty() || user.size() > 64 || key.size() != 64) return std::nullopt;
  return OwnerRecord{std::string(user), std::string(key)};
}

}  // namespace ui::startup
