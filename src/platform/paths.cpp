/*
 * Works out each folder afresh from the environment, so a changed variable takes effect at the
 * next call.
 */
#include "platform/paths.hpp"

#include <cstdlib>

namespace platform::paths {

namespace {
std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::filesystem::path(v);
}

// The XDG base folder when set to an absolute path, else HOME joined with the fallback.
std::optional<std::filesystem::path> base(const char* var, const char* fallback) {
  // HOME is checked first, so even an absolute XDG folder gives nothing without it.
  auto h = home();
  if (!h) return std::nullopt;
  // A relative value is ignored: with XDG_DATA_HOME set to "data", the result is still
  // .local/share under HOME.
  if (auto x = env_path(var); x && x->is_absolute()) return x;
  return *h / fallback;
}
}  // namespace

std::optional<std::filesystem::path> home() { return env_path("HOME"); }

std::optional<std::filesystem::path> app_dir() {
  auto b = base("XDG_DATA_HOME", ".local/share");
  if (!b) return std::nullopt;
  return *b / "Quillmesh";
}

std::optional<std::filesystem::path> legacy_canvas_dir() {
  auto b = base("XDG_DATA_HOME", ".local/share");
  if (!b) return std::nullopt;
  return *b / "Canvas";
}

std::optional<std::filesystem::path> cache_dir() {
  auto b = base("XDG_CACHE_HOME", ".cache");
  if (!b) return std::nullopt;
  return *b / "Quillmesh";
}

}  // namespace platform::paths
