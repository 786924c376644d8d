// The onboarding flow's entry points: starting it, moving between steps, and
// its part of the state report.
#include "ui/onboarding/flow.hpp"

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "account/service.hpp"
#include "ui/onboarding/parts.hpp"

namespace ui::onboarding {

// Replaces any record already held, so whatever an earlier run of the flow had typed or shown is
// dropped.
void Flow::start_at_welcome(base::Instant now, const std::filesystem::path& folder) {
  state_ = Onboarding::with_memory(Onboarding::preset(OnboardingStep::welcome, std::nullopt, now), folder);
}

// Unlike the welcome start, this takes the time from the context's clock and the folder from the
// account's own location. It also asks for a repaint, as the flow takes over the window from here.
void Flow::start_at_sign_in(std::string notice, Context& ctx) {
  auto preset = Onboarding::preset(OnboardingStep::sign_in, std::move(notice), ctx.clock().now());
  state_ = Onboarding::with_memory(std::move(preset), account::service::account_location().folder);
  ctx.request_repaint();
}

// Restarts the step's clock and drops the error, which belonged to the step being left; the
// notice, email and name stay.
void Flow::set_step(OnboardingStep step, const Frame& f, Host& host) {
  if (state_) {
    state_->step = step;
    state_->step_at = f.ctx.clock().now();
    state_->no_reveal = false;
    state_->error.reset();
    // Emptied on entry, so a code typed on an earlier visit is not waiting in the field.
    if (step == OnboardingStep::code) state_->code.clear();
  }
  if (auto* service = host.account()) service->track("onboarding.step", {{"step", std::string(step_name(step))}});
}

void Flow::describe(nlohmann::json& out) const {
  if (!state_) {
    out = nullptr;
    return;
  }
  const auto& o = *state_;
  nlohmann::json j;
  j["step"] = std::string(step_name(o.step));
  j["error"] = o.error ? nlohmann::json(*o.error) : nlohmann::json(nullptr);
  j["notice"] = o.notice ? nlohmann::json(*o.notice) : nlohmann::json(nullptr);
  j["busy"] = o.busy();
  j["moving"] = parts::moved();  // fades and slides still under way
  j["browser"] = o.browser_pending();
  j["editor_open"] = o.editor_open;
  j["email"] = o.email;
  j["code"] = o.code;
  j["name"] = o.name;
  // Three shapes: an array of names when known, the string "unknown", and null in any other state.
  j["providers"] = o.providers.state == Providers::State::known     ? nlohmann::json(o.providers.names)
                   : o.providers.state == Providers::State::unknown ? nlohmann::json("unknown")
                                                                    : nlohmann::json(nullptr);
  j["code_sent"] = o.code_sent_at.has_value();
  // GetIO needs a live ImGui context. Without one, "typing" is false and "window" is left out.
  j["typing"] = ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput;
  if (ImGui::GetCurrentContext()) j["window"] = {ImGui::GetIO().DisplaySize.x, ImGui::GetIO().DisplaySize.y};
  j["column"] = {o.column_shown[0], o.column_shown[1], o.column_shown[2], o.column_shown[3]};
  auto& d = j["drawn"] = nlohmann::json::object();
  for (const auto& [label, r] : o.drawn) d[label] = {r[0], r[1], r[2], r[3]};
  out = std::move(j);
}

void Flow::add_spots(nlohmann::json& spots) const {
  if (!state_) return;
  // A name already in `spots` keeps its rectangle, so the order in which areas add theirs matters.
  for (const auto& [name, r] : state_->drawn)
    if (!spots.contains(name)) spots[name] = r;
}

bool Flow::command(std::string_view command) {
  (void)command;
  return false;
}

}  // namespace ui::onboarding
