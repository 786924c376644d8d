// The onboarding screen's frame: the demonstration canvas (five cards, three
// agent scripts, three pointers) beside the welcome crowd of 21 faces, built
// without GL after the first second (faces rasterised once). Also counts the
// repaints the frame asks for with the window unfocused or minimised: none.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <cstdio>

#include "headless_gui.hpp"
#include "instant_faces.hpp"
#include "ui/avatar/paint.hpp"
#include "ui/shell/context.hpp"
#include "ui/onboarding/hero.hpp"
#include "ui/onboarding/parts.hpp"

namespace {

using bench::InstantBuilder;

double thread_cpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One frame of the stage's moving parts at clock t; its CPU seconds.
double frame(float t, bool awake) {
  ImGui::GetIO().DeltaTime = 1.0f / 30.0f;
  const double c0 = thread_cpu();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1480, 920));
  ImGui::Begin("##onboarding", nullptr, ImGuiWindowFlags_NoDecoration);
  ui::onboarding::parts::set_awake(awake);
  ui::onboarding::parts::begin_reveal(10.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ui::onboarding::hero::canvas(dl, ImVec2(651, 12), ImVec2(1468, 908), t);
  ui::onboarding::parts::crowd(ImVec2(155, 300), ImVec2(495, 418), 0);
  ImGui::End();
  ImGui::Render();
  return thread_cpu() - c0;
}

void BM_OnboardingFrame(benchmark::State& state) {
  bench::HeadlessGui gui{ImVec2(1480, 920)};
  ui::avatar::install_cache(std::make_unique<InstantBuilder>());
  ui::Context ctx;
  ui::bind_context(&ctx);
  // The first second: every face is made once.
  float t = 0;
  for (; t < 1.0f; t += 1.0f / 30) frame(t, true);
  for (auto _ : state) {
    state.SetIterationTime(frame(t, true));
    t += 1.0f / 30;
  }
  // Asleep (unfocused or minimised): no repaint is asked for.
  (void)ctx.take_due();
  int asked = 0;
  for (int i = 0; i < 30; ++i, t += 1.0f / 30) {
    frame(t, false);
    if (ctx.take_due()) ++asked;
  }
  state.counters["repaints_asked_asleep"] = asked;
  ui::bind_context(nullptr);
}
BENCHMARK(BM_OnboardingFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
