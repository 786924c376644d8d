// The onboarding flow's entry points on App: starting it, moving between
// steps, and the screen of each frame.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "account/service.hpp"
#include "ui/app.hpp"
#include "ui/onboarding/parts.hpp"

namespace ui {

using onboarding::Onboarding;
using onboarding::OnboardingStep;

void App::start_onboarding_at_sign_in(std::string notice) {
  auto preset = Onboarding::preset(OnboardingStep::sign_in, std::move(notice), shell.ctx->clock().now());
  onboarding = Onboarding::with_memory(std::move(preset), account::service::account_location().folder);
  shell.ctx->request_repaint();
}

void App::set_step(OnboardingStep step) {
  if (onboarding) {
    onboarding->step = step;
    onboarding->step_at = shell.ctx->clock().now();
    onboarding->no_reveal = false;
    onboarding->error.reset();
    if (step == OnboardingStep::code) onboarding->code.clear();
  }
  if (services.account) services.account->track("onboarding.step", {{"step", std::string(onboarding::step_name(step))}});
}

nlohmann::json App::describe_onboarding() const {
  if (!onboarding) return nullptr;
  const auto& o = *onboarding;
  nlohmann::json j;
  j["step"] = std::string(onboarding::step_name(o.step));
  j["error"] = o.error ? nlohmann::json(*o.error) : nlohmann::json(nullptr);
  j["notice"] = o.notice ? nlohmann::json(*o.notice) : nlohmann::json(nullptr);
  j["busy"] = o.busy();
  j["moving"] = onboarding::parts::moved();  // fades and slides still under way
  j["browser"] = o.browser_pending();
  j["editor_open"] = o.editor_open;
  j["email"] = o.email;
  j["code"] = o.code;
  j["name"] = o.name;
  j["providers"] = o.providers.state == onboarding::Providers::State::known ? nlohmann::json(o.providers.names)
                   : o.providers.state == onboarding::Providers::State::unknown ? nlohmann::json("unknown")
                                                                                : nlohmann::json(nullptr);
  j["code_sent"] = o.code_sent_at.has_value();
  j["typing"] = ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput;
  if (ImGui::GetCurrentContext()) j["window"] = {ImGui::GetIO().DisplaySize.x, ImGui::GetIO().DisplaySize.y};
  j["column"] = {o.column_shown[0], o.column_shown[1], o.column_shown[2], o.column_shown[3]};
  auto& d = j["drawn"] = nlohmann::json::object();
  for (const auto& [label, r] : o.drawn) d[label] = {r[0], r[1], r[2], r[3]};
  return j;
}

}  // namespace ui
