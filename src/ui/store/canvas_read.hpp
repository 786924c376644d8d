#pragma once
// A folder's canvas as read from disk, with the lock that lets this window
// write it: everything a restore needs that takes no part of the window, so
// that it can be read off the GUI thread (at start-up, while the window
// system starts).
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/share/people.hpp"
#include "ui/store/persist.hpp"

namespace ui::store {

struct CanvasRead {
  std::filesystem::path root;
  persist::CanvasLock lock;
  persist::Loaded loaded;                 // pages already cleaned for a restore
  std::vector<std::uint64_t> shells;      // plain shells that start again
  std::map<std::uint64_t, std::pair<std::filesystem::path, std::string>> open_files;
  std::vector<std::pair<std::string, std::string>> refused;  // path, why
  std::vector<std::string> kept_unsaved;  // names of file cards restored with unsaved text
  std::optional<share::People> people;    // the ids hosting gave, read with the canvas
};

// Reads the canvas of `root`. `live`: this window writes the folder, so the
// lock is taken first and the ids hosting gave are read with it. Terminals
// come back stopped, file cards with their files' text.
CanvasRead read_canvas(const std::filesystem::path& root, bool live);

}  // namespace ui::store
