#pragma once
// ui::onboarding::Flow: the first-run flow as one area of the window. It holds
// the flow's record while a user is not (or no longer) signed in, runs the
// sign-in jobs on the window's job runner, and draws the onboarding screen in
// place of the workspace. What it needs of the rest of the window comes
// through `Host`: the few calls into the account and the workspace folder.
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "account/oauth.hpp"
#include "avatar/style.hpp"
#include "ui/onboarding/state.hpp"
#include "ui/shell/area.hpp"
#include "ui/shell/frame.hpp"

namespace account::service {
class Account;
}

namespace ui::onboarding {

// The calls the flow makes into other areas of the window.
class Host {
 public:
  virtual ~Host() = default;
  // The account service; none when it could not start.
  virtual account::service::Account* account() = 0;
  // The user's own name and avatar style, and their setters (`send_profile`:
  // chosen here, so it goes to the backend profile too).
  virtual const std::string& my_name() const = 0;
  virtual const std::optional<::avatar::style::Style>& my_style() const = 0;
  virtual void set_my_name(std::string_view name, bool send_profile) = 0;
  virtual void set_my_style(std::optional<::avatar::style::Style> style, bool send_profile) = 0;
  // The sign-in brought the profile: the account need not fetch it.
  virtual void profile_known() = 0;
  // The team half of a completed sign-in, once the account holds the session.
  virtual void after_sign_in(const std::string& user_id) = 0;
  virtual void announce_launch(bool onboarded) = 0;
  // Asks the user for another workspace folder.
  virtual void pick_workspace() = 0;
};

class Flow final : public Area {
 public:
  // Whether the flow shows; then only its screen and the toasts are drawn.
  bool running() const { return state_.has_value(); }
  // Starts the flow on its welcome step (nobody signed in at start-up), with
  // what the last sign-in left in `folder`.
  void start_at_welcome(base::Instant now, const std::filesystem::path& folder);
  // Starts the flow on its sign-in step with `notice` saying why the user has
  // to sign in (a sign-out, an ended session); a running flow is replaced.
  void start_at_sign_in(std::string notice, Context& ctx);
  // Puts the flow away (signed in some other way).
  void stop() { state_.reset(); }

  // This frame's Enter and Escape presses, before the screen is drawn; none
  // while another part of the window has the keys.
  void take_keys(const Frame& f);
  void clear_keys();
  // One frame of the onboarding screen; nothing when the flow does not run.
  void ui(const Frame& f, Host& host);

  std::string_view name() const override { return "onboarding"; }
  // Null when the flow does not run.
  void describe(nlohmann::json& out) const override;
  void add_spots(nlohmann::json& spots) const override;
  // The flow has no test-pipe commands of its own.
  bool command(std::string_view command) override;

 private:
  // Moves the flow to `step` and reports it (also when no flow runs).
  void set_step(OnboardingStep step, const Frame& f, Host& host);
  // The sign-in jobs.
  void send_code(const Frame& f, Host& host);
  void verify_code(const Frame& f, Host& host);
  void start_browser_sign_in(account::oauth::Provider provider, const Frame& f, Host& host);
  void poll_providers(const Frame& f, Host& host);
  void poll_task(const Frame& f, Host& host);
  void complete_sign_in(SignedIn in, const std::string& method, const Frame& f, Host& host);
  // The screen.
  void escape(const Frame& f, Host& host);
  void stage(ImVec2 min, ImVec2 max, const Frame& f, Host& host);
  void column(const Frame& f, Host& host);
  void hello_step(const Frame& f, Host& host);
  void name_step(const Frame& f, Host& host);
  void folder_step(const Frame& f, Host& host);
  void sign_in_step(const Frame& f, Host& host);
  void code_step(const Frame& f, Host& host);

  std::optional<Onboarding> state_;
};

}  // namespace ui::onboarding
