#pragma once
// Saving a file card's text to its file in the workspace folder.
#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace ui::persist {

// Saves a file card's text to its file: through links to the file they name
// when that lies inside the workspace folder (refused otherwise), keeping the
// file's mode and, where permitted, its owner, and replacing it in one step
// through a temporary file unique to this process.
base::Status save_workspace_file(const std::filesystem::path& root, const std::filesystem::path& file,
                                 std::string_view text);

}  // namespace ui::persist
