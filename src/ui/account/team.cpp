// The team as the window keeps it: loading and forgetting the cached team,
// the refresh every 15 minutes and on demand, the teammates' avatar styles,
// and the team half of a completed sign-in.
#include "account/device.hpp"
#include "account/team.hpp"
#include "avatar/registry.hpp"
#include "platform/keychain.hpp"
#include "ui/account/accounts.hpp"
#include "ui/share/trust.hpp"

namespace ui::accounts {

namespace {
std::filesystem::path account_folder() { return ::account::service::account_location().folder; }

// The member-key prefix of this run: everything member_key puts before the id.
std::string member_prefix(std::uint64_t seed) {
  std::string key = ::avatar::registry::member_key(seed, "", "");
  return key.substr(0, key.find(":member:") + 8);
}

// Starts a refresh job: the three requests, then one result or none.
StartRefresh refresh_starter(Jobs& jobs, const ::account::client::Client& client) {
  return [&jobs, client = client.clone()](const ::account::model::Session& s) {
    return jobs.run([client, s] { return fetch_team(client, s); });
  };
}
}  // namespace

void Accounts::show_team_styles() {
  ::avatar::registry::forget(member_prefix(face_seed_));
  if (!state_.data.team) return;
  for (const auto& m : state_.data.team->members) {
    std::optional<::avatar::style::Style> style;
    if (m.avatar)
      if (auto s = ::avatar::style::Style::from_json(*m.avatar)) style = std::move(*s);
    ::avatar::registry::put_style(::avatar::registry::member_key(face_seed_, m.user_id, m.name), style, true);
  }
}

void Accounts::load_team() {
  state_.refresh.rx.reset();
  const auto user = service_ ? service_->user() : std::nullopt;
  if (!user) return;
  if (host_.live()) {
    auto cache = ::account::team::load_cache(account_folder());
    if (!cache || cache->user_id != user->id) cache = ::account::team::Cache{};
    state_.data.team = std::move(cache->team);
    show_team_styles();
    state_.data.invites = std::move(cache->invites);
    state_.data.my_devices = std::move(cache->devices);
  }
  host_.send_team_keys();
}

void Accounts::forget_team() {
  host_.forget_allowed();
  std::error_code ec;
  if (host_.live()) {
    std::filesystem::remove(knock::allowed_path(), ec);
    std::filesystem::remove(knock::known_hosts_path(), ec);
  }
  state_.data = {};
  state_.refresh.rx.reset();
  if (host_.live()) std::filesystem::remove(account_folder() / "team.json", ec);
}

void Accounts::refresh_team() {
  const auto session = service_ ? service_->session() : std::nullopt;
  refresh(state_.refresh, host_.ctx().clock().now(), session, refresh_starter(host_.jobs(), service_->client()));
}

void Accounts::poll_team() {
  const auto now = host_.ctx().clock().now();
  if (now >= state_.refresh.refreshed) refresh_team();
  // Wake up for the next due job, never sooner than a second from now. Signed
  // out there is none: a sign-in starts the refresh and draws frames itself,
  // and an idle window must not wake every second for nothing.
  if (service_->user()) {
    base::Instant wake = state_.refresh.refreshed;
    if (!state_.registration.done && state_.registration.due < wake) wake = state_.registration.due;
    host_.ctx().request_repaint_after(std::max(1.0, base::seconds_between(now, wake)));
  }
  if (!state_.refresh.rx) return;
  const auto user = service_->user();
  const std::string signed_in = user ? user->id : std::string();
  auto result = poll_refresh(state_.refresh, now, signed_in, service_->session(),
                             refresh_starter(host_.jobs(), service_->client()));
  if (!result) return;
  const std::string user_id = result->user_id;
  const bool more_invites = apply(state_.data, std::move(*result));
  show_team_styles();
  if (host_.live()) {
    ::account::team::Cache cache{user_id, state_.data.team, state_.data.invites, state_.data.my_devices};
    (void)::account::team::save_cache(host_.live(), account_folder(), cache);
  }
  host_.send_team_keys();
  if (more_invites) host_.toast(std::string(kInviteToast), toast::Level::Plain);
}

void Accounts::after_sign_in(const std::string& user_id) {
  const auto location = ::account::service::account_location();
  if (!device_owner_ || *device_owner_ != user_id) {
    if (host_.sharing()) host_.leave_sharing();
    forget_team();
    if (!new_device_key()) host_.toast(std::string(kNewKeyNotSaved), toast::Level::Error);
  }
  device_owner_ = user_id;
  (void)::account::team::save_owner(host_.live(), location.folder, user_id, device_key_);
  reset_registration(state_.registration, host_.ctx().clock().now());
  load_team();
  state_.refresh.refreshed = host_.ctx().clock().now();
}

void Accounts::team_tab_shown(int frame) {
  const bool signed_in = service_ && service_->user().has_value();
  if (signed_in && state_.team_tab_frame + 1 != frame && refresh_on_team_tab(state_.refresh, host_.ctx().clock().now()))
    refresh_team();
  state_.team_tab_frame = frame;
}

}  // namespace ui::accounts
