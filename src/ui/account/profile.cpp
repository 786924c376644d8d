// The user's own name and avatar style: carried to the peers of a shared
// canvas, the avatar registry, avatar.json and the backend profile; the
// launch report; the one profile fetch of a run.
#include <nlohmann/json.hpp>

#include "avatar/registry.hpp"
#include "base/file.hpp"
#include "platform/sysinfo.hpp"
#include "platform/version.hpp"
#include "ui/account/accounts.hpp"

namespace ui::accounts {

namespace {
std::filesystem::path avatar_path() { return ::account::service::account_location().folder / "avatar.json"; }
}  // namespace


void Accounts::set_my_name(std::string_view name, bool send_profile) {
  std::string clean = clip(name, 80);
  if (clean.empty()) return;
  ::avatar::registry::put_style(my_name_, std::nullopt, false);
  my_name_ = std::move(clean);
  ::avatar::registry::put_style(my_name_, my_style_, false);
  if (!service_) return;
  service_->set_name(my_name_);
  if (send_profile && host_.live()) {
    ::account::model::ProfileUpdate up;
    up.display_name = my_name_;
    service_->update_profile(std::move(up));
  }
}

void Accounts::set_my_style(std::optional<::avatar::style::Style> style, bool send_profile) {
  if (style) style = style->sanitized();
  if (send_profile) state_.profile_rx.reset();
  my_style_ = style;
  ::avatar::registry::put_style(my_name_, my_style_, false);
  host_.send_style(my_style_);
  if (!host_.live()) return;
  // Until the backend has it, the file says so: the next launch uploads it
  // instead of taking the profile's older style.
  if (send_profile) state_.style_unsent = true;
  else state_.style_unsent = false;
  const auto path = avatar_path();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  (void)base::write_file_atomic(path, avatar_file_text(my_style_, state_.style_unsent));
  if (send_profile && service_) {
    ::account::model::ProfileUpdate up;
    up.avatar = ::avatar::style::Style::to_json(my_style_);
    service_->update_profile(std::move(up), [sent = state_.style_sent, text = ::avatar::style::to_json_text(my_style_),
                                             waker = host_.ctx().waker()](bool ok) {
      if (ok && sent->try_send(text)) waker.wake();
    });
  }
}

void Accounts::note_style_sent() {
  while (auto text = state_.style_sent->try_recv()) {
    if (!state_.style_unsent || *text != ::avatar::style::to_json_text(my_style_)) continue;
    state_.style_unsent = false;
    if (host_.live()) (void)base::write_file_atomic(avatar_path(), avatar_file_text(my_style_, false));
  }
}

void Accounts::announce_launch(bool onboarded) {
  if (!host_.live() || !service_) return;
  ::account::model::ProfileUpdate up;
  up.display_name = my_name_;
  up.app_version = std::string(platform::kVersion);
  up.os_version = clip(platform::sysinfo::os_version(), 32);
  up.arch = platform::sysinfo::arch();
  if (onboarded) up.onboarded_at = "now";
  up.last_seen_at = "now";
  service_->update_profile(std::move(up));
  service_->track(onboarded ? "onboarding.completed" : "app.launched");
}

void Accounts::poll_profile() {
  if (!service_) return;
  std::optional<::account::model::Profile> profile;
  if (state_.profile_rx) {
    if (!state_.profile_rx.done()) return;
    auto r = state_.profile_rx.take();
    if (!r || !*r) return;
    profile = std::move(**r);
  } else {
    if (state_.profile_asked) return;
    auto session = service_->session();
    if (!session) return;
    state_.profile_asked = true;
    state_.profile_rx = host_.jobs().run(
        [client = service_->client().clone(), s = std::move(*session)] { return client.profile(s); });
    return;
  }
  std::optional<::avatar::style::Style> remote;
  if (profile->avatar)
    if (auto s = ::avatar::style::Style::from_json(*profile->avatar)) remote = s->sanitized();
  if (remote == my_style_) {
    if (state_.style_unsent) {
      // The backend has it after all.
      state_.style_unsent = false;
      if (host_.live()) (void)base::write_file_atomic(avatar_path(), avatar_file_text(my_style_, false));
    }
    return;
  }
  if (!remote || state_.style_unsent)
    set_my_style(my_style_, true);  // the local style goes up
  else
    set_my_style(remote, false);  // the backend's style replaces the local one
}

}  // namespace ui::accounts
