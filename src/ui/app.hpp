#pragma once
// ui::App: the state of the interface, owned by the GUI thread for the life of
// the window. It keeps the workspace, the job runner and the order of the
// frame; areas that own their state (the first-run flow, self-update) are
// members it calls each frame with a `Frame`, the others are still grouped
// here one struct per concern, their methods in their folders' files.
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
#include "ui/account/state.hpp"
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

  struct Palette {  // command palette state while it is open
    std::string query;
    std::size_t selected = 0;      // the highlighted row
    bool files = false;            // file mode: workspace files instead of commands
    bool focus_requested = false;  // the text field has asked for the keyboard
    bool field_active = false;     // the text field had the keyboard in the last frame
    int frames_drawn = 0;
  };
  struct Panels {
    std::optional<Palette> palette;
    std::optional<std::pair<std::uint64_t, std::size_t>> goto_line;
  } panels;

  // Appearance, theme and the deferred preferences save: applied each frame.
  settings::Look look;

  struct Renames {  // sidebar name fields: (page or card id, the field's text)
    std::optional<std::pair<std::uint64_t, std::string>> rename_space;
    std::optional<std::pair<std::uint64_t, std::string>> rename_card;
  } renames;

  std::vector<toast::Toast> toasts;

  struct Services {  // the account
    std::optional<account::service::Account> account;
  } services;
  // Self-update: its state, the chip and the restart confirmation; what a
  // restart would close comes through its host.
  update_ui::SelfUpdate self_update;
  std::unique_ptr<update_ui::Host> update_host;

  struct Flight {
    doc::Camera from, to;
    base::Instant start;
  };
  std::optional<Flight> fly;

  struct Me {
    std::string my_name;
    std::uint64_t face_seed = 0;
  } me;

  struct ViewPrefs {
    std::pair<std::uint8_t, std::uint8_t> fonts{0, 0};
    canvas::Tool tool = canvas::Tool::Pointer;
    bool fit_pending = true;
    bool show_sidebar = true;
    bool show_inspector = true;
  } prefs;

  struct Device {  // this computer's key and who it belongs to
    std::optional<std::string> device_owner;
    std::optional<net::secure::DeviceKey> device_key;
    bool key_stored = false;
  } device;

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

  // --- workspace panels and the command palette (chrome/) ---
  struct Chrome {
    chrome::OpenFolders open_folders;  // the file tree's open folders, for the window's life
    // The remembered folders, read once each time the workspace menu opens.
    std::optional<std::vector<std::filesystem::path>> recent;
    // This frame's arrow, Enter and Escape presses taken for the open palette.
    struct Keys {
      unsigned up = 0, down = 0, enter = 0, escape = 0;
    } palette_keys;
    chrome::SidebarTab sidebar_tab = chrome::SidebarTab::Canvas;  // Canvas at each start
    float sidebar_width = 256.0f;  // as last drawn, for the state report
    std::vector<std::string> palette_rows;
  } chrome_state;
  // Card and camera actions the panels share.
  std::uint64_t new_component(doc::Kind kind, const std::string& command);
  void fly_to(const doc::Rect& r, float max_zoom);
  // Flies to a card of the current page unless it is wholly in view at a
  // zoom of at least 0.5; the selection stays.
  void reveal(std::uint64_t id);
  void zoom_to(canvas::Zoom which);
  // What the panels show of sharing, accounts and updates until those parts
  // fill them in: not sharing, nobody else, no update.
  chrome::Sharing sharing_state() const;
  std::optional<std::vector<chrome::Participant>> people() const;
  void account_menu(bool clicked, ImVec2 min, ImVec2 max);
  // The account menu's sign-out question, drawn by the shell by the footer
  // it hangs from (or where the footer would be): hiding the sidebar while
  // it is asked neither hides nor strands it.
  void account_question();
  struct AccountQuestion {
    ImVec2 min, max;                  // the footer, as last drawn
    bool wanted = false, open = false;  // asked by the menu; shown
  } account_ask;
  // The panels.
  void sidebar();
  void spaces();
  void people_section();
  void components_list();
  void file_tree();
  void profile_footer();
  void workspace_menu();
  void agent_menu(bool clicked, ImVec2 min, ImVec2 max, const char* popup_id);
  void palette_keys(FrameInput& input);
  void palette_ui();

  // --- settings window: the bodies of its four tabs, each drawn into the
  // content column's scrolling area ---
  void profile_tab();
  void team_tab();
  // The window itself, an area of its own: the open tab, its view state and
  // the Team tab's forms; drawn once per frame after the command palette.
  std::unique_ptr<settings::Host> settings_host = settings_window_host(*this);
  settings::Window settings_window{*settings_host};
  // The Team tab's sections.
  void your_team();
  void invites_to_you();
  void your_macs();
  void this_session();
  // The Profile tab's "Avatar" section: the avatar editor on the user's style.
  void avatar_settings();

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

  // --- Accounts and teams in the window: the team and its refresh, the
  // registration of this computer, the own name and avatar style, the launch
  // report, sign-out and the team actions ---
  accounts::State acct;  // acct.data.team / .invites / .my_devices, the jobs
  std::optional<::avatar::style::Style> my_style;
  // Once per frame before anything is drawn, also while onboarding shows:
  // registration, team refresh, profile fetch (not during onboarding) and
  // the pending team action's outcome.
  void account_upkeep();
  void poll_registration();
  Job<accounts::Registration> register_this_mac();
  void poll_team();
  void poll_profile();
  // Team state.
  void load_team();
  void forget_team();
  void refresh_team();
  void show_team_styles();
  // The team half of a completed sign-in (onboarding calls it once the
  // account service holds the new session): a new owner gets a new device
  // key and no old team data; the registration restarts; the cached team is
  // loaded and refreshed at once.
  void after_sign_in(const std::string& user_id);
  // Own name and style. `send_profile`: the user chose
  // it here, so it goes to the backend profile too.
  void set_my_name(std::string_view name, bool send_profile);
  void set_my_style(std::optional<::avatar::style::Style> style, bool send_profile);
  void announce_launch(bool onboarded);
  // A style upload that reached the backend: avatar.json stops saying unsent.
  void note_style_sent();
  // The ordered sign-out.
  void sign_out();
  // The question before signing out, hanging by the control between min and
  // max: `ask` opens it; true in the frame the user confirms.
  bool sign_out_asked(bool ask, ImVec2 min, ImVec2 max);
  // Team actions: one at a time, each a backend call
  // run as a job whose outcome becomes a toast and a team refresh.
  void team_action(std::string success_text, accounts::TeamOperation operation);
  bool team_action_pending() const { return bool(acct.team_action_rx); }
  void take_team_action();
  // The Team tab's controls; each starts nothing when its input is not
  // usable or while an action is pending.
  void create_team(std::string_view name);
  void set_member_role(const ::account::team::Member& member, std::string_view role);
  void remove_member(const std::string& user_id);
  void invite_to_team(std::string_view email, std::string_view role);
  void revoke_invite(const std::string& invite_id);
  void accept_invite(const std::string& invite_id);
  void decline_invite(const std::string& invite_id);
  void leave_team();
  void remove_computer(const std::string& public_key_hex);
  // The test pipe's "account ..." commands and the state report's "account"
  // part.
  void account_test_command(std::string_view command);
  nlohmann::json describe_account() const;

  // --- onboarding: the first-run flow, an area of its own, and the few calls
  // it makes into the account and the workspace ---
  onboarding::Flow flow;
  std::unique_ptr<onboarding::Host> flow_host;
  // The areas that report their own state and take their own test-pipe
  // commands, in the order of the report.
  std::array<Area*, 5> areas() { return {&sharing, &flow, &settings_window, &inspector, &looks}; }
  std::array<const Area*, 5> areas() const { return {&sharing, &flow, &settings_window, &inspector, &looks}; }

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
  void device_owner_check(const std::optional<account::model::User>& user);
  void draw_workspace(const Frame& area_frame);
  void end_of_frame();
  void frame();  // layout: panels, canvas, dock, overview map
  void sidebar_frame();
  void inspector_frame();
  void canvas_frame();
  void dock_frame();
  void overview_map();
  void window_buttons();
  void toasts_ui();
};

}  // namespace ui
