// The user's own name and avatar style: carried to the peers of a shared
// canvas, the avatar registry, avatar.json and the backend profile; the
// launch report; the one profile fetch of a run.
#include <nlohmann/json.hpp>

#include "avatar/registry.hpp"
#include "base/file.hpp"
#include "net/frame.hpp"
#include "platform/sysinfo.hpp"
#include "platform/version.hpp"
#include "ui/app.hpp"

namespace ui {

namespace {
std::filesystem::path avatar_path() { return ::account::service::account_location().folder / "avatar.json"; }
}  // namespace


void App::set_my_name(std::string_view name, bool send_profile) {
  std::string clean = accounts::clip(name, 80);
  if (clean.empty()) return;
  ::avatar::registry::put_style(me.my_name, std::nullopt, false);
  me.my_name = std::move(clean);
  ::avatar::registry::put_style(me.my_name, my_style, false);
  if (!services.account) return;
  services.account->set_name(me.my_name);
  if (send_profile && live) {
    ::account::model::ProfileUpdate up;
    up.display_name = me.my_name;
    services.account->update_profile(std::move(up));
  }
}

void App::set_my_style(std::optional<::avatar::style::Style> style, bool send_profile) {
  if (style) style = style->sanitized();
  if (send_profile) acct.profile_rx.reset();
  my_style = style;
  ::avatar::registry::put_style(me.my_name, my_style, false);
  if (sharing.session()) (void)net::send(sharing.session()->writer, net::ToServer{net::ToServer::Style{my_style}});
  if (!live) return;
  // Until the backend has it, the file says so: the next launch uploads it
  // instead of taking the profile's older style.
  if (send_profile) acct.style_unsent = true;
  else acct.style_unsent = false;
  const auto path = avatar_path();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  (void)base::write_file_atomic(path, accounts::avatar_file_text(my_style, acct.style_unsent));
  if (send_profile && services.account) {
    ::account::model::ProfileUpdate up;
    up.avatar = ::avatar::style::Style::to_json(my_style);
    services.account->update_profile(std::move(up), [sent = acct.style_sent, text = ::avatar::style::to_json_text(my_style),
                                                     waker = shell.ctx->waker()](bool ok) {
      if (ok && sent->try_send(text)) waker.wake();
    });
  }
}

void App::note_style_sent() {
  while (auto text = acct.style_sent->try_recv()) {
    if (!acct.style_unsent || *text != ::avatar::style::to_json_text(my_style)) continue;
    acct.style_unsent = false;
    if (live) (void)base::write_file_atomic(avatar_path(), accounts::avatar_file_text(my_style, false));
  }
}

void App::announce_launch(bool onboarded) {
  if (!live || !services.account) return;
  ::account::model::ProfileUpdate up;
  up.display_name = me.my_name;
  up.app_version = std::string(platform::kVersion);
  up.os_version = accounts::clip(platform::sysinfo::os_version(), 32);
  up.arch = platform::sysinfo::arch();
  if (onboarded) up.onboarded_at = "now";
  up.last_seen_at = "now";
  services.account->update_profile(std::move(up));
  services.account->track(onboarded ? "onboarding.completed" : "app.launched");
}

void App::poll_profile() {
  if (!services.account) return;
  std::optional<::account::model::Profile> profile;
  if (acct.profile_rx) {
    if (!acct.profile_rx.done()) return;
    auto r = acct.profile_rx.take();
    if (!r || !*r) return;
    profile = std::move(**r);
  } else {
    if (acct.profile_asked) return;
    auto session = services.account->session();
    if (!session) return;
    acct.profile_asked = true;
    acct.profile_rx = jobs->run(
        [client = services.account->client().clone(), s = std::move(*session)] { return client.profile(s); });
    return;
  }
  std::optional<::avatar::style::Style> remote;
  if (profile->avatar)
    if (auto s = ::avatar::style::Style::from_json(*profile->avatar)) remote = s->sanitized();
  if (remote == my_style) {
    if (acct.style_unsent) {
      // The backend has it after all.
      acct.style_unsent = false;
      if (live) (void)base::write_file_atomic(avatar_path(), accounts::avatar_file_text(my_style, false));
    }
    return;
  }
  if (!remote || acct.style_unsent)
    set_my_style(my_style, true);  // the local style goes up
  else
    set_my_style(remote, false);  // the backend's style replaces the local one
}

}  // namespace ui
