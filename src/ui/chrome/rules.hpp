#pragma once
// The panels' rules that need no window: the command palette's ranked list,
// the file tree's rows, the card list's descriptions, the sharing status
// lines and the names shown for folders. The drawing code in this folder
// calls these every frame; the tests call them alone.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/lib.hpp"

namespace ui::chrome {

// ---------------------------------------------------------------- names

// Text from the disk (a folder or file name, a path) as it is shown: invalid
// UTF-8 sequences become U+FFFD, and control characters (line breaks, tabs,
// escape...) become U+FFFD too, so the name always draws on one line.
std::string shown_name(std::string_view bytes);
// The last ordinary component of a folder, shown; "workspace" when there is
// none ("", "/", a path ending in "..").
std::string folder_name(const std::filesystem::path& folder);
// The same, empty when there is none.
std::string folder_name_or_empty(const std::filesystem::path& folder);
// The initial of a name for its tile: the first character upper-cased
// ("W" for an empty name).
std::string initial(std::string_view name);

// ---------------------------------------------------------------- sharing

// The sharing state the status lines and the People section are drawn from.
struct Sharing {
  bool session = false;    // a shared session runs
  bool hosting = false;    // ... and this computer hosts it
  std::size_t peers = 0;   // other participants in the session's peer table
  bool reconnecting = false;
  bool joining = false;
};

// The sidebar's two tabs. The state report gives their numbers.
enum class SidebarTab : std::uint8_t { Canvas = 0, Files = 1 };

enum class Dot : std::uint8_t { None, Faint, Accent, Green, Red, Amber };

struct StatusLine {
  std::string text;
  Dot dot = Dot::Faint;
  friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

// "1 person" alone, else "{n} people" counting this computer too.
std::string people_count(std::size_t peers);
// The workspace row's line ("Only you" when not sharing).
StatusLine workspace_status(const Sharing& s);
// The profile footer's line ("Not sharing" when not sharing).
StatusLine footer_status(const Sharing& s);

// One participant of the People section.
struct Participant {
  std::string name;
  std::optional<std::uint32_t> peer;  // none for this user
  std::uint64_t page = 0;             // the page of their latest presence
};
// The second line of a People row: "In {page}" for this user; "Here with
// you" for someone on the current page, else "In {page}" or "In elsewhere".
std::string person_place(const Participant& p, const std::vector<doc::Page>& pages, std::size_t current);

// ---------------------------------------------------------------- palette

struct PAction {
  enum Kind : std::uint8_t { New, OpenFiles, OpenFile, Goto, Host, Leave, ToggleSidebar, ZoomFit, OpenFolder };
  Kind kind = New;
  doc::Kind card = doc::Kind::Terminal;  // New
  std::string text;                      // New: the command; OpenFile: the path
  std::uint64_t id = 0;                  // Goto
  friend bool operator==(const PAction&, const PAction&) = default;
};

struct PItem {
  std::string label;
  std::string detail;
  PAction action;
  std::string_view group;
  std::uint8_t icon = 0;
};

struct PaletteInput {
  std::string_view query;
  bool files = false;
  const std::vector<std::pair<std::string, std::string>>* agents = nullptr;  // (label, command)
  const doc::Page* page = nullptr;
  bool session = false;
  // The workspace's files; asked for only in file mode.
  std::function<const std::vector<std::string>&()> file_list;
};

inline constexpr std::size_t kPaletteItemRows = 40;
// The palette's footer band: its keys, drawn in the small text style.
inline constexpr std::string_view kPaletteKeys = "\xE2\x86\x91\xE2\x86\x93  navigate     \xE2\x86\xB5  open     esc  close";
inline constexpr float kPaletteKeysSize = 11.5f;
inline constexpr std::size_t kPaletteFileRows = 60;

// The ranked rows of the palette for a query.
std::vector<PItem> palette_items(const PaletteInput& in);

// The selection after one frame's arrow presses: one row at most each way,
// no wrapping, clamped to the list.
std::size_t move_selection(std::size_t selected, std::size_t rows, unsigned up, unsigned down);

// ---------------------------------------------------------------- file tree

struct TreeRow {
  std::string_view path;  // into the file list
  unsigned depth = 0;
  bool folder = false;
  friend bool operator==(const TreeRow&, const TreeRow&) = default;
};
using OpenFolders = std::set<std::string, std::less<>>;

// The rows of the tree for a byte-sorted list of relative paths: a folder's
// row where its first file comes, its content only while it and every folder
// above it are open.
std::vector<TreeRow> tree_rows(const std::vector<std::string>& files, const OpenFolders& open);
// The part after the last "/".
std::string_view base_name(std::string_view path);
// Whether a file name gets the code icon (by its exact extension).
bool is_code_file(std::string_view name);

// ---------------------------------------------------------------- card list

struct CardStatus {
  std::string_view word;
  Dot dot = Dot::None;
  bool working = false;
  friend bool operator==(const CardStatus&, const CardStatus&) = default;
};
// The status word and dot of a card; `recent_output` is whether its terminal
// printed within the last 1.2 s.
CardStatus card_status(const doc::Node& n, bool recent_output);
// The card's description line; `children` is a zone's number of direct children.
std::string card_detail(const doc::Node& n, std::uint32_t children, std::string_view word);
// The card's icon (by kind; an agent's by its command).
std::uint8_t card_icon(const doc::Node& n);
// Pages' non-zone card count.
std::size_t card_count(const doc::Page& p);

// ---------------------------------------------------------------- workspace menu

// The remembered folders to list: without the open one, at most six.
std::vector<std::filesystem::path> recent_rows(const std::vector<std::filesystem::path>& recent,
                                               const std::filesystem::path& root);

}  // namespace ui::chrome
