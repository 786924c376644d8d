// vim and top in a terminal card against the same programs in xterm at the
// same columns and rows under the same X server. What can be told exactly is
// checked on the card's screen (vim's "~" column and status line, top's
// header); the pictures are kept side by side in the screenshots folder
// (<name>-card-vs-xterm.png) for a person to compare.
#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "gui/gl_window.hpp"
#include "gui/harness.hpp"
#include "gui/spawned.hpp"
#include "term/grid.hpp"
#include "ui/canvas/paint.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/term/cards.hpp"
#include "ui/term/keys.hpp"
#include "ui/term/paint.hpp"
#include "ui/term/process_actions.hpp"
#include "ui/term/upkeep.hpp"
#include "ui/kit/theme.hpp"

namespace {

using namespace ui::terminal;
namespace fs = std::filesystem;
constexpr int kW = 1000, kH = 700;
constexpr std::uint64_t kCard = 7;

std::string read_all(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class TermLook : public ::testing::Test {
protected:
  std::unique_ptr<qmgui::Xvfb> x;
  std::unique_ptr<qmgui::TempDir> home;
  qmgui::GlWindow window;
  fs::path xterm;

  std::vector<doc::Page> pages{doc::Page{}};
  Terms terms;
  OpenFiles open_files;
  std::optional<std::uint64_t> focused;
  std::optional<TermSelection> selection;
  std::vector<std::string> toasts;
  ui::canvas::TerminalBodyPainter painter =
      body_painter(terms, focused, selection);

  void SetUp() override {
    xterm = qmgui::on_path("xterm");
    if (xterm.empty() || qmgui::on_path("vim").empty() ||
        qmgui::on_path("top").empty())
      GTEST_SKIP() << "xterm, vim or top is not installed (apt-get install "
                      "xterm vim procps)";
    x = qmgui::Xvfb::start(kW, kH);
    ASSERT_TRUE(x);
    home = std::make_unique<qmgui::TempDir>();
    setenv("DISPLAY", x->display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    setenv("SHELL", "/bin/sh", 1);
    setenv("HOME", home->path().c_str(), 1);
    setenv("ENV", "", 1);
    // Both sides run under the same locale and the same empty HOME (no
    // .vimrc, no toprc).
    setenv("LANG", "C.UTF-8", 1);
    const std::string failed =
        window.open("terminal", kW, kH, SDL_WINDOW_SHOWN);
    ASSERT_TRUE(failed.empty()) << failed;
    pages[0].id = 1;
    std::ofstream(home->path() / "notes.txt")
        << "Shopping list\n\teggs\n\tbread\nDone.\n";
  }

  // Pixels of `n` cells from (row, col) in the card's picture (zoom 1).
  struct Cell {
    int x0, y0, x1, y1;
  };
  static Cell cell_box(int row, int col, int n = 1) {
    const float gx = kBodyInset + kGridLeft, gy = kHeader + kGridTop;
    const float w = ::term::kCellWidth, l = kLineHeight;
    return {int(gx + float(col) * w), int(gy + float(row) * l),
            int(gx + float(col + n) * w), int(gy + float(row + 1) * l)};
  }

  void TearDown() override {
    terms.clear();
    window.close();
  }

  ActionEnv env() {
    return ActionEnv{pages,
                     0,
                     terms,
                     open_files,
                     home->path().string(),
                     {},
                     [this](std::string t, ui::toast::Level) {
                       toasts.push_back(std::move(t));
                     },
                     {}};
  }

  doc::Node &card() { return pages[0].nodes[0]; }

  void frame() {
    ui::FrameInput input;
    SDL_Event e;
    while (SDL_PollEvent(&e))
      input.events.push_back({e, false});
    terminal_input(input, terms, selection, pages[0], focused, 0, {});
    terminal_upkeep(pages, terms, 0, &open_files);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({float(kW), float(kH)});
    ImGui::Begin("canvas", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    ui::canvas::CardFacts facts;
    facts.focused = focused == card().id;
    ui::canvas::paint_card(ImGui::GetWindowDrawList(), card(),
                           {{card().rect.min.x, card().rect.min.y},
                            {card().rect.max.x, card().rect.max.y}},
                           1, facts, &painter, nullptr);
    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, kW, kH);
    glClearColor(0.1f, 0.1f, 0.1f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window.window());
  }

  std::vector<std::string> screen_rows() {
    std::vector<std::string> out;
    auto it = terms.find(kCard);
    if (it == terms.end())
      return out;
    const ::term::Screen &s = it->second.parser.screen();
    for (int r = 0; r < s.rows; ++r)
      out.push_back(it->second.parser.text_between(r, 0, r, s.cols));
    return out;
  }
  std::string screen_text() {
    std::string all;
    for (const std::string &row : screen_rows())
      all += row + "\n";
    return all;
  }

  template <class F> bool frames_until(F pred) {
    return qmgui::eventually(
        [&] {
          frame();
          return pred();
        },
        std::chrono::seconds(30));
  }

  // The program has left the screen to the card's shell: the alternate
  // screen is gone and the prompt shows.
  bool back_at_prompt(const std::string &program_mark) {
    const std::string text = screen_text();
    return text.find(program_mark) == std::string::npos &&
           text.find_first_of("#$") != std::string::npos;
  }

  // The card as it shows now, cut out of the window, once the font atlas
  // has every glyph the screen needs.
  fs::path save_card(const std::string &name) {
    frame();
    ui::theme::settle_fonts(60000);
    frame();
    std::vector<unsigned char> px(std::size_t(kW) * kH * 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    const int x0 = int(card().rect.min.x), y0 = int(card().rect.min.y);
    const int w = int(card().rect.max.x) - x0, h = int(card().rect.max.y) - y0;
    std::vector<unsigned char> out(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      std::copy_n(
          &px[(std::size_t(kH - 1 - (y0 + y)) * kW + std::size_t(x0)) * 4],
          std::size_t(w) * 4, &out[std::size_t(y) * w * 4]);
    const fs::path dir = qmgui::shots_dir();
    fs::create_directories(dir);
    const fs::path path = dir / name;
    EXPECT_TRUE(stbi_write_png(path.c_str(), w, h, 4, out.data(), w * 4));
    return path;
  }

  // Starts the card on `command` and focuses the window for X key input.
  void start_card(const std::string &command) {
    doc::Node n;
    n.id = kCard;
    n.kind = doc::Kind::Terminal;
    n.name = "Terminal";
    n.rect = {{20, 20}, {20 + 860, 20 + 560}};
    n.command = command;
    pages[0].nodes.assign(1, n);
    ActionEnv e = env();
    ASSERT_TRUE(start_new_card(e, card(), {}))
        << (toasts.empty() ? "" : toasts[0]);
    focused = kCard;
    frame();
    auto [rc, found] =
        qmgui::run_tool(*x, {"xdotool", "search", "--name", "^terminal$"});
    ASSERT_EQ(rc, 0);
    qmgui::run_tool(*x, {"xdotool", "windowfocus", "--sync",
                         found.substr(0, found.find('\n'))});
    frame();
  }

  // The same command in an xterm of the card's columns and rows, raised over
  // the window; a screenshot once `ready` exists (when given) and two
  // consecutive grabs of the xterm agree. Empty when xterm could not show it.
  fs::path xterm_shot(const std::string &command, const std::string &name,
                      const fs::path &ready = {}) {
    const std::string geometry =
        fmt::format("{}x{}+0+0", card().cols, card().rows);
    qmgui::Spawned xt({xterm.string(),
                       "-name",
                       "qmlookref",
                       "-geometry",
                       geometry,
                       "-tn",
                       "xterm-256color",
                       "-fa",
                       "DejaVu Sans Mono",
                       "-fs",
                       "10",
                       "-bg",
                       "black",
                       "-fg",
                       "#d0d0d0",
                       "+sb",
                       "-e",
                       "/bin/sh",
                       "-c",
                       "cd \"$HOME\" && " + command});
    if (!xt.started())
      return {};
    auto [rc, found] = qmgui::run_tool(
        *x, {"xdotool", "search", "--sync", "--classname", "qmlookref"});
    if (rc != 0)
      return {};
    const std::string id = found.substr(0, found.find('\n'));
    if (!ready.empty() && !qmgui::eventually([&] { return fs::exists(ready); },
                                             std::chrono::seconds(30)))
      return {};
    const fs::path dir = qmgui::shots_dir();
    const fs::path path = dir / name;
    // Drawn: more ink than an empty xterm's cursor, and the same twice.
    std::string last;
    const bool steady = qmgui::eventually(
        [&] {
          if (qmgui::run_tool(*x, {"import", "-window", id, path.string()})
                  .first != 0)
            return false;
          std::optional<qmgui::Image> img = qmgui::read_png(path);
          if (!img)
            return false;
          int ink = 0;
          for (int yy = 0; yy < img->height; ++yy)
            for (int xx = 0; xx < img->width; ++xx)
              ink += img->at(xx, yy) != qmgui::Rgb{};
          std::string now = read_all(path);
          const bool same = ink > 1000 && now == last;
          last = std::move(now);
          return same;
        },
        std::chrono::seconds(30));
    return steady ? path : fs::path{};
  }

  void side_by_side(const fs::path &card_png, const fs::path &xterm_png,
                    const std::string &name) {
    ASSERT_FALSE(xterm_png.empty()) << "xterm did not settle on " << name;
    auto [rc, out] = qmgui::run_tool(
        *x, {"convert", card_png.string(), xterm_png.string(), "-background",
             "gray30", "-gravity", "north", "+append",
             (qmgui::shots_dir() / (name + "-card-vs-xterm.png")).string()});
    EXPECT_EQ(rc, 0) << out;
  }
};

TEST_F(TermLook, VimShowsItsColumnOfTildesAndStatusLineAsInXterm) {
  start_card("vim --clean notes.txt");
  // The buffer's lines, "~" on every row past them, the file's line in the
  // status line.
  ASSERT_TRUE(frames_until([&] {
    const auto rows = screen_rows();
    return rows.size() > 6 &&
           rows.back().find("\"notes.txt\" 4L") != std::string::npos;
  })) << screen_text();
  const auto rows = screen_rows();
  EXPECT_EQ(rows[0].substr(0, 13), "Shopping list");
  EXPECT_EQ(rows[1].substr(0, 12), "        eggs");
  EXPECT_EQ(rows[3].substr(0, 5), "Done.");
  for (std::size_t r = 4; r + 1 < rows.size(); ++r)
    EXPECT_EQ(rows[r].substr(0, 1), "~") << "row " << r;
  EXPECT_NE(rows.back().find("All"), std::string::npos) << rows.back();
  // vim draws its filler lines in bright blue.
  EXPECT_EQ(terms.at(kCard).parser.screen().at(4, 0).fg,
            ::term::Color::indexed(12));
  const fs::path card_png = save_card("look-vim-card.png");
  const std::optional<qmgui::Image> img = qmgui::read_png(card_png);
  ASSERT_TRUE(img);
  const appearance::Palette &pal = ui::theme::tok::PALETTE;
  // The "~" of row 4 shows in the palette's bright blue: its strongest pixel
  // is near that colour (a thin stroke never quite reaches it), not the
  // greyish blur of a glyph drawn too small (about 180 away).
  const Cell tilde = cell_box(4, 0);
  qmgui::Rgb best{};
  for (int y = tilde.y0; y < tilde.y1; ++y)
    for (int x = tilde.x0; x < tilde.x1; ++x)
      if (img->at(x, y).b > best.b)
        best = img->at(x, y);
  const appearance::Rgb blue = pal.ansi[12];
  EXPECT_LT(std::abs(best.r - blue.r) + std::abs(best.g - blue.g) +
                std::abs(best.b - blue.b),
            130)
      << best.r << "," << best.g << "," << best.b;
  // The ruler's "All" ends one column before the last: the grid spans the
  // card, so there is ink in the last columns of the status line.
  const Cell all = cell_box(int(rows.size()) - 1, card().cols - 4, 3);
  const appearance::Rgb bg = pal.background;
  int ink = 0;
  for (int y = all.y0; y < all.y1; ++y)
    for (int x = all.x0; x < all.x1; ++x)
      ink += img->at(x, y) != qmgui::Rgb{bg.r, bg.g, bg.b};
  EXPECT_GT(ink, 20) << "no text in the last columns";

  qmgui::run_tool(*x, {"xdotool", "type", "--delay", "20", ":q"});
  qmgui::run_tool(*x, {"xdotool", "key", "Return"});
  ASSERT_TRUE(frames_until([&] { return back_at_prompt("\"notes.txt\""); }))
      << screen_text();

  const fs::path ready = home->path() / "vim-ready";
  const fs::path ref = xterm_shot(
      fmt::format("vim --clean --cmd 'au VimEnter * call timer_start(0, {{-> "
                  "writefile([], \"{}\")}})' notes.txt",
                  ready.string()),
      "look-vim-xterm.png", ready);
  side_by_side(card_png, ref, "look-vim");
}

TEST_F(TermLook, TopShowsItsHeaderAsInXterm) {
  // A long delay: one picture, not a moving one.
  start_card("top -d 100");
  ASSERT_TRUE(frames_until([&] {
    const auto rows = screen_rows();
    return rows.size() > 8 && rows[0].starts_with("top - ") &&
           rows[1].starts_with("Tasks:") &&
           screen_text().find("COMMAND") != std::string::npos;
  })) << screen_text();
  const auto rows = screen_rows();
  EXPECT_NE(rows[0].find("load average:"), std::string::npos) << rows[0];
  EXPECT_TRUE(rows[2].starts_with("%Cpu(s):")) << rows[2];
  EXPECT_NE(screen_text().find("PID USER"), std::string::npos);
  const fs::path card_png = save_card("look-top-card.png");

  qmgui::run_tool(*x, {"xdotool", "key", "q"});
  ASSERT_TRUE(frames_until([&] { return back_at_prompt("load average:"); }))
      << screen_text();

  side_by_side(card_png, xterm_shot("top -d 100", "look-top-xterm.png"),
               "look-top");
}

} // namespace
