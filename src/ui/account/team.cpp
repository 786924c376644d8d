// The team as the window keeps it: loading and forgetting the cached team,
// the refresh every 15 minutes and on demand, the teammates' avatar styles,
// and the team half of a completed sign-in.
#include "account/device.hpp"
#include "account/team.hpp"
#include "avatar/registry.hpp"
#include "platform/keychain.hpp"
#include "ui/app.hpp"
#include "ui/share/trust.hpp"

namespace ui {

namespace {
std::filesystem::path account_folder() { return ::account::service::account_location().folder; }

// The member-key prefix of this run: everything member_key puts before the id.
std::string member_prefix(std::uint64_t seed) {
  std::string key = ::avatar::registry::member_key(seed, "", "");
  return key.substr(0, key.find(":member:") + 8);
}

// Starts a refresh job: the three requests, then one result or none.
accounts::StartRefresh refresh_starter(Jobs& jobs, const ::account::client::Client& client) {
  return [&jobs, client = client.clone()](const ::account::model::Session& s) {
    return jobs.run([client, s] { return accounts::fetch_team(client, s); });
  };
}
}  // namespace

void App::show_team_styles() {
  ::avatar::registry::forget(member_prefix(me.face_seed));
  if (!acct.data.team) return;
  for (const auto& m : acct.data.team->members) {
    std::optional<::avatar::style::Style> style;
    if (m.avatar)
      if (auto s = ::avatar::style::Style::from_json(*m.avatar)) style = std::move(*s);
    ::avatar::registry::put_style(::avatar::registry::member_key(me.face_seed, m.user_id, m.name), style, true);
  }
}

void App::load_team() {
  acct.refresh.rx.reset();
  const auto user = services.account ? services.account->user() : std::nullopt;
  if (!user) return;
  if (live) {
    auto cache = ::account::team::load_cache(account_folder());
    if (!cache || cache->user_id != user->id) cache = ::account::team::Cache{};
    acct.data.team = std::move(cache->team);
    show_team_styles();
    acct.data.invites = std::move(cache->invites);
    acct.data.my_devices = std::move(cache->devices);
  }
  sharing.send_team_keys();
}

void App::forget_team() {
  sharing.forget_allowed();
  std::error_code ec;
  if (live) {
    std::filesystem::remove(knock::allowed_path(), ec);
    std::filesystem::remove(knock::known_hosts_path(), ec);
  }
  acct.data = {};
  acct.refresh.rx.reset();
  if (live) std::filesystem::remove(account_folder() / "team.json", ec);
}

void App::refresh_team() {
  const auto session = services.account ? services.account->session() : std::nullopt;
  accounts::refresh(acct.refresh, shell.ctx->clock().now(), session,
                    refresh_starter(*jobs, services.account->client()));
}

void App::poll_team() {
  const auto now = shell.ctx->clock().now();
  if (now >= acct.refresh.refreshed) refresh_team();
  // Wake up for the next due job, never sooner than a second from now. Signed
  // out there is none: a sign-in starts the refresh and draws frames itself,
  // and an idle window must not wake every second for nothing.
  if (services.account->user()) {
    base::Instant wake = acct.refresh.refreshed;
    if (!acct.registration.done && acct.registration.due < wake) wake = acct.registration.due;
    shell.ctx->request_repaint_after(std::max(1.0, base::seconds_between(now, wake)));
  }
  if (!acct.refresh.rx) return;
  const auto user = services.account->user();
  const std::string signed_in = user ? user->id : std::string();
  auto result = accounts::poll_refresh(acct.refresh, now, signed_in, services.account->session(),
                                      refresh_starter(*jobs, services.account->client()));
  if (!result) return;
  const std::string user_id = result->user_id;
  const bool more_invites = accounts::apply(acct.data, std::move(*result));
  show_team_styles();
  if (live) {
    ::account::team::Cache cache{user_id, acct.data.team, acct.data.invites, acct.data.my_devices};
    (void)::account::team::save_cache(live, account_folder(), cache);
  }
  sharing.send_team_keys();
  if (more_invites) push_toast(std::string(accounts::kInviteToast), toast::Level::Plain);
}

void App::after_sign_in(const std::string& user_id) {
  const auto location = ::account::service::account_location();
  if (!device.device_owner || *device.device_owner != user_id) {
    if (sharing.busy()) sharing.leave();
    forget_team();
    auto fresh = ::account::device::new_device_key(live, platform::keychain::system_store(), location.service);
    device.device_key = fresh.key;
    device.key_stored = fresh.stored;
    if (!fresh.stored)
      push_toast("Couldn't save this computer's new key in the keyring. It will get another one next launch.", toast::Level::Error);
  }
  device.device_owner = user_id;
  (void)::account::team::save_owner(live, location.folder, user_id, device.device_key);
  accounts::reset_registration(acct.registration, shell.ctx->clock().now());
  load_team();
  acct.refresh.refreshed = shell.ctx->clock().now();
}

}  // namespace ui
