#pragma once
// The inspector's rules that need no window: which actions a card offers,
// its status chip, whether its terminal is working, the people looking at
// it, and where a changed file from the git
// list opens. The panel that draws them is `chrome::Inspector`.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "doc/lib.hpp"

namespace ui::chrome {

// The action buttons, numbered in this order.
enum class Act : std::uint8_t { Restart, Stop, Save, ZoomTo, Duplicate, Delete };

// The actions a card offers, in button order.
std::vector<Act> actions_for(doc::Kind kind, doc::Status status);
// The button's tooltip ("Save  Ctrl+S": two spaces before the shortcut).
std::string act_label(Act a);

// A terminal counts as working for this long after its last output.
inline constexpr double kWorkingSeconds = 1.2;
// Running, with output less than 1.2 s ago (an output time later than now counts).
bool is_working(doc::Status status, std::optional<base::Instant> last_output, base::Instant now);

enum class Tone : std::uint8_t { Accent, Green, Red, Faint, Amber };
struct Chip {
  std::string_view word;
  Tone tone;
  friend bool operator==(const Chip&, const Chip&) = default;
};
// The status chip: none for an idle zone, note or terminal.
std::optional<Chip> status_chip(doc::Kind kind, doc::Status status, bool working);

// Another participant as the session last announced them: where they are and
// what they have selected.
struct PeerView {
  std::uint32_t id = 0;
  std::string name;
  std::uint64_t page = 0;
  std::vector<std::uint64_t> selected;
  std::optional<doc::Vec2> pointer;  // canvas coordinates
};
struct Person {
  std::uint32_t id = 0;
  std::string name;
  std::string_view what;  // "Selected" or "Pointing"
  friend bool operator==(const Person&, const Person&) = default;
};
// The people on `page` who have `card` selected, or whose pointer lies in
// `rect` (edges included), by peer id.
std::vector<Person> people_on(std::span<const PeerView> peers, std::uint64_t page, std::uint64_t card,
                              const doc::Rect& rect);

// A changed file's path relative to the workspace folder, or none when it
// does not lie inside it (compared component by component).
std::optional<std::filesystem::path> inside_workspace(const std::filesystem::path& root,
                                                      const std::filesystem::path& file);

// Where a changed file opens beside its terminal card: 640 × 520, 40 to the
// right of the terminal and level with its top, moved down by 40 while it
// overlaps a card that is not a zone (touching counts), at most 40 times.
doc::Rect place_beside(const doc::Page& page, const doc::Rect& terminal);

}  // namespace ui::chrome
