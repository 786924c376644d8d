#pragma once
// ui::settings::Window: the settings window as one area of the window. It
// holds which tab is open, the window's view state and the Team tab's forms,
// draws the modal frame around the open tab and reports its state. The tabs'
// bodies and what they show of the account, the looks and the updates come
// through `Host`.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "avatar/style.hpp"
#include "ui/kit/toast.hpp"
#include "ui/settings/rules.hpp"
#include "ui/shell/area.hpp"
#include "ui/shell/context.hpp"

namespace ui::settings {

// The calls the window makes into other areas of the window.
class Host {
 public:
  virtual ~Host() = default;
  // Whether the first-run flow shows: the window does not open over it.
  virtual bool onboarding() const = 0;
  // The workspace gives up the keyboard to the window: no terminal keeps the
  // focus and the command palette closes.
  virtual void leave_workspace() = 0;
  // The user's own name and its setter (`send_profile`: chosen here, so it
  // goes to the backend profile too); the own avatar style, for the report.
  virtual const std::string& my_name() const = 0;
  virtual void set_my_name(std::string_view name, bool send_profile) = 0;
  virtual const std::optional<::avatar::style::Style>& my_style() const = 0;
  // Whether an update is offered: the Updates row shows a dot for it.
  virtual bool update_offered() const = 0;
  // Draws the body of `tab` into the content column's scrolling area.
  virtual void tab_body(Tab tab) = 0;
  virtual void toast(std::string text, toast::Level level) = 0;
};

class Window final : public Area {
 public:
  // The view state: lost with the process, never saved.
  struct View {
    std::optional<double> opened;                  // GUI time of the first frame drawn open
    std::string search;                            // the navigation's search text
    std::optional<std::pair<Tab, double>> shown;  // the tab shown last and since when
    bool editor_open = false;                      // the Profile tab's avatar editor
    std::optional<std::string> edited_name;        // the display name while its field has focus
  };
  // The Team tab's forms, kept across frames and across closing the window.
  struct TeamForm {
    std::string new_team_name;
    std::string invite_email;
    bool invite_as_admin = false;
  };

  // The report reads the own avatar style through `host`, which outlives the
  // window.
  explicit Window(const Host& host) : host_(host) {}
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool is_open() const { return tab_.has_value(); }
  std::optional<Tab> tab() const { return tab_; }
  // Opens the window on its Profile tab; nothing while onboarding shows.
  void open(Host& host);
  // Shows `tab`, opening the window when it is closed.
  void show(Tab tab) { tab_ = tab; }
  // Closes the window; `commit` commits the display name being edited.
  void close(bool commit, Host& host);
  // Closes the window as Escape does: nothing is committed.
  void dismiss() { tab_.reset(); }

  // The tabs' bodies read and change these while they are drawn.
  View& view() { return view_; }
  TeamForm& team_form() { return team_form_; }
  const TeamForm& team_form() const { return team_form_; }

  // One frame of the window, after the command palette; nothing while it is
  // closed.
  void ui(Context& ctx, Host& host);

  std::string_view name() const override { return "settings"; }
  void describe(nlohmann::json& out) const override;
  // The window has no test-pipe commands of its own.
  bool command(std::string_view command) override;

 private:
  void nav(Tab tab, Host& host);
  void content(Tab tab, bool& close, Context& ctx, Host& host);

  const Host& host_;
  std::optional<Tab> tab_;  // absent while the window is closed
  View view_;
  TeamForm team_form_;
};

}  // namespace ui::settings
