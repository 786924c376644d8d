/*
 * Starts, stops and saves what stands behind a card, and reports the outcome through the card's
 * status and toasts. run_action looks a card up by id, while start_new_card works on one the
 * caller holds; both spawn first and touch env.terms only on success, then take the status from
 * started_status. run_action does not check who owns the card, so callers settle that beforehand
 * with route_action.
 */
#include "ui/term/process_actions.hpp"

#include <fmt/format.h>

#include "base/file.hpp"
#include "term/grid.hpp"
#include "ui/term/not_found.hpp"
#include "ui/store/file_save.hpp"

namespace ui::terminal {
namespace {

// The pointer leads into a page's node list and is good only until that list or `pages` changes
// size.
doc::Node* find_card(std::vector<doc::Page>& pages, std::uint64_t id) {
  for (doc::Page& p : pages)
    for (doc::Node& n : p.nodes)
      if (n.id == id) return &n;
  return nullptr;
}

// The break leaves one page's list, not the search: an id present on several pages is updated on
// each.
void set_status(std::vector<doc::Page>& pages, std::uint64_t id, doc::Status s) {
  for (doc::Page& p : pages)
    for (doc::Node& n : p.nodes)
      if (n.id == id) {
        n.status = s;
        break;
      }
}

void toast(ActionEnv& env, std::string text, toast::Level level) {
  // Calling an empty std::function throws, and the callback is optional.
  if (env.toast) env.toast(std::move(text), level);
}

}  // namespace

Route route_action(const doc::Page& page, std::uint64_t id, std::uint32_t me, bool has_session) {
  for (const doc::Node& n : page.nodes) {
    if (n.id != id) continue;
    if (n.owner == me) return Route::Local;
    return has_session ? Route::Send : Route::Ignore;
  }
  return Route::Ignore;
}

std::string card_name_for(std::string_view command,
                          const std::vector<std::pair<std::string, std::string>>& known_agents) {
  // Compared with the whole command, arguments included, before it is cut to a word.
  for (const auto& [label, cmd] : known_agents)
    if (cmd == command) return label;
  if (command.empty()) return {};
  // For "  make -j4" the word starts at 2 and ends at 6, giving "make".
  const auto b = command.find_first_not_of(" \t\n\r\f\v");
  if (b == std::string_view::npos) return std::string(command);
  const auto e = command.find_first_of(" \t\n\r\f\v", b);
  return std::string(command.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
}

// Looks on the current page only. True means the card was handled here, even if the write failed,
// so the caller does not go on to ask the owner.
bool save_local(ActionEnv& env, std::uint64_t id) {
  if (env.page >= env.pages.size()) return false;
  const doc::Node* card = nullptr;
  for (const doc::Node& n : env.pages[env.page].nodes)
    if (n.id == id) card = &n;
  if (!card) return false;
  auto f = env.open_files.find(id);
  if (f == env.open_files.end()) return false;
  if (base::Status st = ui::persist::save_workspace_file(env.root, f->second.first, card->text); !st) {
    toast(env, fmt::format("Save failed: {}", st.error().message), toast::Level::Error);
    return true;
  }
  // Updated only after a successful write. terminal_upkeep compares the card with this text, so a
  // failed save leaves the card marked as modified.
  f->second.second = card->text;
  toast(env, fmt::format("Saved {}", card->name), toast::Level::Plain);
  return true;
}

doc::Status started_status(doc::Kind kind, std::string_view command,
                           const std::function<bool(std::string_view)>& program_found) {
  // Only agent cards: a terminal's command may start with a shell word
  // (cd, export) that no PATH holds.
  if (kind != doc::Kind::Agent || !program_found) return doc::Status::Running;
  const std::size_t start = command.find_first_not_of(" \t");
  if (start == std::string_view::npos) return doc::Status::Running;
  std::string_view program = command.substr(start);
  program = program.substr(0, program.find_first_of(" \t"));
  // A name with a slash is a path, which shells do not search PATH for. "foo --bar" asks about
  // "foo"; "./foo" is not looked up.
  if (program.find('/') != std::string_view::npos || program_found(program)) return doc::Status::Running;
  // The shell itself may still be running. terminal_upkeep keeps this status until an exit code
  // arrives, as it turns only Running into Offline.
  return doc::Status::exited(kNotFoundCode);
}

void run_action(ActionEnv& env, std::uint64_t id, Action action) {
  if (action == Action::Save) {
    save_local(env, id);
    return;
  }
  if (action == Action::Stop) {
    // The terminal stays in the map, so its last screen can still be painted.
    if (auto it = env.terms.find(id); it != env.terms.end()) it->second.kill();
    set_status(env.pages, id, doc::Status::exited(kStoppedCode));
    return;
  }
  if (action != Action::Start) return;
  const doc::Node* card = find_card(env.pages, id);
  if (!card) return;
  ::term::Launch launch{card->command, env.root};
  // Copied out, because insert_or_assign below replaces the terminal that holds the record.
  if (auto it = env.terms.find(id); it != env.terms.end() && it->second.launch) launch = *it->second.launch;
  const ::term::GridSize g = card_grid(card->rect);
  base::Result<::term::Term> t = ::term::Term::spawn(launch, g.cols, g.rows, env.wake);
  if (!t) {
    toast(env, fmt::format("Restart failed: {}", t.error().message), toast::Level::Error);
    return;
  }
  env.terms.insert_or_assign(id, std::move(*t));
  // Judged by the command really launched, which may be the recorded one and not the card's
  // current text.
  set_status(env.pages, id, started_status(card->kind, launch.command, env.program_found));
}

bool start_new_card(ActionEnv& env, doc::Node& card,
                    const std::vector<std::pair<std::string, std::string>>& known_agents) {
  const ::term::GridSize g = card_grid(card.rect);
  base::Result<::term::Term> t = ::term::Term::spawn(card.command, env.root, g.cols, g.rows, env.wake);
  // Name, path and size are set before the result is checked, so a card that failed to start has
  // them too.
  if (std::string name = card_name_for(card.command, known_agents); !name.empty()) card.name = std::move(name);
  card.path = env.root;
  card.cols = g.cols;
  card.rows = g.rows;
  if (!t) {
    card.status = doc::Status::exited(-1);
    toast(env,
          fmt::format("Couldn't start {}: {}", card.command.empty() ? std::string("shell") : card.command,
                      t.error().message),
          toast::Level::Error);
    return false;
  }
  card.status = started_status(card.kind, card.command, env.program_found);
  env.terms.insert_or_assign(card.id, std::move(*t));
  return true;
}

}  // namespace ui::terminal
