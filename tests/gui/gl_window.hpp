#pragma once
// An SDL window with an OpenGL 3.2 core context and the toolkit set up as the
// program sets it up (compiled-in fonts, icons, theme), for tests that draw
// parts of the interface in a window of their own under Xvfb.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <optional>
#include <string>

#include "appearance/custom.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/theme.hpp"

namespace qmgui {

class GlWindow {
 public:
  GlWindow() = default;
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;
  ~GlWindow() { close(); }

  // Opens the window on the display named by DISPLAY. Empty on success, else the reason.
  std::string open(const char* title, int w, int h, Uint32 flags = 0) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return SDL_GetError();
    sdl_ = true;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);  // as the program's window
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    win_ = SDL_CreateWindow(title, 0, 0, w, h, SDL_WINDOW_OPENGL | flags);
    if (!win_) return SDL_GetError();
    gl_ = SDL_GL_CreateContext(win_);
    if (!gl_) return SDL_GetError();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {float(w), float(h)};
    if (!ImGui_ImplOpenGL3_Init("#version 150")) return "the OpenGL 3 renderer did not start";
    gl_backend_ = true;
    ui::theme::install_fonts_with(appearance::custom::Font::Geist, appearance::custom::Font::Geist);
    icons_.emplace();
    ui::icons::register_icons(*icons_);
    ui::icons::set_loader(&*icons_);
    ui::theme::apply_theme();
    return {};
  }

  // Releases everything in reverse order; the icons need the GL context.
  void close() {
    if (icons_) {
      ui::icons::set_loader(nullptr);
      icons_.reset();
    }
    if (ImGui::GetCurrentContext()) {
      if (gl_backend_) ImGui_ImplOpenGL3_Shutdown();
      ImGui::DestroyContext();
    }
    gl_backend_ = false;
    if (gl_) SDL_GL_DeleteContext(gl_);
    if (win_) SDL_DestroyWindow(win_);
    gl_ = nullptr;
    win_ = nullptr;
    if (sdl_) SDL_Quit();
    sdl_ = false;
  }

  SDL_Window* window() const { return win_; }

 private:
  bool sdl_ = false;
  bool gl_backend_ = false;
  SDL_Window* win_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  std::optional<ui::icons::ImageLoader> icons_;
};

}  // namespace qmgui
