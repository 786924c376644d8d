// The window shell over SDL2 + OpenGL 3 with Dear ImGui. It redraws only on
// input or on a repaint request: between frames the loop sleeps in
// SDL_WaitEventTimeout until the earliest requested time, so an idle window
// uses no CPU. Any thread may ask for a frame by posting an SDL user event.
#include "ui/shell/run.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string_view>
#include <utility>

#include "account/service.hpp"
#include "base/file.hpp"
#include "platform/paths.hpp"
#include "ui/app.hpp"
#include "ui/shell/context.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/icon_rasters.hpp"
#include "ui/kit/theme.hpp"
#include "ui/shell/input.hpp"
#include "ui/kit/paint.hpp"
#include "ui/shell/present.hpp"
#include "ui/shell/startup_phases.hpp"
#include "ui/shell/test_hooks.hpp"
#include "ui/kit/text_field.hpp"

namespace ui {

namespace {

constexpr int kWidth = 1480, kHeight = 920, kMinWidth = 900, kMinHeight = 560;
constexpr int kResizeBorder = 6;

struct SdlGuard {
  ~SdlGuard() { SDL_Quit(); }
};
struct WindowGuard {
  SDL_Window* w = nullptr;
  ~WindowGuard() {
    if (w) SDL_DestroyWindow(w);
  }
};
struct GlGuard {
  SDL_GLContext c = nullptr;
  ~GlGuard() {
    if (c) SDL_GL_DeleteContext(c);
  }
};
struct IconLoaderGuard {
  icons::ImageLoader loader;
  ~IconLoaderGuard() { icons::set_loader(nullptr); }
};
struct ImGuiGuard {
  bool sdl = false, gl = false;
  ~ImGuiGuard() {
    if (gl) ImGui_ImplOpenGL3_Shutdown();
    if (sdl) ImGui_ImplSDL2_Shutdown();
    if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
  }
};

base::Status shell_error(std::string_view what) {
  return base::fail(base::ErrorKind::Unavailable, std::string(what) + ": " + SDL_GetError());
}

// The panels stand in for the hidden title bar; the edges resize the window.
SDL_HitTestResult hit_test(SDL_Window* win, const SDL_Point* pt, void* data) {
  auto* ctx = static_cast<Context*>(data);
  int w = 0, h = 0;
  SDL_GetWindowSize(win, &w, &h);
  bool maximised = SDL_GetWindowFlags(win) & SDL_WINDOW_MAXIMIZED;
  if (!maximised) {
    bool l = pt->x < kResizeBorder, r = pt->x >= w - kResizeBorder;
    bool t = pt->y < kResizeBorder, b = pt->y >= h - kResizeBorder;
    if (t && l) return SDL_HITTEST_RESIZE_TOPLEFT;
    if (t && r) return SDL_HITTEST_RESIZE_TOPRIGHT;
    if (b && l) return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    if (b && r) return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    if (t) return SDL_HITTEST_RESIZE_TOP;
    if (b) return SDL_HITTEST_RESIZE_BOTTOM;
    if (l) return SDL_HITTEST_RESIZE_LEFT;
    if (r) return SDL_HITTEST_RESIZE_RIGHT;
  }
  if (ctx->in_drag_rect(float(pt->x), float(pt->y))) return SDL_HITTEST_DRAGGABLE;
  return SDL_HITTEST_NORMAL;
}

// What ended a wait of the event loop.
struct Woken {
  bool other = false;                // input, a wake-up, a quit: anything but the test pipe
  std::optional<base::Instant> due;  // the frame time the wait slept towards
};

// Sleeps until an event arrives or the earliest requested frame time comes;
// with events still waiting from earlier frames it only collects new ones.
// Wake-up events only wake; a quit request is noted as it arrives.
Woken wait_for_events(Context& ctx, InputTrickle& trickle, bool draw_now, Uint32 wake_event, Uint32 pipe_event,
                      bool& quit) {
  Woken woken;
  auto keep = [&](const SDL_Event& ev) {
    if (ev.type == SDL_QUIT || (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE)) quit = true;
    if (ev.type != pipe_event) woken.other = true;
    if (ev.type != wake_event && ev.type != pipe_event && ev.type != SDL_QUIT) trickle.add(ev);
  };
  SDL_Event ev;
  if (!draw_now) {
    woken.due = ctx.take_due();
    int got = 0;
    if (!woken.due) {
      got = SDL_WaitEvent(&ev);
    } else {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*woken.due - ctx.clock().now()).count();
      if (left > 0) got = SDL_WaitEventTimeout(&ev, int(std::min<long long>(left + 1, 1 << 30)));
    }
    if (got) keep(ev);
  } else {
    ctx.take_due();
  }
  while (SDL_PollEvent(&ev)) keep(ev);
  return woken;
}

// The test pipe's `idle` answer: the frames drawn so far and the next frame
// time the window asked for (seconds from now; null when it sleeps until
// input), without drawing a frame for it.
nlohmann::json wake_in(const Context& ctx, std::optional<base::Instant> due) {
  return due ? nlohmann::json(std::max(0.0, base::seconds_between(ctx.clock().now(), *due))) : nlohmann::json(nullptr);
}
std::string idle_report(const Context& ctx, std::optional<base::Instant> due) {
  return nlohmann::json{{"frames", ctx.frames}, {"wake", wake_in(ctx, due)}}.dump();
}

// The state report, with the next frame time the frame just drawn asked for
// (the harness's own settling frame, asked for after it, not counted).
std::string state_report(const App& app, Context& ctx) {
  const auto due = ctx.take_due();
  if (due) ctx.request_repaint_after(base::seconds_between(ctx.clock().now(), *due));
  auto j = nlohmann::json::parse(app.describe_for_tests(), nullptr, false);
  if (j.is_discarded()) return app.describe_for_tests();
  j["wake"] = wake_in(ctx, due);
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Test-only: QM_TEST_FRAME_DELAY_MS makes every frame that much slower, as on
// a machine drawing in software; unset or 0, frames are not delayed.
int test_frame_delay_ms() {
  const char* v = std::getenv("QM_TEST_FRAME_DELAY_MS");
  if (!v || !*v) return 0;
  return std::clamp(std::atoi(v), 0, 10000);
}

// The toolkit's state for the events of this frame's share, written after the
// backend's own reading of the window system (which reports the state after
// every event already pumped, including those still waiting).
void apply_trickled_state(InputTrickle& trickle) {
  if (!trickle.waiting()) trickle.settle(SDL_GetMouseState(nullptr, nullptr), SDL_GetModState());
  ImGuiIO& io = ImGui::GetIO();
  const std::uint32_t b = trickle.buttons();
  io.MouseDown[0] = b & SDL_BUTTON(SDL_BUTTON_LEFT);
  io.MouseDown[1] = b & SDL_BUTTON(SDL_BUTTON_RIGHT);
  io.MouseDown[2] = b & SDL_BUTTON(SDL_BUTTON_MIDDLE);
  const SDL_Keymod m = trickle.mods();
  io.KeyShift = m & KMOD_SHIFT;
  io.KeyCtrl = m & KMOD_CTRL;
  io.KeyAlt = m & KMOD_ALT;
  io.KeySuper = m & KMOD_GUI;
}

// The toolkit counts successive clicks by its frame clock; the counts taken
// from the events' own times replace them, so a double click stays one
// however slowly frames come.
void apply_click_counts(const InputTrickle& trickle) {
  ImGuiIO& io = ImGui::GetIO();
  for (int i = 0; i < 3; ++i) {
    const int n = trickle.clicks(i);
    if (!io.MouseClicked[i] || n <= 0) continue;
    io.MouseClickedCount[i] = io.MouseClickedLastCount[i] = ImU16(n);
    io.MouseDoubleClicked[i] = n == 2;
  }
}

// Where the font atlas and the icons' rasters are kept between runs:
// $QM_FONT_CACHE when set (tests share one across their temporary homes),
// else the cache folder.
std::optional<std::filesystem::path> font_cache_dir() {
  if (const char* dir = std::getenv("QM_FONT_CACHE"); dir && *dir) return std::filesystem::path(dir);
  return platform::paths::cache_dir();
}

}  // namespace

base::Status run(std::vector<std::string> args) {
  // An unusable profile name ends the process here, before anything starts.
  (void)account::service::account_location();
  // The files and the keyring are read while the window system starts.
  auto startup_read = std::async(std::launch::async, [args = std::move(args)]() mutable {
    return App::read_startup(std::move(args));
  });
  theme::FontsAhead fonts_ahead = theme::FontsAhead::start(font_cache_dir(), appearance::custom::Font::System,
                                                          appearance::custom::Font::System);
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return shell_error("Couldn't start the window system");
  SdlGuard sdl_guard;
  // SDL quietly falls back to an invisible window without a display; a window
  // nobody can see is no window, unless that driver was asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* wanted = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !(wanted && std::strcmp(wanted, driver) == 0))
    return base::fail(base::ErrorKind::Unavailable, "Couldn't open the window: there is no display");

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // No depth or stencil buffer: nothing uses them, and with either one Mesa's
  // software renderer gives up its fast paths for opaque fills.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

  WindowGuard window;
  window.w = SDL_CreateWindow("quillmesh", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS |
                                  SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!window.w) return shell_error("Couldn't open the window");
  SDL_SetWindowMinimumSize(window.w, kMinWidth, kMinHeight);
  GlGuard gl;
  gl.c = SDL_GL_CreateContext(window.w);
  if (!gl.c) return shell_error("Couldn't start the renderer");
  SDL_GL_MakeCurrent(window.w, gl.c);
  SDL_GL_SetSwapInterval(1);
  mark_startup_phase("window");

  // Two event types: wake-ups of the frame loop, and the test pipe's (which
  // may be answered without drawing).
  const Uint32 wake_event = SDL_RegisterEvents(2);
  if (wake_event == Uint32(-1)) return shell_error("Couldn't set up the event loop");
  const Uint32 pipe_event = wake_event + 1;
  auto ctx = std::make_shared<Context>([wake_event] {
    SDL_Event e;
    SDL_zero(e);
    e.type = wake_event;
    SDL_PushEvent(&e);
  });
  SDL_Window* win = window.w;
  ctx->window().close = [c = ctx.get()] { c->request_close(); };
  ctx->window().minimise = [win] { SDL_MinimizeWindow(win); };
  ctx->window().maximised = [win] { return bool(SDL_GetWindowFlags(win) & SDL_WINDOW_MAXIMIZED); };
  ctx->window().toggle_maximise = [win] {
    if (SDL_GetWindowFlags(win) & SDL_WINDOW_MAXIMIZED)
      SDL_RestoreWindow(win);
    else
      SDL_MaximizeWindow(win);
  };
  SDL_SetWindowHitTest(win, hit_test, ctx.get());

  // The creation step.
  ImGuiGuard imgui;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing of the window or the GUI is remembered between runs
  io.LogFilename = nullptr;
  io.FontAllowUserScaling = false;  // the canvas owns the zoom keys and Ctrl+wheel
  bind_context(ctx.get());
  imgui.sdl = ImGui_ImplSDL2_InitForOpenGL(win, gl.c);
  keep_wide_in_clipboard();
  imgui.gl = ImGui_ImplOpenGL3_Init("#version 150");
  if (!imgui.sdl || !imgui.gl) return base::fail(base::ErrorKind::Unavailable, "Couldn't start the renderer");
  // Fonts: the last atlas from the cache folder, else only the text styles;
  // what frames meet later is built off this thread (poll_fonts below).
  theme::FontService font_service(font_cache_dir(), ctx->waker(), std::move(fonts_ahead));
  theme::install_fonts_with(appearance::custom::Font::System, appearance::custom::Font::System);
  // The icons are registered once and rasterised on first paint; the loader
  // holds GL textures, so it lives inside the GL context's lifetime.
  IconLoaderGuard icon_loader;
  if (auto dir = font_cache_dir()) icons::keep_rasters_in(*dir / "icons");
  icons::register_icons(icon_loader.loader);
  icons::set_loader(&icon_loader.loader);
  theme::apply_theme();
  mark_startup_phase("renderer");

  // Frames are drawn into an image kept between them, again only where they
  // changed; it holds GL objects, so it goes before the context.
  auto presenter = std::make_unique<Presenter>();
  std::unique_ptr<App> app = App::build(ctx, startup_read.get());
  paint::set_cleared_to_background(true);  // see the clear after each frame's building
  auto hooks = TestHooks::from_environment(base::Waker([pipe_event] {
    SDL_Event e;
    SDL_zero(e);
    e.type = pipe_event;
    SDL_PushEvent(&e);
  }));
  mark_startup_phase("app");
  SDL_ShowWindow(win);

  std::optional<std::string> screenshot;
  bool draw_now = true;
  std::optional<ImVec2> pointer;  // from the window's own motion events
  InputTrickle trickle(ClickCounter(io.MouseDoubleClickTime, io.MouseDoubleClickMaxDist));
  const int frame_delay_ms = test_frame_delay_ms();
  for (;;) {
    bool quit = false;
    const Woken woken = wait_for_events(*ctx, trickle, draw_now, wake_event, pipe_event, quit);
    FrameInput in;
    in.events = trickle.next_frame();
    std::vector<std::string> after;  // commands answered once this frame is drawn
    bool only_idle = true;           // every command so far was an `idle` question
    bool asked_idle = false;
    while (hooks) {
      auto cmd = hooks->next();
      if (!cmd) break;
      std::string_view c = *cmd;
      if (c.starts_with("idle ")) {
        (void)base::write_file_atomic(c.substr(5), idle_report(*ctx, woken.due), {0644, ".tmp", false});
        asked_idle = true;
        continue;
      }
      only_idle = false;
      if (route_command(app->areas(), c)) continue;
      if (c.starts_with("screenshot ")) {
        screenshot = std::string(c.substr(11));
      } else if (c.starts_with("toast ") && c.size() > 8) {
        app->push_toast(std::string(c.substr(8)), toast::Level(std::clamp(c[6] - '0', 0, 2)));
      } else if (c.starts_with("open ")) {
        app->open_file_here(c.substr(5));
      } else if (c.starts_with("folder ")) {
        app->open_workspace(std::filesystem::path(std::string(c.substr(7))));
      } else if (c == "toasts hold" || c == "toasts release") {
        app->hold_toasts = c == "toasts hold";
      } else if (c.starts_with("zoom ")) {
        // zoom Z [X Y]: the camera at zoom Z, centred on the world point (X, Y)
        // or on what the canvas shows now.
        auto& cam = app->canvas.pages[app->canvas.page].cam;
        const auto& v = app->canvas.view;
        float z = 1, x = cam.pos.x + v.w() / 2 / cam.zoom, y = cam.pos.y + v.h() / 2 / cam.zoom;
        std::sscanf(std::string(c.substr(5)).c_str(), "%f %f %f", &z, &x, &y);
        cam.zoom = std::clamp(z, 0.05f, 8.0f);
        cam.pos = {x - v.w() / 2 / cam.zoom, y - v.h() / 2 / cam.zoom};
      } else if (c == "fonts settle") {
        theme::settle_fonts(60000);  // the atlas for what frames met so far, before the next frame
      } else if (c == "quit") {
        quit = true;
      } else {
        after.emplace_back(c);
      }
    }
    if (quit || ctx->close_requested()) break;
    // Only asked whether it rests: no frame for that, and the frame time it
    // slept towards (not come yet) stays asked for.
    if (asked_idle && only_idle && !woken.other && !draw_now && in.events.empty() &&
        !(woken.due && *woken.due <= ctx->clock().now())) {
      if (woken.due) ctx->request_repaint_after(base::seconds_between(ctx->clock().now(), *woken.due));
      continue;
    }

    theme::poll_fonts();  // between frames: a finished atlas is swapped in
    app->ui(in, [&] {
      // What the app gave back before drawing waits again, ahead of the rest.
      trickle.put_back(std::exchange(in.carried, {}));
      trickle.handed(in.events);
      for (const auto& ie : in.events) {
        if (ie.ev.type == SDL_MOUSEMOTION && ie.ev.motion.windowID == SDL_GetWindowID(win))
          pointer = ImVec2(float(ie.ev.motion.x), float(ie.ev.motion.y));
        else if ((ie.ev.type == SDL_MOUSEBUTTONDOWN || ie.ev.type == SDL_MOUSEBUTTONUP) &&
                 ie.ev.button.windowID == SDL_GetWindowID(win))
          pointer = ImVec2(float(ie.ev.button.x), float(ie.ev.button.y));
        else if (ie.ev.type == SDL_WINDOWEVENT && ie.ev.window.event == SDL_WINDOWEVENT_LEAVE)
          pointer.reset();
      }
      for (const auto& ie : in.events) {
        if (ie.taken) continue;
        // Typed characters above U+FFFF go to the field with the keyboard
        // itself: the toolkit would turn them into U+FFFD.
        if (ie.ev.type == SDL_TEXTINPUT && take_typed(ie.ev.text.text)) continue;
        ImGui_ImplSDL2_ProcessEvent(&ie.ev);
      }
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplSDL2_NewFrame();
      apply_trickled_state(trickle);
      // The backend polls the pointer's global position, which X servers
      // without raw motion events (Xvfb, some remote displays) do not update
      // while a button is held; the window's own motion events are exact.
      if (pointer && SDL_GetMouseFocus() == win) ImGui::GetIO().MousePos = *pointer;
      ImGui::NewFrame();
      apply_click_counts(trickle);
      ctx->begin_drag_rects();
      ctx->begin_spots();
    });
    ImGui::Render();
    ctx->end_spots();
    if (ctx->frames == 0) mark_startup_phase("first-built");
    int fw = 0, fh = 0;
    SDL_GL_GetDrawableSize(win, &fw, &fh);
    presenter->render(*ImGui::GetDrawData(), fw, fh, paint::tones().background);
    if (ctx->frames == 0) mark_startup_phase("first-rendered");
    ctx->frames_whole = presenter->stats().whole;
    ctx->frames_in_part = presenter->stats().partial;
    ctx->frames_unchanged = presenter->stats().same;
    if (screenshot) {
      write_screenshot_for_tests(*screenshot, fw, fh);
      screenshot.reset();
    }
    SDL_GL_SwapWindow(win);
    if (ctx->frames == 0) mark_startup_phase("first-frame");
    ++ctx->frames;
    trickle.put_back(in.carried);
    if (frame_delay_ms > 0) SDL_Delay(Uint32(frame_delay_ms));
    for (const auto& c : after)
      if (c.starts_with("state "))
        (void)base::write_file_atomic(c.substr(6), state_report(*app, *ctx), {0644, ".tmp", false});
      else if (c.starts_with("frame "))  // a light answer: the frames drawn so far
        (void)base::write_file_atomic(c.substr(6), std::to_string(ctx->frames), {0644, ".tmp", false});
    // Hover and click states settle one frame after the input that changed them.
    if (in.any() || !after.empty()) ctx->request_repaint();
    if (ctx->close_requested()) break;
    // Events still waiting are the next frame's, at once.
    draw_now = trickle.waiting();
  }
  // App's drop runs the final saves while the GUI context still exists.
  app.reset();
  presenter.reset();
  hooks.reset();
  return {};
}

}  // namespace ui
