#pragma once
// The program's own folder and file chooser, for when no dialog program can
// run: a path field that completes with Tab, the entries of the folder typed
// so far, and (for folders) the recent folders. It lists one folder at a time
// and only when the typed folder changes, so drawing it reads no disk.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ui::chooser {

enum class Want { Folder, ThemeFile };

// The entries of one folder: sub-folders end with "/"; for ThemeFile also
// the files ending in ".json". Sorted, hidden names last; at most kMaxEntries.
struct Listing {
  std::string folder;  // as typed, ending with "/"
  std::vector<std::string> names;
  bool valid = false;
};
inline constexpr std::size_t kMaxEntries = 2000;

// "~" and "~/…" name the home folder.
std::string expand_home(std::string_view typed, std::string_view home);

// The entries of the typed text's folder that start with its last part
// (hidden ones only when that part starts with "."); the listing is read
// again only when the folder part differs from the cached one.
std::vector<std::string> matches(std::string_view typed, Want want, std::string_view home, Listing& cache);

// The typed text extended by what every match shares after the typed last
// part; a single folder match also gets its "/".
std::string complete(std::string_view typed, const std::vector<std::string>& found);

struct Chooser {
  Want want = Want::Folder;
  std::string title;   // "Open folder"
  std::string action;  // the button that accepts: "Open"
  std::string text;    // the path field
  std::string home;
  std::vector<std::filesystem::path> recent;
  Listing listing;
  std::vector<std::string> found;  // matches for `text`, refreshed each frame it changes
  std::string found_for;
  std::string error;
  bool focus = true;
};

// The chooser's end: a chosen path, or none when cancelled.
struct Closed {
  std::optional<std::filesystem::path> chosen;
};

// A path the chooser accepts, or why not (the sentence shown under the field).
std::variant<std::filesystem::path, std::string> accept(std::string_view typed, Want want, std::string_view home);

// Draws the chooser above everything for one frame; returns once it closes.
std::optional<Closed> draw(Chooser& c);

}  // namespace ui::chooser
