// The floor the interface's figures are compared with: the least a window of
// the same kind can do on this machine. An SDL2 window with the program's GL
// context (3.2 core, double-buffered, no depth or stencil) that only clears
// and swaps.
//   bench_ui_floor frames N [W H]   N cleared frames; prints the CPU and wall
//                                   milliseconds of one (all threads, the
//                                   renderer's included)
//   bench_ui_floor first-frame PATH [W H]
//                                   one frame, then PATH is written and the
//                                   program ends (exec to first frame)
#include <SDL.h>
#include <SDL_opengl.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_ui_floor frames N [W H] | first-frame PATH [W H]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int w = argc > 4 ? std::atoi(argv[3]) : 1480, h = argc > 4 ? std::atoi(argv[4]) : 920;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "no video: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_Window* win = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
  if (!win) return 1;
  SDL_GLContext gl = SDL_GL_CreateContext(win);
  if (!gl) return 1;
  SDL_GL_MakeCurrent(win, gl);
  SDL_GL_SetSwapInterval(1);
  SDL_ShowWindow(win);
  auto frame = [&] {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
    }
    glViewport(0, 0, w, h);
    glClearColor(0.1f, 0.09f, 0.09f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(win);
  };
  int status = 0;
  if (mode == "first-frame") {
    frame();
    std::ofstream(argv[2]) << 1;
  } else if (mode == "frames") {
    const int n = std::max(1, std::atoi(argv[2]));
    for (int i = 0; i < 10; ++i) frame();  // the renderer's threads and buffers settle
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) frame();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.6f %.6f\n", 1e3 * (cpu_seconds() - c0) / n, 1e3 * wall / n);
  } else {
    status = 2;
  }
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return status;
}
