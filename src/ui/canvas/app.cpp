// The canvas's hooks into the application's frame: the keyboard step before
// the toolkit sees the frame's input, the canvas panel, the requests the
// canvas hands back, and the undo recording at the end of the frame.
#include <imgui.h>

#include <algorithm>

#include "ui/app.hpp"
#include "ui/canvas/sdl_keys.hpp"
#include "ui/term/cards.hpp"

namespace ui {

canvas::Workspace App::canvas_workspace() {
  return {canvas.pages,    canvas.page,      canvas.selection, canvas.hovered,   canvas.focused_terminal,
          canvas.editing,  canvas.next_id,   canvas.clipboard, prefs.tool,       prefs.fit_pending,
          &panels.goto_line(), sharing.my_peer()};
}

canvas::Screen App::canvas_view_rect() const {
  return {{canvas.view.x0, canvas.view.y0}, {canvas.view.x1, canvas.view.y1}};
}

canvas::Screen App::canvas_rect_for_new_card() const {
  canvas::Screen v = canvas_view_rect();
  if (prefs.show_inspector) {
    // The canvas ends where the inspector begins (it may be open already).
    const float edge = ImGui::GetIO().DisplaySize.x - chrome::Inspector::kWidth;
    v.max.x = std::max(std::min(v.max.x, edge), v.min.x + 1);
  }
  return v;
}

void App::install_canvas_hooks() {
  const std::uint32_t me = canvas_workspace().me;  // this computer's peer id
  // Made again when the peer id changes (hosting, joining, leaving).
  if (cv.terminal_body && canvas_hooks_me == me) return;
  canvas_hooks_me = me;
  // The terminal cards' painter, history scrolling, text selection, start
  // button and activity read the application's terminals at each call.
  cv.terminal_body = terminal::body_painter(cards.terms, canvas.focused_terminal, cards.term_selection, me);
  cv.terminal_scroll = terminal::scroll_hook(cards.terms);
  cv.terminal_select = terminal::select_hook(cards.terms, cards.term_selection);
  cv.terminal_start_at = terminal::start_button_hook(cards.terms, me);
  cv.is_active = [this](const doc::Node& n) { return terminal::is_active(cards.terms, n.id, shell.ctx->clock().now()); };
  cv.new_card_view = [this] { return canvas_rect_for_new_card(); };
  cv.peer_face = [this](std::uint32_t peer) { return sharing.peer_face(peer); };
  cv.peer_present = [this](std::uint32_t peer) { return sharing.session() && sharing.session()->peers.contains(peer); };
}

keys::Gate App::key_gate() {
  const doc::Node* f = canvas.focused_terminal ? current_page().find(*canvas.focused_terminal) : nullptr;
  keys::Gate gate;
  gate.settings_open = settings_window.is_open();
  gate.text_field_focused = ImGui::GetIO().WantTextInput;
  gate.terminal_focused = f && doc::is_terminal(f->kind);
  return gate;
}

// The untaken key presses of the frame, as the shortcut tables read them,
// with the events they came from.
std::vector<keys::KeyEvent> App::key_presses(FrameInput& input, std::vector<InputEvent*>& owners) {
  std::vector<keys::KeyEvent> kev;
  owners.clear();
  for (auto& ie : input.events) {
    if (ie.taken || ie.ev.type != SDL_KEYDOWN) continue;
    kev.push_back(keys::key_event_from_sdl(ie.ev.key));
    owners.push_back(&ie);
  }
  return kev;
}

void App::carry_after_field_opener(FrameInput& input, const keys::Gate& gate) {
  std::vector<InputEvent*> owners;
  const std::vector<keys::KeyEvent> kev = key_presses(input, owners);
  const auto at = cv.field_opener(kev, gate);
  if (!at) return;
  std::size_t next = std::size_t(owners[*at] - input.events.data()) + 1;
  // The opening key's own character is not typed into the field.
  if (next < input.events.size() && input.events[next].ev.type == SDL_TEXTINPUT) input.events[next++].taken = true;
  input.carry_from(next);
}

void App::canvas_keys(FrameInput& input) {
  if (panels.palette_open() || canvas.pages.empty()) return;
  install_canvas_hooks();
  canvas::Workspace w = canvas_workspace();
  const keys::Gate gate = key_gate();
  // What is typed after a key that opens a field belongs to that field.
  carry_after_field_opener(input, gate);
  for (const auto& ie : input.events) cv.feed(ie.ev);
  // The open editor takes its typing first.
  std::vector<SDL_Event*> evs;
  std::vector<InputEvent*> owners;
  for (auto& ie : input.events)
    if (!ie.taken) {
      evs.push_back(&ie.ev);
      owners.push_back(&ie);
    }
  cv.editor_input(w, evs);
  for (std::size_t i = 0; i < evs.size(); ++i)
    if (!evs[i]) owners[i]->taken = true;
  // Then the shortcut tables. Ctrl stands for the command key.
  std::vector<keys::KeyEvent> kev = key_presses(input, owners);
  cv.keys(w, kev, gate, canvas_view_rect());
  for (std::size_t i = 0; i < kev.size(); ++i)
    if (kev[i].taken) owners[i]->taken = true;
  canvas_requests();
}

void App::canvas_requests() {
  // Flights run in the frame loop's camera step.
  if (std::exchange(cv.cancel_flight, false)) fly.reset();
  if (cv.fly) {
    fly = Flight{cv.fly->from, cv.fly->to, shell.ctx->clock().now()};
    cv.fly.reset();
  }
  for (const canvas::CreatedEvent& e : std::exchange(cv.created, {})) {
    account::json::Json props = account::json::Json::object();
    props["kind"] = e.kind;
    if (e.agent) props["agent"] = *e.agent;
    accounts.track("component.created", std::move(props));
  }
  // A command the user launched or confirmed is remembered across runs.
  if (cv.local.revision != launched_saved && live) {
    launched_saved = cv.local.revision;
    persist::save_launched(cv.local.known);
  }
  for (const canvas::Request& r : std::exchange(cv.requests, {})) {
    using A = keys::Action;
    switch (r.kind) {
      case canvas::Request::StartCard:
        if (r.action == A::NewTerminal) start_new_terminal(r.card);
        else process_action(r.card, terminal::Action::Start);
        continue;
      case canvas::Request::StopCard: process_action(r.card, terminal::Action::Stop); continue;
      case canvas::Request::SaveCard: process_action(r.card, terminal::Action::Save); continue;
      case canvas::Request::Shortcut: break;
    }
    switch (r.action) {
      case A::ToggleSettings:
        if (settings_window.is_open()) settings_window.close(true, *settings_host);
        else settings_window.open(*settings_host);
        break;
      case A::CloseSettings: settings_window.dismiss(); break;  // Escape: nothing is committed
      case A::PickWorkspace: pick_workspace(); break;
      case A::OpenPalette: panels.open_palette(); break;
      case A::OpenFilePalette: panels.open_palette({}, true); break;
      case A::ToggleSidebar: prefs.show_sidebar = !prefs.show_sidebar; break;
      case A::ToggleInspector: prefs.show_inspector = !prefs.show_inspector; break;
      case A::NewTerminal: cv.new_component(canvas_workspace(), doc::Kind::Terminal, "", canvas_view_rect()); break;
      case A::NewAgent:
        cv.new_component(canvas_workspace(), doc::Kind::Agent,
                         cards.agents.empty() ? std::string() : cards.agents.front().second, canvas_view_rect());
        break;
      default: break;
    }
  }
}

void App::canvas_ui() {
  if (canvas.pages.empty()) return;
  install_canvas_hooks();
  cv.frame(canvas_workspace(), canvas_view_rect(), ImGui::GetTime());
  sharing.paint_peers(ImGui::GetWindowDrawList());  // other participants' pointers and halos
  canvas_requests();
}

void App::canvas_end_of_frame() {
  if (canvas.pages.empty()) return;
  ImGuiIO& io = ImGui::GetIO();
  // Another folder was opened: its history starts empty.
  if (cv.workspace != canvas.root.string()) {
    cv.workspace = canvas.root.string();
    cv.history.reset(current_page());
    return;
  }
  bool held = false;
  for (bool d : io.MouseDown) held = held || d;
  cv.end_of_frame(canvas_workspace(), held, io.WantTextInput, ImGui::GetTime());
}

}  // namespace ui
