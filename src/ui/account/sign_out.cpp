// Signing out: sharing stops first, then what the window holds of the old
// account goes, this computer gets a new key (the backend is asked to forget
// the old one), the session ends and the sign-in screen shows.
#include <imgui_internal.h>

#include <utility>

#include "account/device.hpp"
#include "platform/keychain.hpp"
#include "ui/app.hpp"
#include "ui/update/chip.hpp"

namespace ui {

namespace {
struct AppSignOut final : accounts::SignOutSteps {
  App& app;
  explicit AppSignOut(App& a) : app(a) {}
  bool sharing() override { return app.sharing.busy(); }
  void leave() override { app.sharing.leave(); }
  void drop_profile_fetch() override { app.acct.profile_rx.reset(); }
  void clear_style() override { app.set_my_style(std::nullopt, false); }
  void forget_team() override { app.forget_team(); }
  std::optional<::account::model::Session> session() override {
    return app.services.account ? app.services.account->session() : std::nullopt;
  }
  std::optional<net::secure::DeviceKey> device_key() override { return app.device.device_key; }
  void forget_old_key(::account::model::Session s, std::string hex) override {
    // Nobody waits for the answer: on closing it gets the short grace.
    (void)app.jobs->run([client = app.services.account->client().clone(), s = std::move(s), hex = std::move(hex)] {
      (void)client.forget_device(s, hex);
    });
  }
  bool new_device_key() override {
    const auto location = ::account::service::account_location();
    auto fresh = ::account::device::new_device_key(app.live, platform::keychain::system_store(), location.service);
    app.device.device_key = fresh.key;
    app.device.key_stored = fresh.stored;
    return fresh.stored;
  }
  void error_toast(std::string text) override { app.push_toast(std::move(text), toast::Level::Error); }
  void reset_registration() override {
    accounts::reset_registration(app.acct.registration, app.shell.ctx->clock().now());
  }
  void clear_device_owner() override { app.device.device_owner.reset(); }
  void track(std::string event) override {
    if (app.services.account) app.services.account->track(std::move(event));
  }
  void end_session() override {
    if (app.services.account) app.services.account->sign_out();
  }
  void show_sign_in(std::string notice) override { app.flow.start_at_sign_in(std::move(notice), *app.shell.ctx); }
};
}  // namespace

void App::sign_out() {
  AppSignOut steps(*this);
  accounts::sign_out(steps);
}

bool App::sign_out_asked(bool ask, ImVec2 min, ImVec2 max) {
  const ImGuiID question = ImGui::GetID("sign-out-question");
  if (ask) ImGui::OpenPopupEx(question);
  if (!ImGui::IsPopupOpen(question, 0)) return false;
  return update_ui::question(question, min, max,
                             {"Sign out?", "Your team and its invitations stay away until you sign in again.",
                              "Sign out", "Cancel", "sign-out-question", "sign-out-confirm", "sign-out-cancel"});
}

void App::account_question() {
  if (!account_ask.wanted && !account_ask.open) return;
  ImVec2 min = account_ask.min, max = account_ask.max;
  if (!prefs.show_sidebar) {
    // Where the footer shows when the sidebar does.
    const float h = ImGui::GetIO().DisplaySize.y;
    min = ImVec2(0, h - 56);
    max = ImVec2(panels.sidebar_width(), h);
  }
  // A window of its own, taking no input, for the question to hang from.
  ImGui::SetNextWindowPos(min);
  ImGui::SetNextWindowSize(ImVec2(1, 1));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (ImGui::Begin("##account-question", nullptr, flags)) {
    const bool yes = sign_out_asked(std::exchange(account_ask.wanted, false), min, max);
    account_ask.open = !yes && ImGui::IsPopupOpen(ImGui::GetID("sign-out-question"), 0);
    if (yes) sign_out();
  }
  ImGui::End();
}

}  // namespace ui
