/*
 * Adapters that let separate parts of the interface (onboarding, updates, settings, sharing,
 * accounts, looks, panels, inspector) reach the App through narrow interfaces instead of knowing
 * it. An adapter stores nothing but a reference to the App, so the App must outlive it, and what
 * one adapter writes, such as the selection or the page index, the others read at once. Most
 * methods forward a call or hand out a reference to the App's own state. The real work is in the
 * sharing adapter, which swaps in a session's pages, merges remote changes and follows another
 * participant's view. The functions at the end build the adapters and return them as their
 * interfaces.
 */
#include "ui/shell/hosts.hpp"

#include <utility>
#include <variant>

#include "net/frame.hpp"
#include "ui/app.hpp"
#include "ui/settings/tabs.hpp"
#include "ui/canvas/geometry.hpp"

namespace ui {

namespace {

class OnboardingHost final : public onboarding::Host {
 public:
  explicit OnboardingHost(App& app) : app_(app) {}
  account::service::Account* account() override { return app_.accounts.service(); }
  const std::string& my_name() const override { return app_.accounts.my_name(); }
  const std::optional<::avatar::style::Style>& my_style() const override { return app_.accounts.my_style(); }
  void set_my_name(std::string_view name, bool send_profile) override { app_.accounts.set_my_name(name, send_profile); }
  void set_my_style(std::optional<::avatar::style::Style> style, bool send_profile) override {
    app_.accounts.set_my_style(std::move(style), send_profile);
  }
  void profile_known() override { app_.accounts.profile_known(); }
  void after_sign_in(const std::string& user_id) override { app_.accounts.after_sign_in(user_id); }
  void announce_launch(bool onboarded) override { app_.accounts.announce_launch(onboarded); }
  void pick_workspace() override { app_.pick_workspace(); }

 private:
  App& app_;
};

// Reduces the App to what the updater asks for: how many terminals there are, the part played in a
// session, and a way to save the preferences.
class UpdateHost final : public update_ui::Host {
 public:
  explicit UpdateHost(App& app) : app_(app) {}
  std::size_t terminals() const override { return app_.cards.terms.size(); }
  // The session is tested first, so hosting() is asked only when there is one; a session that
  // isn't hosted here makes this computer a guest.
  updates::SessionRole session() const override {
    return !app_.sharing.session()  ? updates::SessionRole::None
           : app_.sharing.hosting() ? updates::SessionRole::Hosting
                                    : updates::SessionRole::Guest;
  }
  void save_prefs() override { app_.save_prefs(); }

 private:
  App& app_;
};

class SettingsHost final : public settings::Host {
 public:
  explicit SettingsHost(App& app) : app_(app) {}
  bool onboarding() const override { return app_.flow.running(); }
  // The workspace itself stays open: only the terminal focus is dropped and the palette closed,
  // while pages, selection and root are left as they are.
  void leave_workspace() override {
    app_.canvas.focused_terminal.reset();
    app_.panels.close_palette();
  }
  const std::string& my_name() const override { return app_.accounts.my_name(); }
  void set_my_name(std::string_view name, bool send_profile) override { app_.accounts.set_my_name(name, send_profile); }
  const std::optional<::avatar::style::Style>& my_style() const override { return app_.accounts.my_style(); }
  // False while there is no state yet as well as when the check ended in anything but Available.
  // The null test has to stay in front, since the second half reads through the pointer.
  bool update_offered() const override {
    const auto* state = app_.self_update.state();
    return state && std::holds_alternative<updates::check::Available>(state->check);
  }
  // Each tab is drawn by the part of the App that owns its data. There is no default case, so a
  // tab added to the enum draws nothing until it gets a case here. The App's settings_host,
  // update_host, jobs and context are dereferenced, so they must be set before a tab that uses
  // them is drawn.
  void tab_body(settings::Tab tab) override {
    switch (tab) {
      case settings::Tab::Profile: settings::profile_tab(app_.accounts, app_.settings_window, *app_.settings_host); break;
      case settings::Tab::Team: settings::team_tab(app_.accounts, app_.settings_window, app_.sharing); break;
      case settings::Tab::Appearance: app_.looks.tab(); break;
      case settings::Tab::Updates: app_.self_update.tab(*app_.shell.ctx, *app_.jobs, *app_.update_host); break;
    }
  }
  void toast(std::string text, toast::Level level) override { app_.push_toast(std::move(text), level); }

 private:
  App& app_;
};

class ShareHost final : public share::Host {
 public:
  explicit ShareHost(App& app) : app_(app) {}
  // The context and the job runner are pointers in the App, read at the time of the call. The
  // adapter can therefore be built before they are set, but these two can't be called until then.
  Context& ctx() override { return *app_.shell.ctx; }
  Jobs& jobs() override { return *app_.jobs; }
  bool live() const override { return app_.live; }
  void toast(std::string text, toast::Level level) override { app_.push_toast(std::move(text), level); }
  const std::optional<std::vector<std::string>>& args() const override { return app_.shell.args; }
  // Hands the arguments over once: the App is left with nullopt, so a second call gets nothing.
  // args() looks at them without using them up.
  std::optional<std::vector<std::string>> take_args() override { return std::exchange(app_.shell.args, std::nullopt); }

  const std::string& my_name() const override { return app_.accounts.my_name(); }
  void set_my_name(std::string_view name, bool send_profile) override { app_.accounts.set_my_name(name, send_profile); }
  void name_from_command_line(std::string name) override { app_.accounts.name_from_command_line(std::move(name)); }
  std::uint64_t face_seed() const override { return app_.accounts.face_seed(); }
  const std::optional<::avatar::style::Style>& my_style() const override { return app_.accounts.my_style(); }
  const std::optional<net::secure::DeviceKey>& device_key() const override { return app_.accounts.device_key(); }
  const std::optional<::account::team::TeamView>& team() const override { return app_.accounts.team(); }
  void track(std::string_view event) override { app_.accounts.track(std::string(event)); }

  std::vector<doc::Page>& pages() override { return app_.canvas.pages; }
  doc::Page& current_page() override { return app_.current_page(); }
  const std::filesystem::path& root() const override { return app_.canvas.root; }
  // Put together from the page that is current at the time of the call, so ask for a new one after
  // a page switch or after enter_pages instead of keeping it. `me` is passed along as given.
  canvas::Desk desk(std::uint32_t me) override {
    auto& c = app_.canvas;
    return canvas::Desk{app_.current_page(), c.selection, c.focused_terminal, c.next_id, me};
  }
  std::vector<std::uint64_t>& selection() override { return app_.canvas.selection; }
  // Replaces every page with those of a session. `pages` must not be empty, as the first one is
  // read without a check. The vector is moved into the canvas first, so everything after that
  // reads c.pages and not the parameter. Page index and selection go back to the start because
  // they referred to the old pages.
  void enter_pages(std::vector<doc::Page> pages, bool kept_view, std::uint32_t me) override {
    auto& c = app_.canvas;
    c.pages = std::move(pages);
    c.page = 0;
    c.selection.clear();
    // Both undo records restart from the new first page, the one now shown, so that undo doesn't
    // set out from a page that was replaced.
    app_.cv.history.reset(c.pages.front());
    app_.undo.undo_snapshot = c.pages.front();
    // Only ever sets the flag: with kept_view true, a fit that was already pending stays pending.
    if (!kept_view) app_.prefs.fit_pending = true;
    // A device gets its peer id again when it comes back, so cards it made in
    // an earlier session may already use ids of its range: new ones follow them.
    c.next_id = (std::uint64_t(me) << 32) + 1;
    // The upper 32 bits of an id name the peer and the lower 32 count its cards. With me = 3,
    // counting starts at 12884901889 (3 * 2^32 + 1); if a page already holds 12884901893, next_id
    // becomes 12884901894. Cards of other peers are passed over, and all pages are searched, not
    // just the first, since ids are shared between them.
    for (const auto& p : c.pages)
      for (const auto& n : p.nodes)
        if (n.id >> 32 == me && n.id >= c.next_id) c.next_id = n.id + 1;
    c.focused_terminal.reset();
    // The lambda answers true for entries to drop: those whose card is on none of the new pages.
    // Files of cards on pages other than the first are kept.
    std::erase_if(app_.cards.open_files, [&](const auto& e) {
      for (const auto& p : c.pages)
        if (p.find(e.first)) return false;
      return true;
    });
  }
  // Applies the changes twice, to the undo base and to the live pages. The base comes first
  // because its changes are copied out of `changes`, which the second pass moves away.
  void apply_changes(std::vector<doc::Change> changes) override {
    auto& c = app_.canvas;
    // Remote edits go into the undo base too, so they never become this
    // computer's undo steps.
    doc::Page& base = app_.cv.history.snapshot;
    // Only changes to the base's own page are picked, since the list they are applied to below
    // holds that single page.
    std::vector<doc::Change> for_undo;
    for (const auto& ch : changes)
      if (ch.page_id() == base.id) for_undo.push_back(ch);
    if (!for_undo.empty()) {
      // apply_all works on a list of pages, so the base is moved into a list of one and back
      // again. `base` is a reference into the history, so the last assignment updates the snapshot
      // itself; between the two moves the snapshot is empty of meaning and must not be read.
      std::vector<doc::Page> one{std::move(base)};
      doc::sync::apply_all(one, std::move(for_undo));
      base = std::move(one.front());
    }
    doc::sync::apply_all(c.pages, std::move(changes));
    // Should fewer pages be left, the index falls back to the last one: page 4 with three pages
    // remaining becomes 2. This has to come before current_page() is asked for below.
    c.page = std::min(c.page, c.pages.size() - 1);
    const doc::Page& cur = app_.current_page();
    // Ids no longer found on the current page leave the selection, so later commands don't act on
    // cards that are gone.
    std::erase_if(c.selection, [&](std::uint64_t id) { return cur.find(id) == nullptr; });
  }
  net::Presence presence() override {
    net::Presence presence;
    presence.page = app_.current_page().id;
    // Without a pointer the cursor stays unset, which jump_to on the receiving side takes as a
    // page to go to but no spot to centre on.
    if (app_.cv.pointer) presence.cursor = doc::Vec2{app_.cv.pointer->x, app_.cv.pointer->y};
    presence.selection = app_.canvas.selection;
    return presence;
  }
  canvas::Screen view_rect() const override { return app_.canvas_view_rect(); }
  // Follows a participant in two steps: switch to their page, then centre the view on their
  // cursor. Nothing happens when there are no pages or when their page isn't among them.
  void jump_to(const net::Presence& pr) override {
    auto& c = app_.canvas;
    if (c.pages.empty()) return;
    // The page count serves as the mark for "not found", as no valid index can equal it.
    std::size_t idx = c.pages.size();
    for (std::size_t i = 0; i < c.pages.size(); ++i)
      if (c.pages[i].id == pr.page) idx = i;
    if (idx == c.pages.size()) return;
    // Selection and terminal focus belong to the page being left. A jump within the same page
    // keeps both.
    if (idx != c.page) {
      c.page = idx;
      c.selection.clear();
      c.focused_terminal.reset();
    }
    if (!pr.cursor) return;
    // The zoom is that of the target page, since the switch has been made, raised to 0.6 if it was
    // lower. A view of 1200 by 800 at zoom 0.3 gives z = 0.6, hx = 1000 and hy = 667, half of what
    // the view shows at z; a cursor at x = 500 then gives a rectangle from -500 to 1500.
    const float z = std::max(app_.current_page().cam.zoom, 0.6f);
    const float hx = c.view.w() / (2 * z), hy = c.view.h() / (2 * z);
    doc::Rect r{{pr.cursor->x - hx, pr.cursor->y - hy}, {pr.cursor->x + hx, pr.cursor->y + hy}};
    app_.cv.fly_to(app_.canvas_workspace(), r, z, app_.canvas_view_rect());
    app_.canvas_requests();
  }

  terminal::Terms& terms() override { return app_.cards.terms; }
  void run_action(std::uint64_t card, terminal::Action action) override { app_.run_action(card, action); }
  void start_new_terminal(std::uint64_t card) override { app_.start_new_terminal(card); }

 private:
  App& app_;
};

class AccountHost final : public accounts::Host {
 public:
  explicit AccountHost(App& app) : app_(app) {}
  Context& ctx() override { return *app_.shell.ctx; }
  Jobs& jobs() override { return *app_.jobs; }
  bool live() const override { return app_.live; }
  void toast(std::string text, toast::Level level) override { app_.push_toast(std::move(text), level); }

  bool sharing() const override { return app_.sharing.busy(); }
  void leave_sharing() override { app_.sharing.leave(); }
  void send_team_keys() override { app_.sharing.send_team_keys(); }
  // Does nothing outside a session. An empty style is sent too, so clearing it reaches the others.
  // The result of the send is discarded, so callers can't tell from this whether it went out.
  void send_style(const std::optional<::avatar::style::Style>& style) override {
    if (auto* session = app_.sharing.session()) (void)net::send(session->writer, net::ToServer{net::ToServer::Style{style}});
  }
  void forget_allowed() override { app_.sharing.forget_allowed(); }

  bool onboarding() const override { return app_.flow.running(); }
  void stop_onboarding() override { app_.flow.stop(); }
  void show_sign_in(std::string notice) override { app_.flow.start_at_sign_in(std::move(notice), *app_.shell.ctx); }

  void open_settings() override { app_.settings_window.open(*app_.settings_host); }

 private:
  App& app_;
};

class LooksHost final : public settings::LooksHost {
 public:
  explicit LooksHost(App& app) : app_(app) {}
  Context& ctx() override { return *app_.shell.ctx; }
  Jobs& jobs() override { return *app_.jobs; }
  void toast(std::string text, toast::Level level) override { app_.push_toast(std::move(text), level); }
  bool live() const override { return app_.live; }
  // Returns the App's own look, so edits show without a setter; keeping them takes a separate
  // save_prefs().
  settings::Look& look() override { return app_.look; }
  const settings::Look& look() const override { return app_.look; }
  void save_prefs() override { app_.save_prefs(); }
  // A reference to the preference itself, for a control to write into. PanelsHost reads and sets
  // the same flag, and the inspector flag below is the one InspectorHost calls switched_on.
  bool& show_sidebar() override { return app_.prefs.show_sidebar; }
  bool& show_inspector() override { return app_.prefs.show_inspector; }
  void choose_theme_file() override { app_.open_chooser(chooser::Want::ThemeFile); }

 private:
  App& app_;
};

class PanelsHost final : public chrome::Host {
 public:
  explicit PanelsHost(App& app) : app_(app) {}
  Context& ctx() override { return *app_.shell.ctx; }
  void toast(std::string text, toast::Level level) override { app_.push_toast(std::move(text), level); }

  // Unlike the sharing adapter's desk, this passes all the pages with the current index, as the
  // panels deal with more than the page on screen.
  chrome::Workspace workspace() override {
    auto& c = app_.canvas;
    return chrome::Workspace{c.pages, c.page, c.selection, c.focused_terminal, c.next_id, c.root};
  }
  // The App caches the count under the page's key and counts again only when that key changes, so
  // this can be called for every page on every frame. `index` must be below the number of pages.
  std::size_t page_card_count(std::size_t index) override { return app_.page_card_count(index); }
  // Needs at least one page. The reference is to the App's cache, which a later call refills when
  // the page has changed, so don't hold on to it or to its elements.
  const std::vector<doc::TreeInfo>& current_tree() override { return app_.current_tree(); }
  const terminal::Terms& terms() const override { return app_.cards.terms; }
  const std::vector<std::pair<std::string, std::string>>& agents() const override { return app_.cards.agents; }
  bool finding_agents() const override { return bool(app_.cards.agents_rx); }
  const std::vector<std::string>& files() override { return app_.files(); }
  // Only drops the list that is held; nothing is read from disk here.
  void refresh_files() override { app_.cards.file_list.reset(); }

  std::uint64_t new_card(doc::Kind kind, const std::string& command) override {
    return app_.new_component(kind, command);
  }
  void open_file(std::string_view rel) override { app_.open_file_here(rel); }
  void pick_workspace() override { app_.pick_workspace(); }
  void open_workspace(const std::filesystem::path& folder) override { app_.open_workspace(folder); }
  void fly_to(const doc::Rect& r, float max_zoom) override { app_.fly_to(r, max_zoom); }
  void zoom_to(canvas::Zoom which) override { app_.zoom_to(which); }
  void reveal(std::uint64_t id) override { app_.reveal(id); }
  bool sidebar_shown() const override { return app_.prefs.show_sidebar; }
  void show_sidebar(bool shown) override { app_.prefs.show_sidebar = shown; }

  share::Sharing& sharing() override { return app_.sharing; }
  const share::Sharing& sharing() const override { return app_.sharing; }
  const std::string& my_name() const override { return app_.accounts.my_name(); }
  bool update_on_offer() const override { return app_.self_update.on_offer(); }
  void update_chip(float x, float cy) override { app_.self_update.chip(x, cy); }
  void open_settings() override { app_.settings_window.open(*app_.settings_host); }
  void account_menu(bool clicked, ImVec2 min, ImVec2 max) override { app_.accounts.menu(clicked, min, max); }

 private:
  App& app_;
};

class InspectorHost final : public chrome::InspectorHost {
 public:
  explicit InspectorHost(App& app) : app_(app) {}
  Context& ctx() override { return *app_.shell.ctx; }
  Jobs& jobs() override { return *app_.jobs; }
  void toast(std::string text, toast::Level level) override { app_.push_toast(std::move(text), level); }
  bool switched_on() const override { return app_.prefs.show_inspector; }
  void switch_off() override { app_.prefs.show_inspector = false; }

  const std::filesystem::path& root() const override { return app_.canvas.root; }
  doc::Page& current_page() override { return app_.current_page(); }
  const doc::Page& current_page() const override { return app_.current_page(); }
  std::vector<std::uint64_t>& selection() override { return app_.canvas.selection; }
  const std::vector<std::uint64_t>& selection() const override { return app_.canvas.selection; }
  void focus(std::optional<std::uint64_t> card) override { app_.canvas.focused_terminal = card; }
  // Leaves a request for the panels to pick up and doesn't scroll by itself. There is room for
  // one, so a second call before that replaces the first.
  void go_to_line(std::uint64_t card, std::size_t line) override { app_.panels.goto_line() = std::pair{card, line}; }
  void reveal(std::uint64_t card) override { app_.reveal(card); }
  // The App's own map, keyed by card id. Entering a session's pages erases entries from it, so
  // references to them must not be kept past that.
  std::map<std::uint64_t, std::pair<std::filesystem::path, std::string>>& open_files() override {
    return app_.cards.open_files;
  }
  std::pair<bool, std::optional<std::uint64_t>> open_file(std::string_view rel, const doc::Rect& rect,
                                                         std::optional<std::uint64_t> parent) override {
    return app_.open_file(rel, rect, parent);
  }
  const terminal::Terms& terms() const override { return app_.cards.terms; }
  void process_action(std::uint64_t card, terminal::Action action) override { app_.process_action(card, action); }
  // The margin of 40 keeps the card off the edges of the view, and the 1.0 is passed where jump_to
  // passes its own zoom.
  void zoom_to(const doc::Rect& rect) override {
    app_.cv.fly_to(app_.canvas_workspace(), canvas::grow(rect, 40), 1.0f, app_.canvas_view_rect());
  }
  // The order matters: paste works from what copy has just taken from the selection.
  void duplicate_selection() override {
    app_.cv.copy(app_.canvas_workspace());
    app_.cv.paste(app_.canvas_workspace());
  }
  void delete_selection() override { app_.cv.delete_selection(app_.canvas_workspace()); }

  std::uint32_t my_peer() const override { return app_.sharing.my_peer(); }
  // Built anew on each call from the latest presence received, and empty without a session.
  std::vector<chrome::PeerView> peers() const override {
    // The sharing session's table of the other participants.
    std::vector<chrome::PeerView> peers;
    if (const auto* session = app_.sharing.session())
      for (const auto& [id, info] : session->peers)
        peers.push_back({id, info.name, info.presence.page, info.presence.selection, info.presence.cursor});
    return peers;
  }
  std::string peer_face(std::uint32_t peer) const override { return app_.sharing.peer_face(peer); }
  std::string owner_name(std::uint32_t peer) const override { return app_.sharing.owner_name(peer); }
  void jump_to_peer(std::uint32_t peer) override { app_.sharing.jump_to_peer(peer); }

 private:
  App& app_;
};

}  // namespace

// The adapter classes are local to this source, so these functions are the only way to get one.
// Building one just stores the reference, so it may be done while the App is still being set up;
// the caller owns the result and must let go of it before the App is gone.
std::unique_ptr<accounts::Host> account_host(App& app) { return std::make_unique<AccountHost>(app); }

std::unique_ptr<share::Host> sharing_host(App& app) { return std::make_unique<ShareHost>(app); }

std::unique_ptr<settings::Host> settings_window_host(App& app) { return std::make_unique<SettingsHost>(app); }

std::unique_ptr<update_ui::Host> self_update_host(App& app) { return std::make_unique<UpdateHost>(app); }

std::unique_ptr<onboarding::Host> onboarding_host(App& app) { return std::make_unique<OnboardingHost>(app); }

std::unique_ptr<chrome::Host> panels_host(App& app) { return std::make_unique<PanelsHost>(app); }

std::unique_ptr<chrome::InspectorHost> inspector_host(App& app) { return std::make_unique<InspectorHost>(app); }

std::unique_ptr<settings::LooksHost> appearance_host(App& app) { return std::make_unique<LooksHost>(app); }

}  // namespace ui
