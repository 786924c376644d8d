#include "ui/shell/hosts.hpp"

#include <variant>

#include "ui/app.hpp"

namespace ui {

namespace {

class OnboardingHost final : public onboarding::Host {
 public:
  explicit OnboardingHost(App& app) : app_(app) {}
  account::service::Account* account() override {
    return app_.services.account ? &*app_.services.account : nullptr;
  }
  const std::string& my_name() const override { return app_.me.my_name; }
  const std::optional<::avatar::style::Style>& my_style() const override { return app_.my_style; }
  void set_my_name(std::string_view name, bool send_profile) override { app_.set_my_name(name, send_profile); }
  void set_my_style(std::optional<::avatar::style::Style> style, bool send_profile) override {
    app_.set_my_style(std::move(style), send_profile);
  }
  void profile_known() override {
    app_.acct.profile_asked = true;
    app_.acct.profile_rx.reset();
  }
  void after_sign_in(const std::string& user_id) override { app_.after_sign_in(user_id); }
  void announce_launch(bool onboarded) override { app_.announce_launch(onboarded); }
  void pick_workspace() override { app_.pick_workspace(); }

 private:
  App& app_;
};

class UpdateHost final : public update_ui::Host {
 public:
  explicit UpdateHost(const App& app) : app_(app) {}
  std::size_t terminals() const override { return app_.cards.terms.size(); }
  updates::SessionRole session() const override {
    return !app_.share.session ? updates::SessionRole::None
           : app_.hosting()    ? updates::SessionRole::Hosting
                               : updates::SessionRole::Guest;
  }

 private:
  const App& app_;
};

class SettingsHost final : public settings::Host {
 public:
  explicit SettingsHost(App& app) : app_(app) {}
  bool onboarding() const override { return app_.flow.running(); }
  void leave_workspace() override {
    app_.canvas.focused_terminal.reset();
    app_.panels.palette.reset();
  }
  const std::string& my_name() const override { return app_.me.my_name; }
  void set_my_name(std::string_view name, bool send_profile) override { app_.set_my_name(name, send_profile); }
  const std::optional<::avatar::style::Style>& my_style() const override { return app_.my_style; }
  bool update_offered() const override {
    const auto* state = app_.self_update.state();
    return state && std::holds_alternative<updates::check::Available>(state->check);
  }
  void tab_body(settings::Tab tab) override {
    switch (tab) {
      case settings::Tab::Profile: app_.profile_tab(); break;
      case settings::Tab::Team: app_.team_tab(); break;
      case settings::Tab::Appearance: app_.appearance_tab(); break;
      case settings::Tab::Updates: app_.updates_tab(); break;
    }
  }
  void toast(std::string text, toast::Level level) override { app_.push_toast(std::move(text), level); }

 private:
  App& app_;
};

}  // namespace

std::unique_ptr<settings::Host> settings_window_host(App& app) { return std::make_unique<SettingsHost>(app); }

std::unique_ptr<update_ui::Host> self_update_host(const App& app) { return std::make_unique<UpdateHost>(app); }

std::unique_ptr<onboarding::Host> onboarding_host(App& app) { return std::make_unique<OnboardingHost>(app); }

}  // namespace ui
