#pragma once
// The installed application as a bundle folder, the way the self-update
// engine sees it: "Quillmesh.app" holding "Contents/MacOS/quillmesh" and
// "Contents/Info.plist". This file reads bundle facts, decides whether the
// running copy may replace itself, names the update cache and starts
// detached helper processes.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace platform::bundle {

inline constexpr std::string_view kProduct = "Quillmesh";
inline constexpr std::string_view kBundleName = "Quillmesh.app";
inline constexpr std::string_view kExecutable = "Contents/MacOS/quillmesh";
// The installed copy's own checker, run by the swap script on a fresh copy.
inline constexpr std::string_view kVerifier = "Contents/MacOS/quillmesh-verify";
inline constexpr std::string_view kInfoPlist = "Contents/Info.plist";

inline constexpr std::string_view kNotInstalled =
    "This copy of quillmesh isn't an installed app, so it can't update itself.";
inline constexpr std::string_view kMoveToApplications =
    "Move quillmesh to your Applications folder and open it from there to install updates.";

// The value of an Info.plist key of the bundle, as text (strings as they are,
// integers, reals and booleans in their usual text form), trimmed of
// surrounding white space. Nothing when the file or the key is missing, the
// file is not a property list, or the value is not a scalar.
std::optional<std::string> plist(const std::filesystem::path& bundle, std::string_view key);

// Decides from an executable's path whether it runs from an installed bundle
// that may replace itself: the bundle's canonical path, or the sentence that
// says why not. A copy not inside "<name>.app/Contents/MacOS/", or whose
// path cannot be resolved, is not installed; one on a read-only or temporary
// file system must be moved first.
std::expected<std::filesystem::path, std::string> locate(const std::filesystem::path& executable);
// The same for the running process (/proc/self/exe).
std::expected<std::filesystem::path, std::string> locate_running();

// "$XDG_CACHE_HOME/Quillmesh/updates", or "$HOME/.cache/Quillmesh/updates"
// when XDG_CACHE_HOME is unset, empty or relative. Nothing without either.
std::optional<std::filesystem::path> update_cache_dir();

// 64 lower-case hexadecimal digits of a SHA-256 digest.
std::string hex(std::span<const std::uint8_t, 32> digest);

// Starts argv[0] (an absolute path) with the given arguments in a new
// session, standard streams on /dev/null, and does not wait for it. The
// program is started through an intermediate process that exits at once, so
// it is adopted by init and never left as a zombie of this process. Fails
// when the program cannot be executed.
base::Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace platform::bundle
