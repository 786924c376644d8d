// The onboarding screen.
#include <imgui.h>

#include "ui/app.hpp"

namespace ui {

void App::onboarding_ui() {
  if (!onboarding) return;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->WorkPos);
  ImGui::SetNextWindowSize(vp->WorkSize);
  ImGui::Begin("##onboarding", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextUnformatted(onboarding::step_name(onboarding->step).data());
  ImGui::End();
}

}  // namespace ui
