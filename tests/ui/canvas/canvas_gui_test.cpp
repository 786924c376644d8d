// The canvas in a real OpenGL window under a private Xvfb: cards created by
// their shortcuts, a drag with a snap guide, a drop into a zone, a resize,
// undo and redo, the note editor taking typed text, and screenshots of a
// seeded canvas at zoom 1, 0.3 and 4. Pointer and keys are fed to the toolkit
// and the canvas frame by frame, as the window's event loop does.
#include <SDL_opengl.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "gui/gl_window.hpp"
#include "gui/harness.hpp"
#include "ui/canvas/view.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/theme.hpp"

namespace {

using namespace ui::canvas;
constexpr int kW = 1280, kH = 800;

class CanvasWindow : public ::testing::Test {
 protected:
  std::unique_ptr<qmgui::Xvfb> x;
  qmgui::GlWindow window;

  // The application's fields the canvas works on.
  std::vector<doc::Page> pages{doc::Page{}};
  std::size_t page = 0;
  std::vector<std::uint64_t> selection;
  std::optional<std::uint64_t> hovered, focused, editing;
  std::uint64_t next_id = 1;
  std::vector<doc::Node> clipboard;
  Tool tool = Tool::Pointer;
  bool fit_pending = false;
  View view;
  const Screen area{{0, 0}, {float(kW), float(kH)}};
  double clock = 0;

  Workspace ws() {
    return {pages, page, selection, hovered, focused, editing, next_id, clipboard, tool, fit_pending, nullptr, 0};
  }

  void SetUp() override {
    x = qmgui::Xvfb::start(kW, kH);
    ASSERT_TRUE(x);
    setenv("DISPLAY", x->display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    const std::string failed = window.open("canvas", kW, kH, 0);
    ASSERT_TRUE(failed.empty()) << failed;
    // Keys are looked up by SDL scancode, as the window's backend maps them.
    ImGui::GetIO().KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    pages[0].id = 1;
    pages[0].cam = {{0, 0}, 1};
    view.history.reset(pages[0]);
  }

  void TearDown() override {
    window.close();
  }

  doc::Page& cur() { return pages[page]; }

  // One frame with the pointer at `p` and button 0 held or not; `events`
  // are the frame's key and text events.
  void frame(ImVec2 p, bool down, std::vector<SDL_Event> events = {}) {
    // Every frame here carries input: move the page's revision on, as the
    // application does, so the end-of-frame compare looks at the cards.
    ++cur().revision;
    clock += 1.0 / 60;
    std::vector<SDL_Event*> evs;
    for (auto& e : events) evs.push_back(&e);
    view.editor_input(ws(), evs);
    std::vector<ui::keys::KeyEvent> kev;
    for (auto* e : evs)
      if (e && e->type == SDL_KEYDOWN) kev.push_back(key(*e));
    view.keys(ws(), kev, ui::keys::Gate{}, area);
    for (const Request& r : std::exchange(view.requests, {}))
      if (r.kind == Request::Shortcut && (r.action == ui::keys::Action::NewTerminal || r.action == ui::keys::Action::NewAgent))
        view.new_component(ws(), r.action == ui::keys::Action::NewTerminal ? doc::Kind::Terminal : doc::Kind::Agent,
                           r.action == ui::keys::Action::NewAgent ? "claude" : "", area);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60;
    io.MousePos = p;
    io.MouseDown[0] = down;
    io.KeyShift = false;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##central", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollWithMouse);
    view.frame(ws(), area, clock);
    ImGui::End();
    ImGui::Render();
    view.end_of_frame(ws(), down, false, clock + 1);
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  }

  static ui::keys::KeyEvent key(const SDL_Event& e) {
    ui::keys::KeyEvent k;
    const auto sym = e.key.keysym.sym;
    k.logical = sym == SDLK_n   ? ui::keys::Key::N
                : sym == SDLK_z ? ui::keys::Key::Z
                : sym == SDLK_t ? ui::keys::Key::T
                : sym == SDLK_a ? ui::keys::Key::A
                                : ui::keys::Key::Other;
    k.mods = {bool(e.key.keysym.mod & KMOD_CTRL), bool(e.key.keysym.mod & KMOD_SHIFT), false};
    return k;
  }
  static SDL_Event keydown(SDL_Keycode k, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    e.key.keysym.mod = mod;
    return e;
  }
  // One text event (SDL carries at most 31 bytes in one).
  static SDL_Event text(std::string_view s) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    s = s.substr(0, sizeof e.text.text - 1);
    std::copy(s.begin(), s.end(), e.text.text);
    return e;
  }

  // Press at a, move to b over a few frames, release.
  void drag(ImVec2 a, ImVec2 b, const std::function<void()>& mid = {}) {
    frame(a, false);
    frame(a, true);
    for (int i = 1; i <= 6; ++i) frame({a.x + (b.x - a.x) * i / 6, a.y + (b.y - a.y) * i / 6}, true);
    if (mid) mid();
    frame(b, false);
    frame(b, false);
  }

  ImVec2 on_screen(Vec2 w) {
    const Vec2 s = to_screen(cur().cam, area, w);
    return {s.x, s.y};
  }

  std::filesystem::path shot(const std::string& name) {
    std::vector<unsigned char> px(std::size_t(kW) * kH * 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    std::vector<unsigned char> flipped(px.size());
    for (int y = 0; y < kH; ++y)
      std::copy_n(&px[std::size_t(kH - 1 - y) * kW * 4], kW * 4, &flipped[std::size_t(y) * kW * 4]);
    const auto dir = qmgui::shots_dir();
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    EXPECT_TRUE(stbi_write_png(path.c_str(), kW, kH, 4, flipped.data(), kW * 4));
    return path;
  }
};

TEST_F(CanvasWindow, CreateDragSnapDropResizeUndoAndType) {
  // Every kind, the first four by their shortcuts.
  frame({5, 5}, false, {keydown(SDLK_z)});
  const std::uint64_t zone = selection.at(0);
  frame({5, 5}, false, {keydown(SDLK_n)});
  const std::uint64_t note = selection.at(0);
  focused.reset();
  frame({5, 5}, false, {keydown(SDLK_t, KMOD_CTRL | KMOD_SHIFT)});
  frame({5, 5}, false, {keydown(SDLK_a, KMOD_CTRL | KMOD_SHIFT)});
  view.new_component(ws(), doc::Kind::File, "", area);
  std::map<doc::Kind, int> kinds;
  for (const auto& n : cur().nodes) ++kinds[n.kind];
  EXPECT_EQ(kinds.size(), 5u);

  // A clean layout: the zone on the left, the note and a target card apart.
  view.fly.reset();
  cur().cam = {{0, 0}, 1};
  for (auto& n : cur().nodes) {
    if (n.id == zone) n.rect = {{40, 80}, {540, 700}};
    else if (n.id == note) n.rect = {{700, 100}, {900, 260}};
    else if (n.kind == doc::Kind::File) n.rect = {{1000, 600}, {1260, 780}};
    else n.rect = {{3000, 3000 + float(n.id) * 500}, {3400, 3300 + float(n.id) * 500}};
  }
  cur().find(note)->parent.reset();
  cur().resort();
  selection.clear();
  focused.reset();
  frame({5, 5}, false);

  // Drag the note by its header so its left edge comes 4 px from the file's.
  bool guide_seen = false;
  drag({720, 110}, {1024, 410}, [&] {
    guide_seen = !view.guides.empty();
    shot("canvas-snap-guide.png");
  });
  EXPECT_TRUE(guide_seen);
  EXPECT_EQ(cur().find(note)->rect.min.x, 1000);

  // Drop it into the zone.
  drag({1020, 410}, {120, 300});
  EXPECT_EQ(cur().find(note)->parent, zone);
  const doc::Rect before = cur().find(note)->rect;

  // Resize by the selection's bottom-right corner.
  selection = {note};
  const ImVec2 corner = on_screen(before.max);
  drag(corner, {corner.x + 100, corner.y + 60});
  // The press landed on the note's body, so its editor opened: Escape closes it.
  EXPECT_TRUE(view.editor_focused());
  frame({5, 5}, false, {keydown(SDLK_ESCAPE)});
  frame({5, 5}, false);
  EXPECT_FALSE(view.editor_focused());
  const doc::Rect resized = cur().find(note)->rect;
  EXPECT_EQ(resized.max.x, before.max.x + 100);
  EXPECT_EQ(resized.max.y, before.max.y + 60);

  // Undo and redo the resize.
  frame({5, 5}, false, {keydown(SDLK_z, KMOD_CTRL)});
  EXPECT_EQ(cur().find(note)->rect, before);
  frame({5, 5}, false, {keydown(SDLK_z, KMOD_CTRL | KMOD_SHIFT)});
  EXPECT_EQ(cur().find(note)->rect, resized);

  // Open the editor on the note's body and type.
  const ImVec2 body = on_screen({before.min.x + 30, before.min.y + 70});
  frame(body, false);
  frame(body, true);
  frame(body, false);
  frame(body, false);
  EXPECT_TRUE(view.editor_focused());
  frame(body, false, {text("Hello"), text(", "), text("canvas")});
  frame(body, false, {keydown(SDLK_RETURN), text("second line")});
  EXPECT_EQ(cur().find(note)->text, "Hello, canvas\nsecond line");
  // A long line wraps inside the note; Ctrl+Z inside the field takes it back.
  std::vector<SDL_Event> typed;  // one event per character, as a keyboard sends them
  for (char c : std::string(" that goes on and on until it no longer fits the width of the note"))
    typed.push_back(text(std::string(1, c)));
  frame(body, false, typed);
  EXPECT_EQ(cur().find(note)->text.size(), 25u + 66u);
  shot("canvas-editor-wrapped.png");
  frame(body, false, {keydown(SDLK_z, KMOD_CTRL)});
  EXPECT_EQ(cur().find(note)->text, "Hello, canvas\nsecond line");
  shot("canvas-editor.png");
}

TEST_F(CanvasWindow, SeededCanvasAtThreeZooms) {
  doc::Page& p = cur();
  auto add = [&](doc::Kind k, doc::Rect r, std::optional<std::uint64_t> parent, std::string name, std::string text = {},
                 std::string path = {}) {
    doc::Node n;
    n.id = next_id++;
    n.kind = k;
    n.rect = r;
    n.parent = parent;
    n.name = std::move(name);
    n.text = std::move(text);
    n.path = std::move(path);
    n.color = std::uint8_t(n.id % 6);
    if (doc::is_terminal(k)) n.status = doc::Status::Running;
    p.nodes.push_back(n);
    return n.id;
  };
  const auto zone = add(doc::Kind::Zone, {{0, 0}, {1200, 760}}, std::nullopt, "Workspace");
  add(doc::Kind::Note, {{40, 60}, {360, 280}}, zone, "Plan", "Ship the canvas.\nThen the editor and the menus.");
  add(doc::Kind::File, {{400, 60}, {1040, 580}}, zone, "main.cpp",
      "#include <cstdio>\n\n// Entry point\nint main() {\n  std::puts(\"hello\");\n  return 0;\n}\n", "src/main.cpp");
  add(doc::Kind::Terminal, {{40, 320}, {360, 700}}, zone, "Terminal 1", {}, "/tmp");
  add(doc::Kind::Agent, {{1300, 0}, {2020, 440}}, std::nullopt, "Agent 1");
  add(doc::Kind::Note, {{1300, 500}, {1620, 720}}, std::nullopt, "Note 2", "");
  p.resort();
  p.fix_orders();
  struct Shot {
    float zoom;
    const char* name;
  } shots[] = {{1, "canvas-zoom-1.png"}, {0.3f, "canvas-zoom-0.3.png"}, {4, "canvas-zoom-4.png"}};
  for (const auto& s : shots) {
    p.cam = fit_camera(p.cam, area, doc::Rect{{0, 0}, {2020, 760}});
    p.cam = zoom_about_centre(p.cam, area, s.zoom / p.cam.zoom);
    if (s.zoom == 4) p.cam.pos = {380, 40};
    frame({-100, -100}, false);
    frame({-100, -100}, false);
    const auto path = shot(s.name);
    const auto img = qmgui::read_png(path);
    ASSERT_TRUE(img);
    // Not a blank window: the background and the cards differ somewhere.
    bool varied = false;
    const auto c0 = img->at(2, 2);
    for (int y = 0; y < kH && !varied; y += 7)
      for (int xx = 0; xx < kW && !varied; xx += 7) varied = !(img->at(xx, y) == c0);
    EXPECT_TRUE(varied) << s.name;
  }
}

}  // namespace
