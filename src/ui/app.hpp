#pragma once
// ui::App: the state of the interface, owned by the GUI thread for the life of
// the window. It keeps the workspace (pages, selection, camera, terminals,
// open files), the job runner and the order of the frame. Each area of the
// window (sharing, accounts, the panels, the inspector, the settings window
// and its looks, the first-run flow, self-update) is a member that owns its
// state, reaches the rest of the window through a small host and reports its
// part of the state report itself.
// Background work never touches App: it runs on the job runner with copies
// of what it needs, and the frame takes its results.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "base/channel.hpp"
#include "account/device.hpp"
#include "account/service.hpp"
#include "appearance/custom.hpp"
#include "appearance/theme.hpp"
#include "base/clock.hpp"
#include "doc/lib.hpp"
#include "net/secure/device_key.hpp"
#include "ui/shell/context.hpp"
#include "ui/shell/input.hpp"
#include "ui/kit/path_chooser.hpp"
#include "ui/shell/area.hpp"
#include "ui/shell/jobs.hpp"
#include "ui/store/autosave.hpp"
#include "ui/store/canvas_read.hpp"
#include "ui/store/persist.hpp"
#include "ui/term/keys.hpp"
#include "ui/term/process_actions.hpp"
#include "ui/kit/toast.hpp"
#include "ui/canvas/revision.hpp"
#include "ui/canvas/view.hpp"
#include "ui/chrome/inspector.hpp"
#include "ui/chrome/panels.hpp"
#include "ui/chrome/inspector_panel.hpp"
#include "ui/chrome/rules.hpp"
#include "ui/live/git.hpp"
#include "ui/live/outline.hpp"
#include "ui/canvas/overview.hpp"
#include "ui/onboarding/flow.hpp"
#include "ui/update/self_update.hpp"
#include "ui/kit/widgets.hpp"
#include "platform/color_scheme.hpp"
#include "ui/share/sharing.hpp"
#include "ui/settings/looks.hpp"
#include "ui/settings/rules.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/shell/hosts.hpp"
#include "ui/account/accounts.hpp"
#include "avatar/style.hpp"

struct ImDrawList;

namespace ui {

struct ViewRect {
  float x0 = 0, y0 = 0, x1 = 1100, y1 = 800;
  float w() const { return x1 - x0; }
  float h() const { return y1 - y0; }
};

using AgentList = std::vector<std::pair<std::string, std::string>>;  // (label, command)

// What the start-up reads from disk and the keyring, read on a thread of its
// own while the window system starts.
struct StartupRead {
  std::vector<std::string> args;
  persist::Prefs prefs;
  persist::Notices notices;
  std::filesystem::path root;
  account::device::KeyState key;
  std::optional<store::CanvasRead> canvas;  // the root's canvas
  std::vector<std::string> launched;  // commands this user launched here
};

class App {
 public:
  // The only constructor: start-up assembles the state. The
  // first form reads what the second is given.
  static std::unique_ptr<App> build(std::shared_ptr<Context> ctx, std::vector<std::string> args);
  static std::unique_ptr<App> build(std::shared_ptr<Context> ctx, StartupRead read);
  static StartupRead read_startup(std::vector<std::string> args);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The per-frame entry. Runs the upkeep steps on `input` (which the focused
  // terminal and the shortcuts may take from), then calls `begin_gui` (the
  // shell hands the untaken events to the toolkit and starts its frame), then
  // draws. Never blocks.
  void ui(FrameInput& input, const std::function<void()>& begin_gui);

  // Work off the GUI thread: every background job of the window runs here.
  std::unique_ptr<Jobs> jobs;

  // Toasts: the one way every part tells the user of an outcome.
  void push_toast(std::string text, toast::Level level);

  // A JSON description of the state for the GUI test harness.
  std::string describe_for_tests() const;

  // --- fields, by concern ---

  struct Canvas {  // the workspace's pages and what the pointer does on them
    std::vector<doc::Page> pages;
    std::size_t page = 0;
    std::filesystem::path root;
    std::vector<std::uint64_t> selection;
    std::optional<std::uint64_t> hovered;
    std::optional<std::uint64_t> focused_terminal;
    std::optional<std::uint64_t> editing;
    ViewRect view;
    std::uint64_t next_id = 1;
    std::vector<doc::Node> clipboard;
  } canvas;

  struct Cards {  // what runs or is open behind the cards
    std::map<std::uint64_t, std::pair<std::filesystem::path, std::string>> open_files;
    AgentList agents;
    Job<AgentList> agents_rx;
    std::optional<std::vector<std::string>> file_list;
    // The folder picker's answer while its dialog is open.
    Job<base::Result<std::optional<std::filesystem::path>>> folder_pick;
    // The program's own chooser, open when no dialog program could run.
    std::optional<chooser::Chooser> chooser;
    // The terminal of each terminal and agent card, by card id.
    terminal::Terms terms;
    std::optional<terminal::TermSelection> term_selection;
  } cards;

  // Appearance, theme and the deferred preferences save: applied each frame.
  settings::Look look;

  std::vector<toast::Toast> toasts;

  // Self-update: its state, the chip and the restart confirmation; what a
  // restart would close comes through its host.
  update_ui::SelfUpdate self_update;
  std::unique_ptr<update_ui::Host> update_host;

  struct Flight {
    doc::Camera from, to;
    base::Instant start;
  };
  std::optional<Flight> fly;

  struct ViewPrefs {
    std::pair<std::uint8_t, std::uint8_t> fonts{0, 0};
    canvas::Tool tool = canvas::Tool::Pointer;
    bool fit_pending = true;
    bool show_sidebar = true;
    bool show_inspector = true;
  } prefs;

  struct Shell {  // the process and the GUI context
    std::optional<std::vector<std::string>> args;
    std::shared_ptr<Context> ctx;
  } shell;

  struct Undo {
    doc::Page undo_snapshot;
  } undo;

  // The autosave of the workspace's canvas file, and the folder's lock.
  store::Autosave saving;

  bool live = true;
  // The revision of the launched-commands list last written to disk.
  std::uint64_t launched_saved = 0;

  // Text and tests (fonts, test pipe): toasts kept from expiring while a test
  // looks at them ("toasts hold" / "toasts release" on the test pipe).
  bool hold_toasts = false;

  // --- Frame cost: work reused while the page stays as it was ---
  struct FrameCost {
    bool input = false;          // this frame had input, or a button or key is held
    canvas::PageKey seen;        // the current page as the last check left it
    struct MapCache {            // the overview map's bounds and picture
      canvas::PageKey key;
      std::uint32_t zone = 0, card = 0;  // the colours the picture was made with
      overview::Rect bounds;
      std::optional<overview::Picture> picture;  // large pages only
      std::optional<overview::Map> placed;       // the map the picture was made for
    } map;
    terminal::UpkeepIndex terminals;  // where the terminal and file cards stand
    // The sidebar's counts of cards per page, and the current page's tree.
    std::vector<std::pair<canvas::PageKey, std::size_t>> card_counts;
    canvas::PageKey tree_key;
    std::vector<doc::TreeInfo> tree;
  } frame_cost;
  // Moves the current page's revision on when this frame had input or the
  // page was replaced, switched or changed size since the last call.
  void watch_pages(bool input);
  bool frame_has_input(const FrameInput& in) const;
  // The number of cards (zones left out) of page `index`, and the current
  // page's tree, computed again only when the page may have changed.
  std::size_t page_card_count(std::size_t index);
  const std::vector<doc::TreeInfo>& current_tree();

  // --- operations of the concerns ---

  // Preferences.
  void save_prefs();
  // Canvas file: a write when it is due (now when `force`), unless
  // another computer's canvas is on screen.
  void autosave(bool force);
  // Takes the outcomes of the writes that have ended.
  void collect_saves();
  bool restore();
  bool restore_from(store::CanvasRead read);
  void sample();
  // Workspace folder and file cards.
  void open_workspace(const std::filesystem::path& folder);
  void pick_workspace();
  // Opens the program's own chooser in place of a dialog that couldn't run.
  void open_chooser(chooser::Want want);
  const std::vector<std::string>& files();
  std::pair<bool, std::optional<std::uint64_t>> open_file(std::string_view rel, const doc::Rect& rect,
                                                         std::optional<std::uint64_t> parent);
  void open_file_here(std::string_view rel);

  // Terminal and agent cards: process actions by card id,
  // routed to the card's owner; the start of a card just made here, which
  // also gives it the keyboard.
  void process_action(std::uint64_t id, terminal::Action action);
  void run_action(std::uint64_t id, terminal::Action action);
  void start_new_terminal(std::uint64_t id);

  // --- Sharing: hosting, joining, the per-frame sync, join requests and the
  // share popover, an area of its own reaching the window through its host;
  // the top bar ---
  std::unique_ptr<share::Host> share_host = sharing_host(*this);
  share::Sharing sharing{*share_host};
  void top_bar();
  void zoom_menu();

  doc::Page& current_page() { return canvas.pages[std::min(canvas.page, canvas.pages.size() - 1)]; }
  const doc::Page& current_page() const { return canvas.pages[std::min(canvas.page, canvas.pages.size() - 1)]; }

  // The central canvas: gestures, painting, editor, menu, shortcuts and undo.
  canvas::View cv;
  canvas::Workspace canvas_workspace();
  canvas::Screen canvas_view_rect() const;
  void canvas_keys(FrameInput& input);
  keys::Gate key_gate();
  std::vector<keys::KeyEvent> key_presses(FrameInput& input, std::vector<InputEvent*>& owners);
  void carry_after_field_opener(FrameInput& input, const keys::Gate& gate);
  void canvas_requests();
  void canvas_ui();
  void canvas_end_of_frame();

  // --- window faults: new cards revealed beside the inspector, the canvas's
  // terminal hooks ---
  // The canvas rectangle once a new card is selected alone: when the
  // inspector is switched on it then takes the right side of the window.
  canvas::Screen canvas_rect_for_new_card() const;
  // Connects the canvas to the terminals, once.
  void install_canvas_hooks();
  std::uint32_t canvas_hooks_me = 0;  // the peer id the hooks were made for

  // --- workspace panels and the command palette, an area of its own ---
  std::unique_ptr<chrome::Host> chrome_host = panels_host(*this);
  chrome::Panels panels{*chrome_host};
  // Card and camera actions the panels share with the canvas.
  std::uint64_t new_component(doc::Kind kind, const std::string& command);
  void fly_to(const doc::Rect& r, float max_zoom);
  // Flies to a card of the current page unless it is wholly in view at a
  // zoom of at least 0.5; the selection stays.
  void reveal(std::uint64_t id);
  void zoom_to(canvas::Zoom which);

  // --- settings window, an area of its own: the open tab, its view state
  // and the Team tab's forms; drawn once per frame after the command palette ---
  std::unique_ptr<settings::Host> settings_host = settings_window_host(*this);
  settings::Window settings_window{*settings_host};

  // --- looks: the Appearance tab, theme import and the desktop's colour
  // scheme, an area of its own ---
  std::unique_ptr<settings::LooksHost> looks_host = appearance_host(*this);
  settings::Looks looks{*looks_host};

  // --- inspector: the right-hand details panel, an area of its own; where
  // it goes in the frame is the window's ---
  std::unique_ptr<chrome::InspectorHost> inspect_host = inspector_host(*this);
  chrome::Inspector inspector{*inspect_host};

  // --- start-up: the restored plain shells start once the first frame is
  // drawn, a few a frame, so that a canvas with many terminals opens at once ---
  std::vector<std::uint64_t> shells_to_start;  // card ids, in canvas order
  bool frame_drawn = false;
  void start_restored_shells();

  // --- Accounts and teams in the window: the account service, this
  // computer's key, the own name and style, the team, sign-out and the
  // account menu, an area of its own reaching the window through its host ---
  std::unique_ptr<accounts::Host> accounts_host = account_host(*this);
  accounts::Accounts accounts{*accounts_host};

  // --- onboarding: the first-run flow, an area of its own, and the few calls
  // it makes into the account and the workspace ---
  onboarding::Flow flow;
  std::unique_ptr<onboarding::Host> flow_host;
  // The areas that report their own state and take their own test-pipe
  // commands, in the order of the report.
  std::array<Area*, 7> areas() { return {&sharing, &flow, &settings_window, &accounts, &panels, &inspector, &looks}; }
  std::array<const Area*, 7> areas() const {
    return {&sharing, &flow, &settings_window, &accounts, &panels, &inspector, &looks};
  }

 private:
  App() = default;

  // The frame's steps and the concerns' drawing (their own files).
  void poll_agents();
  void terminal_input(FrameInput& input);  // the focused terminal's keys
  void terminal_upkeep();                  // every terminal, once per frame
  void apply_look();
  void deferred_prefs();
  void camera_flight();
  void poll_folder_pick();
  void chooser_ui();
  void draw_workspace(const Frame& area_frame);
  void end_of_frame();
  void frame();  // layout: panels, canvas, dock, overview map
  void inspector_frame();
  void canvas_frame();
  void dock_frame();
  void overview_map();
  void window_buttons();
  void toasts_ui();
};

}  // namespace ui
