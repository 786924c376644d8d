// Signing out: sharing stops first, then what the window holds of the old
// account goes, this computer gets a new key (the backend is asked to forget
// the old one), the session ends and the sign-in screen shows.
#include <imgui_internal.h>

#include <utility>

#include "account/device.hpp"
#include "platform/keychain.hpp"
#include "ui/account/accounts.hpp"
#include "ui/update/chip.hpp"

namespace ui::accounts {

struct Accounts::SignOut final : SignOutSteps {
  Accounts& a;
  explicit SignOut(Accounts& accounts) : a(accounts) {}
  bool sharing() override { return a.host_.sharing(); }
  void leave() override { a.host_.leave_sharing(); }
  void drop_profile_fetch() override { a.state_.profile_rx.reset(); }
  void clear_style() override { a.set_my_style(std::nullopt, false); }
  void forget_team() override { a.forget_team(); }
  std::optional<model::Session> session() override { return a.service_ ? a.service_->session() : std::nullopt; }
  std::optional<net::secure::DeviceKey> device_key() override { return a.device_key_; }
  void forget_old_key(model::Session s, std::string hex) override {
    // Nobody waits for the answer: on closing it gets the short grace.
    (void)a.host_.jobs().run([client = a.service_->client().clone(), s = std::move(s), hex = std::move(hex)] {
      (void)client.forget_device(s, hex);
    });
  }
  bool new_device_key() override { return a.new_device_key(); }
  void error_toast(std::string text) override { a.host_.toast(std::move(text), toast::Level::Error); }
  void reset_registration() override { accounts::reset_registration(a.state_.registration, a.host_.ctx().clock().now()); }
  void clear_device_owner() override { a.device_owner_.reset(); }
  void track(std::string event) override { a.track(std::move(event)); }
  void end_session() override {
    if (a.service_) a.service_->sign_out();
  }
  void show_sign_in(std::string notice) override { a.host_.show_sign_in(std::move(notice)); }
};

bool Accounts::new_device_key() {
  const auto location = ::account::service::account_location();
  auto fresh = ::account::device::new_device_key(host_.live(), platform::keychain::system_store(), location.service);
  device_key_ = fresh.key;
  key_stored_ = fresh.stored;
  return fresh.stored;
}

void Accounts::sign_out() {
  SignOut steps(*this);
  accounts::sign_out(steps);
}

bool Accounts::sign_out_asked(bool ask, ImVec2 min, ImVec2 max) {
  const ImGuiID popup = ImGui::GetID("sign-out-question");
  if (ask) ImGui::OpenPopupEx(popup);
  if (!ImGui::IsPopupOpen(popup, 0)) return false;
  return update_ui::question(popup, min, max,
                             {"Sign out?", "Your team and its invitations stay away until you sign in again.",
                              "Sign out", "Cancel", "sign-out-question", "sign-out-confirm", "sign-out-cancel"});
}

void Accounts::question(bool sidebar_shown, float sidebar_width) {
  if (!ask_.wanted && !ask_.open) return;
  ImVec2 min = ask_.min, max = ask_.max;
  if (!sidebar_shown) {
    // Where the footer shows when the sidebar does.
    const float h = ImGui::GetIO().DisplaySize.y;
    min = ImVec2(0, h - 56);
    max = ImVec2(sidebar_width, h);
  }
  // A window of its own, taking no input, for the question to hang from.
  ImGui::SetNextWindowPos(min);
  ImGui::SetNextWindowSize(ImVec2(1, 1));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (ImGui::Begin("##account-question", nullptr, flags)) {
    const bool yes = sign_out_asked(std::exchange(ask_.wanted, false), min, max);
    ask_.open = !yes && ImGui::IsPopupOpen(ImGui::GetID("sign-out-question"), 0);
    if (yes) sign_out();
  }
  ImGui::End();
}

}  // namespace ui::accounts
