// What one drawn frame of the interface costs against the floor: the whole
// window at 1480 x 920 with 20 cards at zoom 1, built, rendered by Mesa's
// software GL (llvmpipe) under a private Xvfb and swapped, against the floor
// program's clear+swap frame of the same size measured in the same run. Also
// the overdraw: the pixels the frame's triangles fill (each clipped to its
// clip rectangle) over the window's pixels, with the windows that fill most.
// Frames are drawn whole (as when the view moves), then the same frame again
// through the shell's presenter, which draws again only what changed.
// QM_BENCH_BY_WINDOW=1 prints what each window's draw list costs to render.
// Run it pinned (taskset) on a busy machine; the floor shares the pinning.
//   bench_ui_frame_gl [frames]
#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "floor.hpp"
#include "gui/gl_window.hpp"
#include "gui/harness.hpp"
#include "ui/app.hpp"
#include "ui/shell/context.hpp"
#include "ui/kit/paint.hpp"
#include "ui/shell/present.hpp"

namespace {

constexpr int kWidth = 1480, kHeight = 920;

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// 20 cards, notes and files in turn, 5 x 4 around the world's origin.
doc::Page twenty_cards() {
  doc::Page page;
  page.id = 1;
  page.name = "Main";
  for (int i = 0; i < 20; ++i) {
    doc::Node n;
    n.id = std::uint64_t(i + 1);
    n.kind = i % 2 ? doc::Kind::File : doc::Kind::Note;
    n.name = (i % 2 ? "file" : "note ") + std::to_string(i) + (i % 2 ? ".cpp" : "");
    if (n.kind == doc::Kind::File) {
      n.path = "src/" + n.name;
      n.text = "#include <cstdio>\n\nint main() {\n  std::puts(\"hello\");\n  return 0;\n}\n";
    } else {
      n.text = "A note with a few words\nand a second line.";
    }
    const float x = float(i % 5) * 240 - 600, y = float(i / 5) * 200 - 400;
    n.rect = {{x, y}, {x + 220, y + 170}};
    n.order = i;
    page.nodes.push_back(std::move(n));
  }
  page.resort();
  return page;
}

// Area of a triangle clipped to a rectangle (Sutherland-Hodgman, then the
// shoelace formula).
double clipped_area(ImVec2 a, ImVec2 b, ImVec2 c, const ImVec4& clip) {
  std::vector<ImVec2> poly{a, b, c}, next;
  auto cut = [&](auto inside, auto cross) {
    next.clear();
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const ImVec2 p = poly[i], q = poly[(i + 1) % poly.size()];
      const bool pi = inside(p), qi = inside(q);
      if (pi) next.push_back(p);
      if (pi != qi) next.push_back(cross(p, q));
    }
    poly.swap(next);
  };
  auto at_x = [](float x) {
    return [x](ImVec2 p, ImVec2 q) { return ImVec2(x, p.y + (q.y - p.y) * (x - p.x) / (q.x - p.x)); };
  };
  auto at_y = [](float y) {
    return [y](ImVec2 p, ImVec2 q) { return ImVec2(p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y), y); };
  };
  cut([&](ImVec2 p) { return p.x >= clip.x; }, at_x(clip.x));
  cut([&](ImVec2 p) { return p.x <= clip.z; }, at_x(clip.z));
  cut([&](ImVec2 p) { return p.y >= clip.y; }, at_y(clip.y));
  cut([&](ImVec2 p) { return p.y <= clip.w; }, at_y(clip.w));
  double s = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const ImVec2 p = poly[i], q = poly[(i + 1) % poly.size()];
    s += double(p.x) * q.y - double(q.x) * p.y;
  }
  return std::abs(s) / 2;
}

// Pixels filled by the draw data, in all and by the window that drew them.
std::map<std::string, double> filled(const ImDrawData& d) {
  std::map<std::string, double> by_window;
  for (int l = 0; l < d.CmdListsCount; ++l) {
    const ImDrawList& list = *d.CmdLists[l];
    double sum = 0;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback) continue;
      const ImVec4 clip(std::max(cmd.ClipRect.x, 0.0f), std::max(cmd.ClipRect.y, 0.0f),
                        std::min(cmd.ClipRect.z, d.DisplaySize.x), std::min(cmd.ClipRect.w, d.DisplaySize.y));
      if (clip.z <= clip.x || clip.w <= clip.y) continue;
      for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
        const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset + i;
        const ImDrawVert* v = list.VtxBuffer.Data + cmd.VtxOffset;
        sum += clipped_area(v[idx[0]].pos, v[idx[1]].pos, v[idx[2]].pos, clip);
      }
    }
    std::string name = list._OwnerName ? list._OwnerName : "?";
    if (auto cut = name.find("##"); cut != std::string::npos && cut > 0) name = name.substr(0, cut);
    by_window[name] += sum;
  }
  return by_window;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  auto x = qmgui::Xvfb::start(1600, 1000);
  if (!x) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", x->display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  qmgui::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("QUILLMESH_PROFILE");

  const auto floor = bench::floor_frame(x->display(), kWidth, kHeight, std::max(frames * 3, 100));
  if (!floor) {
    std::fprintf(stderr, "the floor program did not run\n");
    return 1;
  }

  qmgui::GlWindow window;
  if (auto failed = window.open("quillmesh frame", kWidth, kHeight); !failed.empty()) {
    std::fprintf(stderr, "no window: %s\n", failed.c_str());
    return 1;
  }
  const Uint32 wake_event = SDL_RegisterEvents(1);
  auto ctx = std::make_shared<ui::Context>([wake_event] {
    SDL_Event e;
    SDL_zero(e);
    e.type = wake_event;
    SDL_PushEvent(&e);
  });
  ui::bind_context(ctx.get());
  const std::filesystem::path root = std::filesystem::canonical(home.path()) / "project";
  std::filesystem::create_directories(root);
  auto app = ui::App::build(ctx, {"--dir", root.string()});
  app->flow.stop();
  ui::paint::set_cleared_to_background(true);  // as the shell's window does
  app->canvas.pages.front() = twenty_cards();

  ui::Presenter presenter;
  bool whole = true;  // every frame drawn whole, as when the view moves
  auto draw = [&] {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
    }
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ui::FrameInput in;
    app->ui(in, [] {
      ImGui_ImplOpenGL3_NewFrame();
      ImGui::NewFrame();
    });
    ImGui::Render();
    if (whole) presenter.redraw_all();
    presenter.render(*ImGui::GetDrawData(), kWidth, kHeight, ui::paint::tones().background);
    SDL_GL_SwapWindow(window.window());
  };
  draw();
  // The camera at zoom 1 on the middle of the cards, as the canvas lays it out.
  {
    auto& cam = app->canvas.pages[app->canvas.page].cam;
    const auto& v = app->canvas.view;
    cam.zoom = 1;
    cam.pos = {-600 + 1180.0f / 2 - v.w() / 2, -400 + 770.0f / 2 - v.h() / 2};
  }
  for (int i = 0; i < 20; ++i) draw();  // textures, icons and faces settle

  auto by_window = filled(*ImGui::GetDrawData());
  double total = 0;
  for (const auto& [name, px] : by_window) total += px;
  std::vector<std::pair<double, std::string>> top;
  for (const auto& [name, px] : by_window) top.emplace_back(px, name);
  std::sort(top.rbegin(), top.rend());

  auto measure = [&] {
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) draw();
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / frames;
    return std::pair{1e3 * (cpu_seconds() - c0) / frames, wall};
  };
  const auto [cpu, wall] = measure();
  const ui::DrawRenderer::Counts drawn = presenter.renderer().counts();  // of a whole frame
  // The same frame again and again, as while the pointer rests: the kept
  // image is shown without drawing anything again.
  whole = false;
  const ui::Presenter::Stats before = presenter.stats();
  const auto [same_cpu, same_wall] = measure();
  const ui::Presenter::Stats after = presenter.stats();

  const double pixels = double(kWidth) * kHeight;
  const ImDrawData& data = *ImGui::GetDrawData();
  int commands = 0;
  for (int l = 0; l < data.CmdListsCount; ++l) commands += data.CmdLists[l]->CmdBuffer.Size;
  std::printf("frame at %dx%d, 20 cards at zoom 1, %d frames (llvmpipe under Xvfb)\n", kWidth, kHeight, frames);
  std::printf("  floor (clear+swap):  CPU %7.3f ms, wall %7.3f ms\n", floor->cpu_ms, floor->wall_ms);
  std::printf("  interface:           CPU %7.3f ms, wall %7.3f ms\n", cpu, wall);
  std::printf("  ratio to the floor:  CPU %6.2fx, wall %6.2fx   (target <= 5x)\n", cpu / floor->cpu_ms,
              wall / floor->wall_ms);
  std::printf("  unchanged frame:     CPU %7.3f ms, wall %7.3f ms, ratio CPU %6.2fx, wall %6.2fx\n", same_cpu,
              same_wall, same_cpu / floor->cpu_ms, same_wall / floor->wall_ms);
  std::printf("                       %llu drawn whole, %llu in part, %llu not at all; the last drew %.1f %% of the window\n",
              (unsigned long long)(after.whole - before.whole), (unsigned long long)(after.partial - before.partial),
              (unsigned long long)(after.same - before.same), 100 * after.last_share);
  std::printf("  overdraw:            %6.2f window fills by triangles   (target < 3)\n", total / pixels);
  std::printf("  triangles:           %6d in %d draw commands\n", data.TotalIdxCount / 3, commands);
  std::printf("  drawn as:            %llu draw calls; triangles %llu opaque flat, %llu blended flat, %llu texels on\n"
              "                       pixels, %llu filtered\n",
              (unsigned long long)drawn.draws, (unsigned long long)drawn.opaque, (unsigned long long)drawn.flat,
              (unsigned long long)drawn.aligned,
              (unsigned long long)(drawn.triangles - drawn.opaque - drawn.flat - drawn.aligned));
  // Whether the driver could hand compiled programs back for a cache of
  // our own to keep between starts.
  GLint binary_formats = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &binary_formats);
  std::printf("  program binary formats offered, Mesa's shader cache off: %d\n", binary_formats);
  for (std::size_t i = 0; i < std::min<std::size_t>(top.size(), 6); ++i)
    std::printf("    %-24s %6.2f\n", top[i].second.c_str(), top[i].first / pixels);
  // Where the renderer's time goes: each window's draw list rendered alone
  // (no swap), finished, as CPU time of this process and its GL threads;
  // with QM_BENCH_BY_COMMAND also each command of the costly lists.
  if (std::getenv("QM_BENCH_BY_WINDOW")) {
    ui::DrawRenderer renderer;
    ImDrawData whole = *ImGui::GetDrawData();
    for (int l = 0; l < whole.CmdListsCount; ++l) {
      ImDrawData one = whole;
      ImDrawList* list = whole.CmdLists[l];
      one.CmdLists = &list;
      one.CmdListsCount = 1;
      one.TotalIdxCount = list->IdxBuffer.Size;
      one.TotalVtxCount = list->VtxBuffer.Size;
      // Milliseconds of CPU one rendering of `one` costs, finished.
      auto cost = [&one, &renderer] {
        constexpr int kRuns = 10;
        glFinish();
        const double b0 = cpu_seconds();
        for (int i = 0; i < kRuns; ++i) {
          renderer.render(one);
          glFinish();
        }
        return 1e3 * (cpu_seconds() - b0) / kRuns;
      };
      const double ms = cost();
      if (ms > 0.05 * floor->cpu_ms)
        std::printf("    %-40s %7.3f ms  %5d triangles  %3d commands\n", list->_OwnerName ? list->_OwnerName : "?", ms,
                    list->IdxBuffer.Size / 3, list->CmdBuffer.Size);
      if (ms < 0.5 * floor->cpu_ms || !std::getenv("QM_BENCH_BY_COMMAND")) continue;
      ImVector<ImDrawCmd> all = list->CmdBuffer;
      for (int c = 0; c < all.Size; ++c) {
        list->CmdBuffer.resize(0);
        list->CmdBuffer.push_back(all[c]);
        const double cms = cost();
        const ImDrawCmd& cmd = all[c];
        if (cms > 0.02 * floor->cpu_ms)
          std::printf("      command %3d: %7.3f ms  %5u triangles  clip %.0f,%.0f-%.0f,%.0f  texture %p\n", c, cms,
                      cmd.ElemCount / 3, cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w,
                      static_cast<void*>(cmd.TextureId));
      }
      list->CmdBuffer = all;
    }
  }
  app.reset();
  return 0;
}
