#pragma once
// The card commands shared by the shortcuts, the context menu, the tool dock
// and the panels: creating a card at a free spot, deleting, copying and
// pasting through the in-application clipboard, restacking, nudging, and the
// camera targets of flights. They act on one page and the selection; what
// they change is recorded for undo and sent to peers by the frame, not here.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/lib.hpp"
#include "ui/canvas/geometry.hpp"

namespace ui::canvas {

// The parts of the application state a command works on.
struct Desk {
  doc::Page& page;
  std::vector<std::uint64_t>& selection;
  std::optional<std::uint64_t>& focused;
  std::uint64_t& next_id;
  std::uint32_t me = 0;  // this computer's peer id (0 outside a session)
};

// Commands that were chosen on this computer (typed, picked from the agent
// list, or confirmed by the user). A pasted or duplicated terminal starts at
// once only when its command is one of these or empty (the login shell); a
// card that came from another computer would otherwise run a command someone
// else chose.
//
// The list outlives the run (the application keeps it in a private file of
// this user's own): after a restart, a card restored from the canvas file
// shows this computer as its owner whoever wrote its command, so only this
// list, which neither a peer nor a canvas file can write, says the user
// chose it.
struct LocalCommands {
  std::set<std::string> known;
  // Moves with every command added, so the owner knows when to store the list.
  std::uint64_t revision = 0;
  bool trusts(std::string_view command) const { return command.empty() || known.contains(std::string(command)); }
  void note(std::string_view command) {
    if (!command.empty() && known.emplace(command).second) ++revision;
  }
};

// Whether starting a terminal card needs the user's yes first. A session
// already launched on this computer in this run (its launch record, which a
// restart reuses) ran what the user let run; otherwise the card's command
// must be the login shell (empty) or one the user chose here.
bool needs_consent(bool launched_here, std::string_view command, const LocalCommands& local);

// A command as the confirmation shows it: every character that would not
// show as itself is written as an escape (\n, \t, \xNN, \u{…}): control
// characters, bytes that are not UTF-8, invisible and direction-changing
// marks, and characters beyond what the interface's fonts draw. A command
// can then hide nothing from the one who reads it. Line breaks are kept as
// breaks after their escape, so a long script stays readable.
std::string visible_command(std::string_view command);

Vec2 default_size(doc::Kind k);

// A rectangle of `size` near the view's centre that touches no card but zones.
Rect free_spot(const doc::Page& page, const doc::Camera& cam, const Screen& view, Vec2 size);

// Where a new card of `kind` goes: its rectangle and parent zone.
struct Placement {
  Rect rect;
  std::optional<std::uint64_t> parent;
};
Placement place_new(const doc::Page& page, const doc::Camera& cam, const Screen& view, doc::Kind kind);

// The usage event's properties of a new card: the kind in lower case and, for
// agents, the tool ("custom" when the command's first word is not a known tool).
struct CreatedEvent {
  std::string kind;
  std::optional<std::string> agent;
};
CreatedEvent created_event(doc::Kind kind, std::string_view command);

// A card owner's name in headers and panels: "<my name> (you)" for this
// computer, else the peer's name from the session's table, else "offline".
std::string owner_name(std::uint32_t peer, std::uint32_t me, std::string_view my_name,
                       const std::optional<std::string>& peer_name);

// Inserts a fresh card in front of the parent's children and selects it.
std::uint64_t add_node(Desk d, doc::Kind kind, const Rect& rect, std::optional<std::uint64_t> parent);

// Removes the selection's roots with their subtrees; clears selection and focus.
void delete_selection(Desk d);

// The clipboard gets copies of the selection's roots and everything under them.
void copy(const doc::Page& page, std::span<const std::uint64_t> selection, std::vector<doc::Node>& clipboard);

// What a paste asks the caller to do with the new terminal cards.
struct PasteResult {
  std::vector<std::uint64_t> to_start;    // start at once (command chosen here)
  std::vector<std::uint64_t> to_confirm;  // ask the user first
};
PasteResult paste(Desk d, const std::vector<doc::Node>& clipboard, const LocalCommands& local);

// Moves the selection's roots one step or to the end among their siblings.
void restack(doc::Page& page, std::span<const std::uint64_t> selection, bool forward, bool to_end);

// The select-all selection: the siblings of the first selected card, or the
// top-level cards.
std::vector<std::uint64_t> select_all(const doc::Page& page, std::span<const std::uint64_t> selection);

// Moves the selection's roots and what is under them by `d`; locked cards stay.
void nudge(doc::Page& page, std::span<const std::uint64_t> selection, Vec2 d);

// The Escape cascade (after the settings window): a focused card loses the
// keyboard; otherwise the selection climbs to the first card's parent or empties.
void escape(const doc::Page& page, std::vector<std::uint64_t>& selection, std::optional<std::uint64_t>& focused);

// What a zoom-to frames: every shown card, or the selection.
enum class Zoom : std::uint8_t { All, Selection };

// Camera flight targets. `reveal_target`: none when the card is fully shown at
// zoom 0.5 or more (or is not on the page). `zoom_target`: the selection, or
// all shown cards; none on an empty page.
std::optional<doc::Camera> reveal_target(const doc::Page& page, const doc::Camera& cam, const Screen& view,
                                         std::uint64_t id);
std::optional<doc::Camera> zoom_target(const doc::Page& page, const Screen& view,
                                       std::span<const std::uint64_t> selection, bool use_selection);

}  // namespace ui::canvas
