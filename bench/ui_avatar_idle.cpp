// Idle cost of faces on screen: a window under a private Xvfb paints 64
// animated faces in a frame loop that sleeps as the program's does (until an
// event or the earliest requested repaint). Prints frames drawn and CPU time
// used over a few seconds without the keyboard focus (expected: no frames, no
// CPU) and with it (expected: at most one frame every 33 ms).
//   bench_ui_avatar_idle [seconds]
#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "gui/gl_window.hpp"
#include "gui/harness.hpp"
#include "ui/avatar/paint.hpp"
#include "ui/shell/context.hpp"
#include "ui/kit/paint.hpp"

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
  int frames = 0;
  double cpu = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5;
  auto x = qmgui::Xvfb::start(900, 600);
  if (!x) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", x->display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  qmgui::GlWindow window;
  if (auto failed = window.open("avatar idle", 900, 600); !failed.empty()) {
    std::fprintf(stderr, "no window: %s\n", failed.c_str());
    return 1;
  }
  const Uint32 wake_event = SDL_RegisterEvents(1);
  ui::Context ctx([wake_event] {
    SDL_Event e;
    SDL_zero(e);
    e.type = wake_event;
    SDL_PushEvent(&e);
  });
  ui::bind_context(&ctx);

  auto draw = [&] {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##faces", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 64; ++i)
      ui::avatar::paint(dl, "person " + std::to_string(i), 40 + float(i % 16) * 52, 60 + float(i / 16) * 120, 13);
    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, 900, 600);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window.window());
  };

  // The program's loop: sleep until an event or the earliest requested time.
  auto loop = [&](double for_seconds) {
    Run r;
    const double c0 = cpu_seconds();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(for_seconds);
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= end) break;
      auto until = end;
      if (auto due = ctx.take_due(); due && *due < until) until = *due;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
      SDL_Event ev;
      bool any = left <= 0 || SDL_WaitEventTimeout(&ev, int(left) + 1);
      while (SDL_PollEvent(&ev)) any = true;
      if (!any && std::chrono::steady_clock::now() >= end) break;
      draw();
      ++r.frames;
    }
    r.cpu = cpu_seconds() - c0;
    return r;
  };

  // Faces built and shown once, then the window rests.
  for (int i = 0; i < 400 && (i < 2 || ui::avatar::cache().pending() > 0); ++i) {
    draw();
    SDL_Delay(10);
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
    }
  }
  SDL_SetWindowInputFocus(window.window());
  SDL_Delay(200);
  const Run focused = loop(seconds);
  // Drop the focus: another window takes it.
  SDL_Window* other = SDL_CreateWindow("other", 0, 0, 50, 50, SDL_WINDOW_SHOWN);
  SDL_SetWindowInputFocus(other);
  loop(1);  // the focus change arrives and the last requests run out
  const Run unfocused = loop(seconds);
  std::printf("64 faces, %.1f s each\n", seconds);
  std::printf("focused:   %d frames (%.1f per second, at most 30 expected), %.3f s CPU\n", focused.frames,
              focused.frames / seconds, focused.cpu);
  std::printf("unfocused: %d frames, %.3f s CPU\n", unfocused.frames, unfocused.cpu);
  SDL_DestroyWindow(other);
  ui::bind_context(nullptr);
  window.close();
  return 0;
}
