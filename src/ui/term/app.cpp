// The application's terminal and agent cards: the focused card's keys, the
// per-frame upkeep of every terminal, and the process actions.
#include <algorithm>

#include "net/frame.hpp"
#include "ui/term/agents.hpp"
#include "ui/app.hpp"
#include "ui/canvas/sdl_keys.hpp"
#include "ui/term/process_actions.hpp"
#include "ui/term/cards.hpp"

namespace ui {
namespace {

terminal::ActionEnv action_env(App& a) {
  return {a.canvas.pages, a.canvas.page, a.cards.terms, a.cards.open_files, a.canvas.root.string(), a.shell.ctx->waker(),
          [&a](std::string t, toast::Level level) { a.push_toast(std::move(t), level); },
          // The PATH is read once by the agent detection; until it has
          // reported, asking would wait for the login shell.
          a.cards.agents_rx ? std::function<bool(std::string_view)>() : app::on_path};
}

}  // namespace

void App::terminal_input(FrameInput& input) {
  // The open command palette keeps the keys.
  if (panels.palette_open()) return;
  terminal::InputServices s;
  s.toast = [this](std::string t, toast::Level level) { push_toast(std::move(t), level); };
  s.toasted_recently = [this](std::string_view prefix, double seconds) {
    const base::Instant now = shell.ctx->clock().now();
    for (const toast::Toast& t : toasts)
      if (t.text.starts_with(prefix) && now >= t.born && base::seconds_between(t.born, now) < seconds) return true;
    return false;
  };
  s.owner_name = [this](std::uint32_t owner) { return sharing.owner_name(owner); };
  s.send_input = [this](std::uint64_t card, std::vector<std::uint8_t> bytes) {
    sharing.send_typing(card, std::move(bytes));
  };
  s.clipboard_text = terminal::sdl_clipboard_text;
  s.set_clipboard = terminal::sdl_set_clipboard;
  s.application_key = [](const SDL_KeyboardEvent& k) {
    return keys::application_over_terminal(keys::key_event_from_sdl(k));
  };
  s.start = [this](std::uint64_t id) { process_action(id, terminal::Action::Start); };
  terminal::terminal_input(input, cards.terms, cards.term_selection, current_page(), canvas.focused_terminal,
                           sharing.my_peer(), s);
}

void App::terminal_upkeep() {
  const terminal::Upkeep up =
      terminal::terminal_upkeep(canvas.pages, cards.terms, sharing.my_peer(), &cards.open_files, frame_cost.terminals,
                                shell.ctx->clock());
  if (up.repaint_in) shell.ctx->request_repaint_after(*up.repaint_in);
  sharing.relay_output(std::move(up.outgoing));
}

void App::process_action(std::uint64_t id, terminal::Action action) {
  switch (terminal::route_action(current_page(), id, sharing.my_peer(), sharing.session() != nullptr)) {
    case terminal::Route::Local: run_action(id, action); break;
    case terminal::Route::Send: {
      // Another computer's card: the owner is asked through the host.
      const net::CardAction act = action == terminal::Action::Start  ? net::CardAction::Restart
                                  : action == terminal::Action::Stop ? net::CardAction::Stop
                                                                     : net::CardAction::Save;
      (void)net::send(sharing.session()->writer, net::ToServer::Action{id, act});
      break;
    }
    case terminal::Route::Ignore: break;
  }
}

void App::run_action(std::uint64_t id, terminal::Action action) {
  // A start of a command the user never launched here waits for their yes:
  // after a restart every card shows this computer as its owner, whoever
  // wrote its command.
  if (action == terminal::Action::Start) {
    const doc::Node* card = nullptr;
    for (const doc::Page& p : canvas.pages)
      if (!card) card = p.find(id);
    if (!card) return;
    const auto t = cards.terms.find(id);
    const bool launched_here = t != cards.terms.end() && t->second.launch.has_value();
    if (canvas::needs_consent(launched_here, card->command, cv.local)) {
      if (std::find(cv.confirm_start.begin(), cv.confirm_start.end(), id) == cv.confirm_start.end())
        cv.confirm_start.push_back(id);
      return;
    }
  }
  terminal::ActionEnv env = action_env(*this);
  terminal::run_action(env, id, action);
}

void App::start_new_terminal(std::uint64_t id) {
  for (doc::Node& n : current_page().nodes) {
    if (n.id != id || !doc::is_terminal(n.kind)) continue;
    terminal::ActionEnv env = action_env(*this);
    terminal::start_new_card(env, n, app::known_agents());
    canvas.focused_terminal = id;
    return;
  }
}

}  // namespace ui
