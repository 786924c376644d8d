#pragma once
// A Dear ImGui context with no window and no GL, set up as the program sets up
// its own (compiled-in fonts, the theme), so benchmarks time frame building alone.
#include <imgui.h>

#include "appearance/custom.hpp"
#include "ui/fonts.hpp"
#include "ui/theme.hpp"

namespace bench {

class HeadlessGui {
 public:
  explicit HeadlessGui(ImVec2 display) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    // As the OpenGL 3 renderer does: draw lists may pass 65 536 vertices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    ui::theme::install_fonts_with(appearance::custom::Font::Geist, appearance::custom::Font::Geist);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ui::theme::apply_theme();
  }
  ~HeadlessGui() { ImGui::DestroyContext(); }
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;
};

}  // namespace bench
