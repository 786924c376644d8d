// A terminal card in a real OpenGL window under a private Xvfb, driven as the
// application drives it: the card painter with the terminal body hook, the
// per-frame upkeep, and the focused card taking real X keyboard input
// (xdotool). A colour printf shows on the card, and typed text reaches the
// shell.
#include <SDL_opengl.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>

#include "gui/gl_window.hpp"
#include "gui/harness.hpp"
#include "ui/canvas/paint.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/icons.hpp"
#include "ui/term/process_actions.hpp"
#include "ui/term/cards.hpp"
#include "ui/term/keys.hpp"
#include "ui/term/upkeep.hpp"
#include "ui/kit/theme.hpp"

namespace {

using namespace ui::terminal;
constexpr int kW = 1000, kH = 640;

class TermWindow : public ::testing::Test {
 protected:
  std::unique_ptr<qmgui::Xvfb> x;
  std::unique_ptr<qmgui::TempDir> home;
  qmgui::GlWindow window;

  std::vector<doc::Page> pages{doc::Page{}};
  Terms terms;
  OpenFiles open_files;
  std::optional<std::uint64_t> focused;
  std::optional<TermSelection> selection;
  std::vector<std::string> toasts;
  ui::canvas::TerminalBodyPainter painter = body_painter(terms, focused, selection);

  void SetUp() override {
    x = qmgui::Xvfb::start(kW, kH);
    ASSERT_TRUE(x);
    home = std::make_unique<qmgui::TempDir>();
    setenv("DISPLAY", x->display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    // A plain, predictable shell for the card.
    setenv("SHELL", "/bin/sh", 1);
    setenv("HOME", home->path().c_str(), 1);
    setenv("ENV", "", 1);
    const std::string failed = window.open("terminal", kW, kH, SDL_WINDOW_SHOWN);
    ASSERT_TRUE(failed.empty()) << failed;
    pages[0].id = 1;
  }

  void TearDown() override {
    terms.clear();
    window.close();
  }

  ActionEnv env() {
    return ActionEnv{pages, 0, terms, open_files, home->path().string(), {},
                     [this](std::string t, ui::toast::Level) { toasts.push_back(std::move(t)); }, {}};
  }

  // One frame as the application runs it: events, the focused terminal's
  // keys, the upkeep, then the card painted with the terminal body hook.
  void frame() {
    ui::FrameInput input;
    SDL_Event e;
    while (SDL_PollEvent(&e)) input.events.push_back({e, false});
    terminal_input(input, terms, selection, pages[0], focused, 0, {});
    terminal_upkeep(pages, terms, 0, &open_files);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({float(kW), float(kH)});
    ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    const doc::Node& card = pages[0].nodes[0];
    ui::canvas::CardFacts facts;
    facts.focused = focused == card.id;
    ui::canvas::paint_card(ImGui::GetWindowDrawList(), card,
                           {{card.rect.min.x, card.rect.min.y}, {card.rect.max.x, card.rect.max.y}}, 1, facts, &painter,
                           nullptr);
    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, kW, kH);
    glClearColor(0.1f, 0.1f, 0.1f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window.window());
  }

  std::string screen_text() {
    auto it = terms.find(7);
    if (it == terms.end()) return {};
    const ::term::Screen& s = it->second.parser.screen();
    return it->second.parser.text_between(0, 0, s.rows - 1, s.cols);
  }

  // Frames until the card's screen shows `text`.
  bool frames_until(const std::string& text) {
    return qmgui::eventually(
        [&] {
          frame();
          return screen_text().find(text) != std::string::npos;
        },
        std::chrono::seconds(20));
  }

  std::vector<unsigned char> pixels() {
    std::vector<unsigned char> px(std::size_t(kW) * kH * 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    std::vector<unsigned char> flipped(px.size());
    for (int y = 0; y < kH; ++y)
      std::copy_n(&px[std::size_t(kH - 1 - y) * kW * 4], kW * 4, &flipped[std::size_t(y) * kW * 4]);
    return flipped;
  }

  std::filesystem::path save(const std::vector<unsigned char>& px, const std::string& name) {
    const auto dir = qmgui::shots_dir();
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    EXPECT_TRUE(stbi_write_png(path.c_str(), kW, kH, 4, px.data(), kW * 4));
    return path;
  }
};

TEST_F(TermWindow, ColourOutputShowsAndTypingReachesTheShell) {
  doc::Node card;
  card.id = 7;
  card.kind = doc::Kind::Terminal;
  card.name = "Terminal";
  card.rect = {{40, 40}, {40 + 820, 40 + 500}};
  card.command = "printf '\\033[41m  RED-BLOCK  \\033[0m \\033[1;32mgreen\\033[0m\\n'";
  pages[0].nodes.push_back(card);
  ActionEnv e = env();
  ASSERT_TRUE(start_new_card(e, pages[0].nodes[0], {})) << (toasts.empty() ? "" : toasts[0]);
  focused = 7;
  ASSERT_TRUE(frames_until("RED-BLOCK")) << screen_text();
  frame();

  // The red block is drawn in the palette's terminal red.
  const appearance::Rgb red = ui::theme::tok::PALETTE.ansi[1];
  auto px = pixels();
  int reds = 0;
  for (std::size_t i = 0; i + 3 < px.size(); i += 4)
    reds += px[i] == red.r && px[i + 1] == red.g && px[i + 2] == red.b;
  save(px, "term-colour-printf.png");
  EXPECT_GT(reds, 11 * 7 * 12) << "red cells on the card";

  // Real keyboard input through X: the focused card takes it.
  auto [rc, found] = qmgui::run_tool(*x, {"xdotool", "search", "--name", "^terminal$"});
  ASSERT_EQ(rc, 0);
  const std::string id = found.substr(0, found.find('\n'));
  qmgui::run_tool(*x, {"xdotool", "windowfocus", "--sync", id});
  frame();
  qmgui::run_tool(*x, {"xdotool", "type", "--delay", "15", "echo typed-$((6*7))"});
  qmgui::run_tool(*x, {"xdotool", "key", "Return"});
  EXPECT_TRUE(frames_until("typed-42")) << screen_text();
  frame();
  save(pixels(), "term-typed.png");
}

// Greek, Cyrillic and CJK printed by a program come out in their own letters
// (the atlas gains them from the system's fonts), not as "?".
TEST_F(TermWindow, EveryScriptPrintsInItsOwnLetters) {
  doc::Node card;
  card.id = 7;
  card.kind = doc::Kind::Terminal;
  card.name = "Terminal";
  card.rect = {{40, 40}, {40 + 820, 40 + 500}};
  card.command = "printf '\\350\\252\\236 \\316\\225\\316\\273\\316\\273\\316\\267\\316\\275\\316\\271\\316\\272\\316\\254 "
                 "\\320\\237\\321\\200\\320\\270\\320\\262\\320\\265\\321\\202, README.md: ok.\\n'";
  pages[0].nodes.push_back(card);
  ActionEnv e = env();
  ASSERT_TRUE(start_new_card(e, pages[0].nodes[0], {})) << (toasts.empty() ? "" : toasts[0]);
  ASSERT_TRUE(frames_until("README.md: ok.")) << screen_text();
  EXPECT_NE(screen_text().find("\u8a9e \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u041f\u0440\u0438\u0432\u0435\u0442"),
            std::string::npos)
      << screen_text();
  // The painted frame notes what the atlas lacks; the next atlas has it.
  frame();
  ui::theme::settle_fonts(60000);
  frame();
  const ImFont* mono = ui::theme::font(ui::theme::Family::Monospace, ui::terminal::font_size(1));
  ASSERT_NE(mono, nullptr);
  for (char32_t c : {U'\u8a9e', U'\u0395', U'\u03ac', U'\u041f', U'\u0442'})
    EXPECT_NE(mono->FindGlyphNoFallback(ImWchar(c)), nullptr) << std::hex << std::uint32_t(c);
  EXPECT_EQ(ui::theme::font_status().unavailable, 0u);
  save(pixels(), "term-scripts.png");
}

}  // namespace
