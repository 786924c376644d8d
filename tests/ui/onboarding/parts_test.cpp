// The first-run screen's large text: titles and the code's digits in the
// display face, titles set 0.6 points tighter per character.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "ui/kit/fonts.hpp"
#include "ui/onboarding/parts.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/theme.hpp"

namespace {

namespace parts = ui::onboarding::parts;
using ui::paint::Family;

struct Quad {
  ImVec2 pos, uv;  // top-left corner on screen and in the atlas
};

class OnboardingText : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1200, 800);
    io.DeltaTime = 1.0f / 60.0f;
    ui::theme::install_fonts_with(appearance::custom::Font::Geist, appearance::custom::Font::Geist);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("t", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(100.3f, 100));
    parts::begin_reveal(10);  // long shown: everything at full opacity
    dl_ = ImGui::GetWindowDrawList();
  }
  void TearDown() override {
    ImGui::End();
    ImGui::EndFrame();
    ImGui::DestroyContext();
  }
  // The glyph quads drawn from vertex `from` on: the toolkit adds each glyph
  // as four vertices, top-left first.
  std::vector<Quad> glyphs_from(int from) const {
    std::vector<Quad> q;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    for (int i = from; i + 3 < dl_->VtxBuffer.Size; ++i) {
      const ImDrawVert& a = dl_->VtxBuffer[i];
      const ImDrawVert& b = dl_->VtxBuffer[i + 1];
      const ImDrawVert& c = dl_->VtxBuffer[i + 2];
      const ImDrawVert& d = dl_->VtxBuffer[i + 3];
      const bool glyph = a.uv.x != white.x && a.uv.y == b.uv.y && b.uv.x == c.uv.x && c.uv.y == d.uv.y &&
                         d.uv.x == a.uv.x && a.uv.x < b.uv.x && a.uv.y < c.uv.y && a.pos.y == b.pos.y &&
                         a.pos.x == d.pos.x && a.pos.x < b.pos.x;
      if (!glyph) continue;
      q.push_back({a.pos, a.uv});
      i += 3;
    }
    return q;
  }
  static ImVec2 uv_of(Family f, float size, char c) {
    const ImFontGlyph* g = ui::paint::font(f, size)->FindGlyph(static_cast<ImWchar>(c));
    return ImVec2(g->U0, g->V0);
  }
  ImDrawList* dl_ = nullptr;
};

TEST_F(OnboardingText, TitleInTheDisplayFaceSetTighter) {
  // The faces differ, so the glyph taken from the atlas tells which was used.
  ASSERT_NE(uv_of(Family::Display, 32, 'W').x, uv_of(Family::Semibold, 32, 'W').x);
  const std::string text = "Welcome";
  const int from = dl_->VtxBuffer.Size;
  parts::title(text);
  const auto q = glyphs_from(from);
  ASSERT_EQ(q.size(), text.size());
  ImFont* font = ui::paint::font(Family::Display, 32);
  const float scale = 32 / font->FontSize;
  for (std::size_t i = 0; i < text.size(); ++i) {
    EXPECT_EQ(q[i].uv.x, uv_of(Family::Display, 32, text[i]).x) << text[i];
    EXPECT_EQ(q[i].uv.y, uv_of(Family::Display, 32, text[i]).y) << text[i];
  }
  // Each character starts where the one before it ends, less 0.6 points
  // (the toolkit snaps each glyph to whole pixels, hence the tolerance).
  const float origin = q[0].pos.x - font->FindGlyph('W')->X0 * scale;
  float pen = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    pen += font->GetCharAdvance(static_cast<ImWchar>(text[i - 1])) * scale - 0.6f;
    const float want = origin + pen + font->FindGlyph(static_cast<ImWchar>(text[i]))->X0 * scale;
    EXPECT_NEAR(q[i].pos.x, want, 1.0f) << "character " << i;
  }
  // Over six gaps the title is 3.6 points narrower than set solid.
  const float solid = origin + (pen + 0.6f * float(text.size() - 1)) +
                      font->FindGlyph(static_cast<ImWchar>(text.back()))->X0 * scale;
  EXPECT_LT(q.back().pos.x, solid - 2.5f);
  // Centred in the column as measured with the spacing.
  const float width = ui::paint::text_size(Family::Display, 32, text.data(), text.data() + text.size()).x -
                      0.6f * float(text.size() - 1);
  EXPECT_NEAR(origin, 100.3f + (parts::kColumn - width) / 2, 1.0f);
}

TEST_F(OnboardingText, CodeDigitsInTheDisplayFace) {
  std::string code = "409712";
  const int from = dl_->VtxBuffer.Size;
  parts::code_boxes(code, false, false);
  const auto q = glyphs_from(from);
  ASSERT_EQ(q.size(), code.size());
  for (std::size_t i = 0; i < code.size(); ++i) {
    EXPECT_EQ(q[i].uv.x, uv_of(Family::Display, 26, code[i]).x) << code[i];
    EXPECT_EQ(q[i].uv.y, uv_of(Family::Display, 26, code[i]).y) << code[i];
  }
}

}  // namespace
