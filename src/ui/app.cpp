// Construction (the start-up sequence), the per-frame entry and the shutdown
// of ui::App.
#include "ui/app.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>
#include <future>
#include <random>

#include "account/device.hpp"
#include "avatar/registry.hpp"
#include "account/keychain.hpp"
#include "platform/keychain.hpp"
#include "appearance/palette.hpp"
#include "base/file.hpp"
#include "platform/backend.hpp"
#include "platform/paths.hpp"
#include "platform/sysinfo.hpp"
#include "platform/version.hpp"
#include "ui/term/agents.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/path_chooser_keys.hpp"
#include "ui/store/persist.hpp"
#include "ui/shell/hosts.hpp"
#include "ui/shell/startup.hpp"
#include "ui/shell/test_hooks.hpp"
#include "ui/kit/theme.hpp"

namespace ui {

namespace {
doc::Page main_page() {
  doc::Page p;
  p.id = 0;
  p.name = "Main";
  return p;
}
}  // namespace

StartupRead App::read_startup(std::vector<std::string> args) {
  StartupRead r;
  // This computer's device key, beside the files: the keyring may take a
  // while to answer.
  const auto location = account::service::account_location();
  auto key = std::async(std::launch::async, [service = location.service] {
    return account::device::load_device_key(true, platform::keychain::system_store(), service);
  });
  // Preferences.
  r.prefs = persist::load_prefs(&r.notices);
  // Arguments and the workspace folder.
  std::error_code ec;
  std::optional<std::filesystem::path> cwd;
  if (auto c = std::filesystem::current_path(ec); !ec) cwd = c;
  r.root = startup::choose_root(args, cwd, [&r] { return persist::recent_folders(&r.notices); },
                                platform::paths::home());
  r.args = std::move(args);
  // The commands this user has run here before, which start without asking.
  r.launched = persist::load_launched(&r.notices);
  // The folder's canvas (the window is always live when it starts).
  r.canvas = store::read_canvas(r.root, true);
  r.key = key.get();
  return r;
}

std::unique_ptr<App> App::build(std::shared_ptr<Context> ctx, std::vector<std::string> args) {
  return build(std::move(ctx), read_startup(std::move(args)));
}

std::unique_ptr<App> App::build(std::shared_ptr<Context> ctx, StartupRead read) {
  std::unique_ptr<App> app(new App());
  app->jobs = std::make_unique<Jobs>(ctx->waker());
  App& a = *app;
  const base::Instant now = ctx->clock().now();
  a.shell.ctx = ctx;

  // Preferences, arguments and the workspace folder (read ahead).
  persist::Notices notices = std::move(read.notices);
  persist::Prefs prefs = std::move(read.prefs);
  std::vector<std::string> args = std::move(read.args);
  a.canvas.root = std::move(read.root);
  // Agent detection, as a job.
  a.cards.agents = app::default_agents();
  a.cards.agents_rx = a.jobs->run(app::detect_login_agents);
  // The account: its service, this computer's key, the own name and style
  // and the cached team.
  a.accounts.start(std::move(read.key), now);
  const auto location = account::service::account_location();
  const auto user = a.accounts.service()->user();
  // Nobody signed in: the first-run flow starts at its welcome step.
  a.flow_host = onboarding_host(a);
  if (!user && !onboarding_off_for_tests()) a.flow.start_at_welcome(now, location.folder);
  // Initial canvas.
  a.canvas.pages = {main_page()};
  // Themes and self-update.
  a.look.appearance = prefs.appearance;
  a.look.custom = prefs.theme;
  if (auto dir = persist::themes_dir()) a.look.user_themes = persist::load_themes_at(*dir);
  a.self_update.start(prefs.auto_updates, now);
  a.update_host = self_update_host(a);
  a.looks.start(ctx->waker());
  // Timers and seeds.
  a.saving.wait_until(now);
  // Assembled.
  a.shell.args = std::move(args);
  a.live = true;
  // Files of ours that could not be read were kept aside; say so.
  for (auto& n : notices) a.push_toast(std::move(n), toast::Level::Error);
  // Before the canvas: its plain shells start at once, and what the user
  // has run here before may run again without asking.
  a.cv.local.known = {std::make_move_iterator(read.launched.begin()), std::make_move_iterator(read.launched.end())};
  a.launched_saved = a.cv.local.revision;
  // The folder's canvas, or the starter page.
  bool restored = false;
  if (a.live)
    restored = read.canvas && read.canvas->root == a.canvas.root ? a.restore_from(std::move(*read.canvas))
                                                                 : a.restore();
  if (!restored) a.sample();
  // Clean view state, orders and the undo base.
  a.canvas.selection.clear();
  a.canvas.focused_terminal.reset();
  a.canvas.pages.front().fix_orders();
  a.undo.undo_snapshot = a.canvas.pages.front();
  // Remember the folder and announce the launch (not while onboarding runs).
  if (a.live) {
    persist::Notices recent_notices;
    persist::remember(a.canvas.root, &recent_notices);
    for (auto& n : recent_notices) a.push_toast(std::move(n), toast::Level::Error);
  }
  if (a.live && !a.flow.running()) {
    a.accounts.announce_launch(false);
  }
  return app;
}

App::~App() {
  // Shutdown, in this order: the final autosave (written after any running
  // write, and waited for), a pending preferences save, then the fields in their
  // declaration order; C++ would release them in reverse, so the order is
  // written out.
  // A file card edited in the last frame may not be marked yet; the next
  // start keeps only the text of cards saved as unsaved.
  for (auto& page : canvas.pages)
    for (auto& n : page.nodes)
      if (auto f = cards.open_files.find(n.id); f != cards.open_files.end() && n.kind == doc::Kind::File)
        n.status = n.text == f->second.second ? doc::Status::Idle : doc::Status::Modified;
  autosave(true);
  if (look.prefs_due) save_prefs();
  // Waits for the canvas writes still running (the final one included).
  jobs->shutdown();
  collect_saves();
  canvas = {};
  cards.agents_rx.reset();  // a late list from the detection job is dropped
  cards.folder_pick.reset();
  cards = {};
  look = {};
  toasts.clear();
  accounts.stop();  // cancels the account's requests and joins its threads
  self_update.stop();
  looks.stop();
  fly.reset();
  shell.args.reset();
  undo = {};
  shell.ctx.reset();
}

void App::push_toast(std::string text, toast::Level level) {
  toast::push(toasts, std::move(text), level, shell.ctx->clock().now());
}

void App::poll_agents() {
  if (!cards.agents_rx.done()) return;
  // A failed detection keeps the default list.
  if (auto list = cards.agents_rx.take()) cards.agents = std::move(*list);
}

void App::apply_look() {
  // The native window has no appearance setting of its own here; the mode is
  // still recorded so that a change is noticed once.
  if (look.sent_theme != look.appearance) look.sent_theme = look.appearance;
  // "System" follows the desktop's colour-scheme preference (dark when the
  // desktop states none).
  const bool dark = look.appearance == appearance::Mode::Dark ||
                    (look.appearance == appearance::Mode::System && looks.system_dark());
  if (look.applied != std::pair<std::optional<bool>, std::uint64_t>{dark, look.theme_rev}) {
    look.applied = {dark, look.theme_rev};
    const auto& slot = dark ? look.custom.dark : look.custom.light;
    appearance::Palette p = appearance::derive(appearance::custom::resolve(slot, dark, look.user_themes));
    if (!(p == theme::tok::PALETTE)) {
      theme::tok::PALETTE = p;
      theme::apply_theme();
    }
  }
  std::pair<std::uint8_t, std::uint8_t> wanted{std::uint8_t(look.custom.ui_font), std::uint8_t(look.custom.code_font)};
  if (wanted != prefs.fonts) {
    prefs.fonts = wanted;
    theme::install_fonts_with(look.custom.ui_font, look.custom.code_font);
  }
}

void App::deferred_prefs() {
  if (!look.prefs_due) return;
  const auto now = shell.ctx->clock().now();
  if (now >= *look.prefs_due) {
    look.prefs_due.reset();
    save_prefs();
  } else {
    shell.ctx->request_repaint_after(base::seconds_between(now, *look.prefs_due));
  }
}

void App::camera_flight() {
  if (!fly) return;
  const auto now = shell.ctx->clock().now();
  const double elapsed = now < fly->start ? 0.0 : base::seconds_between(fly->start, now);
  current_page().cam = canvas::flight_camera(fly->from, fly->to, canvas_view_rect(), elapsed);
  if (elapsed >= canvas::kFlightSeconds)
    fly.reset();
  else
    shell.ctx->request_repaint();
}

namespace {

// How many of the open popups stay when Escape closes the menus: the menus
// above the last modal dialog go; a dialog answers Escape itself.
int popups_kept_by_escape() {
  const ImGuiContext& g = *GImGui;
  int keep = 0;
  for (int i = 0; i < g.OpenPopupStack.Size; ++i) {
    const ImGuiWindow* w = g.OpenPopupStack[i].Window;
    if (w && (w->Flags & ImGuiWindowFlags_Modal)) keep = i + 1;
  }
  return keep;
}

}  // namespace

void App::ui(FrameInput& input, const std::function<void()>& begin_gui) {
  // Escape closes an open menu before any other use of the key: the toolkit
  // does not, and the shortcuts would take the key for the canvas.
  const int menus_kept = popups_kept_by_escape();
  const bool close_menus = menus_kept < GImGui->OpenPopupStack.Size && input.take_key(SDLK_ESCAPE, false);

  const Frame area_frame{*shell.ctx, *jobs, toasts, input, shell.ctx->clock().now(),
                         live, canvas.root, cards.agents};
  frame_cost.input = frame_has_input(input);
  watch_pages(frame_cost.input);
  poll_agents();
  poll_folder_pick();
  looks.poll_theme_pick();
  apply_look();
  deferred_prefs();
  sharing.first_frame(area_frame);  // the resume record and the command line
  start_restored_shells();
  camera_flight();
  if (cards.chooser) {
    // The chooser's field takes every key while it is open.
    flow.clear_keys();
    for (auto& ie : input.events) {
      if (ie.taken || ie.ev.type != SDL_KEYDOWN) continue;
      const auto sym = ie.ev.key.keysym.sym;
      if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) chooser::press(chooser::Key::Enter);
      else if (sym == SDLK_ESCAPE) chooser::press(chooser::Key::Escape);
      else if (sym == SDLK_TAB) chooser::press(chooser::Key::Tab);
      else continue;
      ie.taken = true;
    }
  } else if (!flow.running()) {  // onboarding takes its own keys
    terminal_input(input);
    canvas_keys(input);   // the editor's typing and the shortcuts
    panels.palette_keys(input);  // the open palette's arrows, Enter and Escape
  } else {
    flow.take_keys(area_frame);
  }
  terminal_upkeep();
  self_update.tick(area_frame, *update_host);
  accounts.upkeep();  // an ended session, registration, team, profile, team actions
  begin_gui();
  if (close_menus) ImGui::ClosePopupToLevel(menus_kept, true);
  frame_drawn = true;  // the restored shells start from the next frame
  if (flow.running()) {   // only the onboarding screen and the toasts
    flow.ui(area_frame, *flow_host);
    // The window has no title bar: its close, minimise and maximise buttons
    // are ours to draw here as in the workspace.
    if (flow.running()) window_buttons();
    chooser_ui();
    toasts_ui();
    sharing.sync(area_frame);
    return;
  }
  draw_workspace(area_frame);
}

void App::draw_workspace(const Frame& area_frame) {
  frame();
  toasts_ui();
  sharing.knocks();
  panels.palette_ui();
  settings_window.ui(*shell.ctx, *settings_host);
  chooser_ui();
  sharing.sync(area_frame);
  end_of_frame();
}

void App::end_of_frame() {
  watch_pages(frame_cost.input);  // what this frame's input changed counts from here
  canvas_end_of_frame();
  bool held = false;
  for (bool down : ImGui::GetIO().MouseDown) held = held || down;
  if (live && !held) autosave(false);
  if (!toasts.empty()) shell.ctx->request_repaint_after(0.25);
}

}  // namespace ui
