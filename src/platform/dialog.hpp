#pragma once
// The native folder picker and file-open dialog: zenity's file chooser. It waits for the
// person, so callers run it on a thread of their own, never on the GUI thread.
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace platform::dialog {

// The chosen folder, none when cancelled, or an error when no picker can be
// shown (zenity missing or failing).
base::Result<std::optional<std::filesystem::path>> pick_folder(const std::string& title,
                                                               const std::filesystem::path& start);

// A file to open, offered through one filter ("Theme" for "*.json"): the
// chosen file, none when cancelled, or an error when no dialog can be shown.
base::Result<std::optional<std::filesystem::path>> pick_file(const std::string& title, const std::string& filter_name,
                                                             const std::string& extension);

}  // namespace platform::dialog
