// A stand-in for the installed application, for the self-update
// demonstration. It runs from a bundle ("Quillmesh.app/Contents/MacOS/
// quillmesh"), opens a window, and drives the real update engine once per
// frame exactly as the shell does: the first frame checks for a release, a
// newer one is downloaded and staged in the background, and once it is
// ready the demo asks to install it (as a click on the update chip with
// nothing open would), which starts the swap and closes the window. The
// copy started after the swap reads its version from its own bundle and
// reports that the new version runs.
// Log lines go to $QM_DEMO_LOG (and standard error).
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/bundle.hpp"
#include "platform/version.hpp"
#include "ui/update/state.hpp"

namespace {

namespace uu = ui::updates;

void log_line(const std::string& text) {
  std::string line = "[pid " + std::to_string(::getpid()) + "] " + text + "\n";
  std::fputs(line.c_str(), stderr);
  if (const char* path = std::getenv("QM_DEMO_LOG")) std::ofstream(path, std::ios::app) << line;
}

std::string describe(const uu::Updates& u) {
  std::string s = "check=";
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, uu::check::Idle>) s += "Idle";
        else if constexpr (std::is_same_v<T, uu::check::Checking>) s += "Checking";
        else if constexpr (std::is_same_v<T, uu::check::UpToDate>) s += "UpToDate";
        else if constexpr (std::is_same_v<T, uu::check::Available>) s += "Available(" + c.release.version + ")";
        else s += "Failed(" + c.message + ")";
      },
      u.check);
  s += " install=";
  std::visit(
      [&](const auto& i) {
        using T = std::decay_t<decltype(i)>;
        if constexpr (std::is_same_v<T, uu::install::Idle>) s += "Idle";
        else if constexpr (std::is_same_v<T, uu::install::Downloading>)
          s += std::string("Downloading") + (i.requested ? "(requested)" : "");
        else if constexpr (std::is_same_v<T, uu::install::Ready>) s += "Ready(" + i.version + ")";
        else if constexpr (std::is_same_v<T, uu::install::Restarting>) s += "Restarting";
        else s += "Failed(" + i.message + ")";
      },
      u.install);
  return s;
}

void paint(SDL_Renderer* r, int w, int h, SDL_Color bg, double progress) {
  SDL_SetRenderDrawColor(r, bg.r, bg.g, bg.b, 255);
  SDL_RenderClear(r);
  SDL_Rect track{w / 8, h / 2 - 8, w * 3 / 4, 16};
  SDL_SetRenderDrawColor(r, 60, 60, 70, 255);
  SDL_RenderFillRect(r, &track);
  SDL_Rect bar = track;
  bar.w = static_cast<int>(track.w * std::clamp(progress, 0.0, 1.0));
  SDL_SetRenderDrawColor(r, 90, 160, 255, 255);
  SDL_RenderFillRect(r, &bar);
  SDL_RenderPresent(r);
}

// The window's pixels as a BMP file (the demonstration turns it into a PNG).
void save_shot(SDL_Renderer* r, const char* path) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(r, &w, &h);
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return;
  if (SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) == 0) SDL_SaveBMP(s, path);
  SDL_FreeSurface(s);
}

}  // namespace

int main() {
  auto bundle = platform::bundle::locate_running();
  std::string mine = bundle ? platform::bundle::plist(*bundle, "CFBundleShortVersionString").value_or("?") : "?";
  log_line("started version " + mine + (bundle ? " from " + bundle->string() : " (" + bundle.error() + ")"));

  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    log_line(std::string("no window: ") + SDL_GetError());
    return 1;
  }
  std::string title = "quillmesh " + mine + " — update demonstration";
  SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 360, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!renderer) {
    log_line(std::string("no window: ") + SDL_GetError());
    return 1;
  }
  log_line("window open on display " + std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(none)"));

  // The copy the swap started: show it for a moment and end.
  if (mine != platform::kVersion) {
    log_line("the new version " + mine + " is running");
    paint(renderer, 640, 360, {30, 120, 60, 255}, 1.0);
    if (const char* shot = std::getenv("QM_DEMO_SHOT")) save_shot(renderer, shot);
    SDL_Delay(800);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
  }

  const Uint32 wake_event = SDL_RegisterEvents(1);
  auto updates = uu::Updates::create(true, std::chrono::steady_clock::now());
  log_line(updates.bundle ? "can install into " + updates.bundle->string() : "can't install: " + updates.bundle.error());

  bool quit = false, asked = false;
  std::chrono::milliseconds next_repaint{1000};
  uu::Shell shell;
  shell.live = true;
  ui::Jobs runner(base::Waker([wake_event] {
    SDL_Event e{};
    e.type = wake_event;
    SDL_PushEvent(&e);
  }));
  shell.runner = &runner;
  shell.window = true;
  shell.repaint_after = [&](std::chrono::milliseconds d) { next_repaint = std::min(next_repaint, d); };
  shell.restart_cost = [] { return std::optional<std::string>(); };  // no terminals, no session
  shell.close_window = [&] { quit = true; };

  std::string last;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!quit && std::chrono::steady_clock::now() < deadline) {
    SDL_Event e;
    int timeout = static_cast<int>(std::clamp<long>(next_repaint.count(), 1, 1000));
    next_repaint = std::chrono::milliseconds(1000);
    if (SDL_WaitEventTimeout(&e, timeout)) {
      do {
        if (e.type == SDL_QUIT) quit = true;
      } while (SDL_PollEvent(&e));
    }
    updates.tick(std::chrono::steady_clock::now(), shell);
    std::string now = describe(updates);
    if (now != last) log_line(now);
    last = now;
    if (auto* ready = std::get_if<uu::install::Ready>(&updates.install); ready && !asked) {
      asked = true;
      log_line("staged " + ready->version + " at " + ready->path.string() + "; installing");
      updates.install_update(shell);
      log_line(describe(updates));
    }
    if (std::holds_alternative<uu::install::Failed>(updates.install) ||
        std::holds_alternative<uu::check::Failed>(updates.check))
      break;
    double progress = 0;
    if (auto* d = std::get_if<uu::install::Downloading>(&updates.install); d && d->total())
      progress = double(d->done()) / double(d->total());
    if (std::holds_alternative<uu::install::Ready>(updates.install) ||
        std::holds_alternative<uu::install::Restarting>(updates.install))
      progress = 1;
    paint(renderer, 640, 360, {24, 24, 30, 255}, progress);
  }
  log_line(quit ? "window closed; exiting so the swap can run" : "stopped without installing");
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return std::holds_alternative<uu::install::Restarting>(updates.install) ? 0 : 1;
}
