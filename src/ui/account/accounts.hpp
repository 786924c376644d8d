#pragma once
// ui::accounts::Accounts: the account and the team as one area of the window.
// It owns the account service, this computer's key and who it belongs to, the
// user's own name and avatar style, and what the window keeps of the team. It
// runs the account upkeep of every frame (an ended session, registration of
// this computer, the team refresh, the profile fetch, the team actions'
// outcomes), the team half of a sign-in, the ordered sign-out, the account
// menu with its sign-out question, and reports its state. What it needs of the
// rest of the window (toasts, the job runner, the open session, the first-run
// flow, the settings window) comes through `Host`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "account/device.hpp"
#include "account/service.hpp"
#include "account/team.hpp"
#include "avatar/style.hpp"
#include "base/clock.hpp"
#include "net/secure/device_key.hpp"
#include "ui/account/state.hpp"
#include "ui/kit/toast.hpp"
#include "ui/shell/area.hpp"
#include "ui/shell/context.hpp"
#include "ui/shell/jobs.hpp"

namespace ui::accounts {

// The calls the account makes into the rest of the window.
class Host {
 public:
  virtual ~Host() = default;

  // The window: its context, its job runner, whether it writes its files,
  // and the toasts.
  virtual Context& ctx() = 0;
  virtual Jobs& jobs() = 0;
  virtual bool live() const = 0;
  virtual void toast(std::string text, toast::Level level) = 0;

  // Sharing: whether a session, a join or a reconnect is under way, and
  // leaving it; what the open session hears of the team's keys and the own
  // style; the computers allowed to join without knocking, forgotten with
  // the team.
  virtual bool sharing() const = 0;
  virtual void leave_sharing() = 0;
  virtual void send_team_keys() = 0;
  virtual void send_style(const std::optional<::avatar::style::Style>& style) = 0;
  virtual void forget_allowed() = 0;

  // The first-run flow: whether it shows, putting it away (signed in some
  // other way), and its sign-in step with a notice saying why.
  virtual bool onboarding() const = 0;
  virtual void stop_onboarding() = 0;
  virtual void show_sign_in(std::string notice) = 0;

  // The account menu's Settings row.
  virtual void open_settings() = 0;
};

class Accounts final : public Area {
 public:
  explicit Accounts(Host& host) : host_(host) {}
  Accounts(const Accounts&) = delete;
  Accounts& operator=(const Accounts&) = delete;

  // Start-up: the account service, this computer's key as start-up read it,
  // the own name, who the key belongs to, the own style from avatar.json and
  // the cached team. A key that lives only for this run is worth a warning.
  void start(::account::device::KeyState key, base::Instant now);
  // Shutdown: the account worker is asked to stop and the key is dropped.
  void stop();

  // The account service; none when it could not start.
  ::account::service::Account* service() { return service_ ? &*service_ : nullptr; }
  const ::account::service::Account* service() const { return service_ ? &*service_ : nullptr; }
  // Counts an event with the account service, when there is one.
  void track(std::string event, ::account::json::Json props = ::account::json::Json::object());

  // The user's own name and avatar style, and the seed of this run's faces.
  const std::string& my_name() const { return my_name_; }
  // The name as the command line gives it: kept for this run only.
  void name_from_command_line(std::string name) { my_name_ = std::move(name); }
  std::uint64_t face_seed() const { return face_seed_; }
  const std::optional<::avatar::style::Style>& my_style() const { return my_style_; }
  // Own name and style. `send_profile`: the user chose it here, so it goes
  // to the backend profile too.
  void set_my_name(std::string_view name, bool send_profile);
  void set_my_style(std::optional<::avatar::style::Style> style, bool send_profile);
  // The sign-in brought the profile: it need not be fetched.
  void profile_known();
  void announce_launch(bool onboarded);

  // This computer's key, whether the keyring holds it, and who it belongs to.
  const std::optional<net::secure::DeviceKey>& device_key() const { return device_key_; }
  bool key_stored() const { return key_stored_; }
  const std::optional<std::string>& device_owner() const { return device_owner_; }

  // The team, the invitations and this user's computers, and the jobs
  // behind them.
  const State& state() const { return state_; }
  const std::optional<team::TeamView>& team() const { return state_.data.team; }

  // Once per frame before anything is drawn, also while onboarding shows: an
  // ended session sends the user back to sign in; registration, team
  // refresh, profile fetch (not during onboarding) and the pending team
  // action's outcome.
  void upkeep();
  void refresh_team();
  // The Team tab was drawn in toolkit frame `frame`: opening it refreshes
  // the team, not more often than the gap allows.
  void team_tab_shown(int frame);
  // The team half of a completed sign-in (the account service holds the new
  // session): a new owner gets a new device key and no old team data; the
  // registration restarts; the cached team is loaded and refreshed at once.
  void after_sign_in(const std::string& user_id);

  // The ordered sign-out.
  void sign_out();
  // The question before signing out, hanging by the control between min and
  // max: `ask` opens it; true in the frame the user confirms.
  bool sign_out_asked(bool ask, ImVec2 min, ImVec2 max);
  // The account menu that the sidebar's profile footer (between min and max)
  // opens when `clicked`.
  void menu(bool clicked, ImVec2 min, ImVec2 max);
  // The menu's sign-out question, drawn by the footer it hangs from, or where
  // the footer would be when the sidebar is hidden (`sidebar_width` wide):
  // hiding the sidebar while it is asked neither hides nor strands it.
  void question(bool sidebar_shown, float sidebar_width);

  // Team actions: one at a time, each a backend call run as a job whose
  // outcome becomes a toast and a team refresh.
  void team_action(std::string success_text, TeamOperation operation);
  bool team_action_pending() const { return bool(state_.team_action_rx); }
  // The Team tab's controls; each starts nothing when its input is not
  // usable or while an action is pending.
  void create_team(std::string_view name);
  void set_member_role(const team::Member& member, std::string_view role);
  void remove_member(const std::string& user_id);
  void invite_to_team(std::string_view email, std::string_view role);
  void revoke_invite(const std::string& invite_id);
  void accept_invite(const std::string& invite_id);
  void decline_invite(const std::string& invite_id);
  void leave_team();
  void remove_computer(const std::string& public_key_hex);

  std::string_view name() const override { return "account"; }
  void describe(nlohmann::json& out) const override;
  // Every command after "account " is taken; unknown ones do nothing.
  bool command(std::string_view command) override;

 private:
  struct SignOut;

  void device_owner_check(const std::optional<model::User>& user);
  void poll_registration();
  Job<Registration> register_this_mac();
  void poll_team();
  void poll_profile();
  void take_team_action();
  // A style upload that reached the backend: avatar.json stops saying unsent.
  void note_style_sent();
  void load_team();
  void forget_team();
  void show_team_styles();
  // A new key for this computer, kept in the keyring when it can be; true
  // when it is there.
  bool new_device_key();

  Host& host_;
  std::optional<::account::service::Account> service_;
  std::string my_name_;
  std::uint64_t face_seed_ = 0;
  std::optional<::avatar::style::Style> my_style_;
  std::optional<std::string> device_owner_;
  std::optional<net::secure::DeviceKey> device_key_;
  bool key_stored_ = false;
  State state_;
  // The sign-out question: the footer as last drawn; asked by the menu; shown.
  struct Question {
    ImVec2 min, max;
    bool wanted = false, open = false;
  } ask_;
};

}  // namespace ui::accounts
