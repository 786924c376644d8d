// The avatar editor fades in with the onboarding column: the preview, the tab
// bar, the swatch rows and the tiles are each a revealed block of their own,
// in that order, and everything a block paints carries that block's opacity
// (the staggered timing of the column), full at once when shown long.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ui/avatar/paint.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/onboarding/editor.hpp"
#include "ui/onboarding/model.hpp"
#include "ui/onboarding/parts.hpp"

namespace {

namespace editor = ui::onboarding::editor;
namespace parts = ui::onboarding::parts;

// Faces that never finish: each is drawn as the plain disc of its colour,
// which is enough to see its opacity without a GL context.
struct NoLayers final : ui::avatar::Builder {
  void submit(Job) override {}
  std::vector<Done> take() override { return {}; }
  ui::avatar::TextureRef upload(const std::string&, const std::vector<std::uint8_t>&, std::uint32_t) override {
    return nullptr;
  }
};

class EditorReveal : public ::testing::Test {
 protected:
  void SetUp() override {
    gui_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1200, 900);
    io.DeltaTime = 1.0f / 60.0f;
    ui::theme::install_fonts_with(appearance::custom::Font::Geist, appearance::custom::Font::Geist);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ui::avatar::install_cache(std::make_unique<NoLayers>());
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("t", nullptr, ImGuiWindowFlags_NoDecoration);
    dl_ = ImGui::GetWindowDrawList();
  }
  void TearDown() override {
    ImGui::End();
    ImGui::EndFrame();
    ImGui::DestroyContext(gui_);
  }
  // The alphas of the vertices drawn from `from` on, without the fully
  // transparent outer rims the toolkit adds to smooth edges.
  std::vector<int> alphas_from(int from) const {
    std::vector<int> a;
    for (int i = from; i < dl_->VtxBuffer.Size; ++i)
      if (int v = int((dl_->VtxBuffer[i].col >> IM_COL32_A_SHIFT) & 0xFF); v > 0) a.push_back(v);
    return a;
  }
  ImGuiContext* gui_ = nullptr;
  ImDrawList* dl_ = nullptr;
};

TEST_F(EditorReveal, EachBlockPaintsWithItsStaggeredOpacity) {
  const editor::Style style{.seed = "0123456789abcdef"};
  // Shown for no time, while the blocks come in one after another, and long.
  for (float start : {0.0f, 0.06f, 0.2f, 10.0f}) {
    SCOPED_TRACE(start);
    auto full = [&](std::uint32_t block) { return int(std::lround(255 * *ui::onboarding::model::reveal_alpha(start, block))); };
    parts::begin_reveal(start);
    // Block 0: the preview (its glows and the face).
    int from = dl_->VtxBuffer.Size;
    editor::preview(style, std::nullopt, 44);
    auto a = alphas_from(from);
    if (full(0) > 0) {
      ASSERT_FALSE(a.empty());
      EXPECT_NEAR(*std::max_element(a.begin(), a.end()), full(0), 1);  // the face, opaque in its own colour
    }
    for (int v : a) EXPECT_LE(v, full(0) + 1);
    // Blocks 1 and 2: the tab bar, then the swatch rows.
    from = dl_->VtxBuffer.Size;
    editor::studio(style, editor::Tab::Color);
    a = alphas_from(from);
    for (int v : a) EXPECT_LE(v, full(1) + 1);
    if (full(2) > 0) {  // (the toolkit leaves out what is wholly transparent)
      ASSERT_FALSE(a.empty());
      EXPECT_NEAR(a.front(), full(1), 1);  // the bar's fill comes first
      EXPECT_NEAR(a.back(), full(2), 1);   // the last swatch comes last
    }
    // Blocks 3 and 4: another tab bar, then the tiles with their faces.
    from = dl_->VtxBuffer.Size;
    editor::studio(style, editor::Tab::Shape);
    a = alphas_from(from);
    for (int v : a) EXPECT_LE(v, full(3) + 1);
    if (full(4) > 0) {
      ASSERT_FALSE(a.empty());
      EXPECT_NEAR(a.front(), full(3), 1);
      EXPECT_NEAR(a.back(), full(4), 1);  // the last tile's face
    }
  }
}

}  // namespace
