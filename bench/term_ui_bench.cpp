// CPU time of building a frame in which eight terminal cards each show a full
// 120 x 40 screen of coloured text: the toolkit runs headless and the screens
// are painted into draw lists and rendered into draw data; no GPU is involved.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "term/term.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/term/paint.hpp"
#include "headless_gui.hpp"

namespace {

constexpr int kCards = 8, kCols = 120, kRows = 40;

struct Headless {
  bench::HeadlessGui gui{ImVec2(4200, 1700)};
};

// A full screen: every row holds words in changing colours and attributes,
// as a busy build log or an editor would show.
std::string screen_text() {
  std::string s;
  for (int r = 0; r < kRows; ++r) {
    int visible = 0;
    for (int w = 0; visible < kCols; ++w) {
      const int k = (r * 7 + w) % 9;
      if (k < 6) s += fmt::format("\x1b[{}m", 31 + k);
      else if (k == 6) s += "\x1b[1;38;5;208m";
      else if (k == 7) s += "\x1b[7m";
      else s += "\x1b[0m";
      std::string word = fmt::format("word{:03}:", r * 13 + w);
      word.resize(std::min<std::size_t>(word.size(), std::size_t(kCols - visible)));
      s += word;
      visible += int(word.size());
    }
    s += "\x1b[0m";
    // The last column leaves the cursor waiting to wrap; move down explicitly.
    if (r + 1 < kRows) s += "\r\n";
  }
  return s;
}

void BM_EightFullTerminals(benchmark::State& state) {
  Headless h;
  std::vector<::term::Term> terms;
  const std::string text = screen_text();
  for (int i = 0; i < kCards; ++i) {
    terms.push_back(::term::Term::screen_only(kCols, kRows));
    terms.back().parser.feed(text);
  }
  const float w = 28 + kCols * 8.034f + 4, hgt = 56 + kRows * 17.55f + 4;
  const ui::terminal::Colors colors = ui::terminal::colors_from(ui::theme::tok::PALETTE);
  auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < kCards; ++i) {
      ui::terminal::Placement at;
      at.card_min = {float(i % 4) * w, float(i / 4) * hgt};
      at.card_max = {at.card_min.x + w, at.card_min.y + hgt};
      at.focused = i == 0;
      const ::term::Screen& s = terms[std::size_t(i)].parser.screen();
      ui::terminal::paint_screen(dl, at, &s, colors);
    }
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 3; ++i) frame();
  std::size_t vtx = 0;
  for (auto _ : state) {
    frame();
    vtx = std::size_t(ImGui::GetDrawData()->TotalVtxCount);
  }
  state.counters["vertices"] = double(vtx);
  std::size_t filled = 0;
  for (const ::term::Cell& c : terms[0].parser.screen().cells) filled += !c.blank();
  state.counters["filled_cells"] = double(filled);
}
BENCHMARK(BM_EightFullTerminals)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
