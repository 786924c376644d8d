#pragma once
// Card process actions: start (or restart), stop and save. A card's process
// runs only on the computer that owns it; elsewhere an action becomes a
// request to the owner. These functions carry out the local part on the
// application's workspace fields, passed in by reference.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/waker.hpp"
#include "doc/lib.hpp"
#include "ui/term/upkeep.hpp"
#include "ui/kit/toast.hpp"

namespace ui::terminal {

// What a card's process is asked to do. Peers ask with the protocol's own
// card action, converted where it is sent and received.
enum class Action : std::uint8_t { Start = 0, Stop = 1, Save = 2 };

// The status a stopped card shows (as a shell reports an interrupted job).
inline constexpr int kStoppedCode = 130;

struct ActionEnv {
  std::vector<doc::Page>& pages;
  std::size_t page = 0;  // the current page
  Terms& terms;
  OpenFiles& open_files;
  std::string root;  // the workspace folder as text
  base::Waker wake;  // asks the GUI to repaint; the terminal's reader calls it
  std::function<void(std::string, toast::Level)> toast;
  // Whether a program is on the login shell's PATH; empty: not known yet.
  std::function<bool(std::string_view)> program_found;
};

// The status of an agent card that has just started: an error of its own
// when its program is not on the PATH (its shell only says "command not
// found" and waits), else running.
doc::Status started_status(doc::Kind kind, std::string_view command,
                           const std::function<bool(std::string_view)>& program_found);

// Where an action goes: run here (own card), sent to the owner through the
// session, or nowhere (card not on the current page, or another computer's
// card with no session to ask through).
enum class Route : std::uint8_t { Local, Send, Ignore };
Route route_action(const doc::Page& page, std::uint64_t id, std::uint32_t me, bool has_session);

// The card's name for a launch command: the label of a known agent whose
// command is exactly this, else the command's first word, else none (the
// card keeps its default name).
std::string card_name_for(std::string_view command,
                          const std::vector<std::pair<std::string, std::string>>& known_agents);

// Performs the action on this computer. Start: a new session with the card's
// last launch record (or its command in the workspace folder) replaces the
// old terminal; a failure leaves everything and shows "Restart failed: {}".
// Stop: ends the process, keeps the screen; status Exited(130). Save: writes
// a file card's text to its file.
void run_action(ActionEnv& env, std::uint64_t id, Action action);

// Writes a file card opened on this computer to its file ("Saved {}" or
// "Save failed: {}"). False when the card is not one of this computer's open
// files (the caller may then ask the owner).
bool save_local(ActionEnv& env, std::uint64_t id);

// Starts the session of a card just made here: its grid from its rectangle,
// the workspace folder, name, status and size set on the card. Returns false
// (status Exited(-1), toast "Couldn't start {}: {}") when the start failed.
bool start_new_card(ActionEnv& env, doc::Node& card,
                    const std::vector<std::pair<std::string, std::string>>& known_agents);

}  // namespace ui::terminal
