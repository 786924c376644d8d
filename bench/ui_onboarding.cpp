// The onboarding screen's frame: the demonstration canvas (five cards, three
// agent scripts, three pointers) beside the welcome crowd of 21 faces, built
// without GL after the first second (faces rasterised once). Also counts the
// repaints the frame asks for with the window unfocused or minimised: none.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <cstdio>

#include "headless_gui.hpp"
#include "ui/avatar/paint.hpp"
#include "ui/context.hpp"
#include "ui/onboarding/hero.hpp"
#include "ui/onboarding/parts.hpp"

namespace {

class NoTexture final : public ui::avatar::Texture {
 public:
  ImTextureID id() const override { return reinterpret_cast<ImTextureID>(std::uintptr_t(1)); }
};

// Answers every face at once with blank layers (textures cost nothing here).
class InstantBuilder final : public ui::avatar::Builder {
 public:
  void submit(Job job) override {
    std::array<std::vector<std::uint8_t>, 3> b;
    for (auto& v : b) v.assign(std::size_t(job.px) * job.px * 4, 0);
    done_.push_back({std::move(job), std::move(b)});
  }
  std::vector<Done> take() override { return std::exchange(done_, {}); }
  ui::avatar::TextureRef upload(const std::string&, const std::vector<std::uint8_t>&, std::uint32_t) override {
    return std::make_shared<NoTexture>();
  }

 private:
  std::vector<Done> done_;
};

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
