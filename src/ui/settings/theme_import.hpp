#pragma once
// Bringing a theme file from anywhere on the disk into the themes folder: read
// and checked like every theme file, given a name no theme of its mode has,
// stored under a file name made from that name (never replacing a file), and
// reported by one sentence. The dialog that picks the file belongs to the
// looks; this part touches only the files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "appearance/custom.hpp"
#include "base/error.hpp"

namespace ui::settings {

struct Imported {
  std::string name;  // the name the theme is listed under
  bool dark = true;  // the mode whose slot chooses it
  std::filesystem::path file;  // the stored copy (an identical file already there counts)
  std::vector<::appearance::custom::UserTheme> themes;  // the themes folder, reloaded
  std::uint64_t fingerprint = 0;                      // of the themes folder after the write
  std::string message;                                // the success toast
};

// The most numbered file names tried for one stem ("{stem}-99.json").
inline constexpr int kMaxThemeCopies = 99;

// Imports `chosen` into `themes` (none: there is nowhere to keep themes).
// `user_themes` are the themes loaded now and `shown_dark` the mode on
// screen, for the note about the other mode. Errors are the error toast's
// text. A file that could not be written whole is removed again.
base::Result<Imported> import_theme_file(const std::filesystem::path& chosen,
                                         const std::optional<std::filesystem::path>& themes,
                                         std::span<const ::appearance::custom::UserTheme> user_themes, bool shown_dark);

}  // namespace ui::settings
