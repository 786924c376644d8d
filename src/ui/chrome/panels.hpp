#pragma once
// ui::chrome::Panels: the workspace panels and the command palette as one
// area of the window. It owns what they keep between frames (the palette
// while it is open, the sidebar's tab and width, the file tree's open folders,
// the remembered folders of the workspace menu, the sidebar's name fields and
// the line a file card is asked to show) and draws the sidebar, the agent menu
// and the palette. The cards, the camera, sharing and the account menu are the
// window's: the panels reach them through `Host`, so that each click does
// what the same action does anywhere else in the window.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "doc/lib.hpp"
#include "ui/canvas/card_commands.hpp"
#include "ui/chrome/rules.hpp"
#include "ui/kit/toast.hpp"
#include "ui/shell/area.hpp"
#include "ui/shell/context.hpp"
#include "ui/shell/input.hpp"
#include "ui/term/upkeep.hpp"

namespace ui::share {
class Sharing;
}

namespace ui::chrome {

// The workspace as the panels change it: the pages, which one shows, the
// selection, the focused terminal and the next card id.
struct Workspace {
  std::vector<doc::Page>& pages;
  std::size_t& page;
  std::vector<std::uint64_t>& selection;
  std::optional<std::uint64_t>& focused_terminal;
  std::uint64_t& next_id;
  const std::filesystem::path& root;

  doc::Page& current() const { return pages[std::min(page, pages.size() - 1)]; }
};

// The calls the panels make into the rest of the window.
class Host {
 public:
  virtual ~Host() = default;

  // The window: its context and the toasts.
  virtual Context& ctx() = 0;
  virtual void toast(std::string text, toast::Level level) = 0;

  // The workspace, and what the frame keeps of it: a page's card count and
  // the current page's tree, computed again only when the page changed.
  virtual Workspace workspace() = 0;
  virtual std::size_t page_card_count(std::size_t index) = 0;
  virtual const std::vector<doc::TreeInfo>& current_tree() = 0;
  // The terminals behind the cards, for the card list's activity marks.
  virtual const terminal::Terms& terms() const = 0;
  // The agents found on this computer (label, command), and whether the
  // search for them still runs.
  virtual const std::vector<std::pair<std::string, std::string>>& agents() const = 0;
  virtual bool finding_agents() const = 0;
  // The workspace folder's files, listed again after `refresh_files`.
  virtual const std::vector<std::string>& files() = 0;
  virtual void refresh_files() = 0;

  // Workspace actions, the same wherever they are asked for.
  virtual std::uint64_t new_card(doc::Kind kind, const std::string& command) = 0;
  virtual void open_file(std::string_view rel) = 0;
  virtual void pick_workspace() = 0;
  virtual void open_workspace(const std::filesystem::path& folder) = 0;
  virtual void fly_to(const doc::Rect& r, float max_zoom) = 0;
  virtual void zoom_to(canvas::Zoom which) = 0;
  // Flies to a card of the current page unless it is already in view.
  virtual void reveal(std::uint64_t id) = 0;
  virtual bool sidebar_shown() const = 0;
  virtual void show_sidebar(bool shown) = 0;

  // The other areas the panels show a part of.
  virtual share::Sharing& sharing() = 0;
  virtual const share::Sharing& sharing() const = 0;
  virtual const std::string& my_name() const = 0;
  // The update chip, while a release is on offer: its left edge at x, its
  // middle at cy.
  virtual bool update_on_offer() const = 0;
  virtual void update_chip(float x, float cy) = 0;
  virtual void open_settings() = 0;
  // The footer's account menu, hanging from the footer between min and max.
  virtual void account_menu(bool clicked, ImVec2 min, ImVec2 max) = 0;
};

class Panels final : public Area {
 public:
  explicit Panels(Host& host) : host_(host) {}

  // The sidebar's window at the window's left edge, with its resizable edge.
  void sidebar_frame();
  // The agent menu hanging from a control between min and max: an agent card
  // or the palette's "run a command".
  void agent_menu(bool clicked, ImVec2 min, ImVec2 max, const char* popup_id);
  // The palette takes this frame's arrows, Enter and Escape before anything
  // else sees them, and is drawn over the window after the panels.
  void palette_keys(FrameInput& input);
  void palette_ui();

  // Opens the palette: on the commands with `query` typed, or on the files.
  void open_palette(std::string query = {}, bool files = false);
  bool palette_open() const { return palette_.has_value(); }
  void close_palette() { palette_.reset(); }
  // The sidebar's tab, and a folder of the file tree opened, as a click
  // would leave them.
  void show_tab(SidebarTab tab) { sidebar_tab_ = tab; }
  void open_folder(std::string path) { open_folders_.insert(std::move(path)); }
  // The sidebar's width as last drawn.
  float sidebar_width() const { return sidebar_width_; }
  // The line a file card is asked to scroll to: (card id, line), set from
  // the inspector's outline, taken by the canvas.
  std::optional<std::pair<std::uint64_t, std::size_t>>& goto_line() { return goto_line_; }

  // What the panels show of sharing: not sharing and nobody else without a
  // session.
  Sharing sharing_state() const;
  std::optional<std::vector<Participant>> people() const;

  // The panels' keys predate the areas' own parts of the state report, so
  // they stay at its top level.
  std::string_view name() const override { return "panels"; }
  bool report_at_top() const override { return true; }
  void describe(nlohmann::json& out) const override;
  bool command(std::string_view command) override {
    (void)command;
    return false;
  }

 private:
  struct Palette {
    std::string query;
    std::size_t selected = 0;      // the highlighted row
    bool files = false;            // file mode: workspace files instead of commands
    bool focus_requested = false;  // the text field has asked for the keyboard
    bool field_active = false;     // the text field had the keyboard in the last frame
    int frames_drawn = 0;
  };
  // This frame's arrow, Enter and Escape presses taken for the open palette.
  struct Keys {
    unsigned up = 0, down = 0, enter = 0, escape = 0;
  };

  void sidebar();
  void spaces();
  void people_section();
  void components_list();
  void file_tree();
  void profile_footer();
  void workspace_menu();

  Host& host_;
  std::optional<Palette> palette_;
  Keys palette_keys_;
  std::vector<std::string> palette_rows_;
  std::optional<std::pair<std::uint64_t, std::size_t>> goto_line_;
  OpenFolders open_folders_;  // the file tree's open folders, for the window's life
  // The remembered folders, read once each time the workspace menu opens.
  std::optional<std::vector<std::filesystem::path>> recent_;
  SidebarTab sidebar_tab_ = SidebarTab::Canvas;  // Canvas at each start
  float sidebar_width_ = 256.0f;                 // as last drawn, for the state report
  // The sidebar's name fields: (page or card id, the field's text).
  std::optional<std::pair<std::uint64_t, std::string>> rename_space_;
  std::optional<std::pair<std::uint64_t, std::string>> rename_card_;
};

}  // namespace ui::chrome
