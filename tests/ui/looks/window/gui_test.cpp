// Fonts, icons and style in a real window: SDL2 + OpenGL3 + Dear ImGui under
// Xvfb. Each test renders one frame, reads the back buffer before the swap
// and writes it as a PNG into png/ of the build tree for a person to look at.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "appearance/palette.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/theme.hpp"

namespace {

using appearance::Rgb;
using appearance::custom::Font;
using namespace ui;

// Tests draw at these coordinates and then read the same numbers back as Frame pixels, so they
// count on one drawable pixel per window point.
constexpr int kWidth = 1100;
constexpr int kHeight = 760;

struct Pixel {
  int r, g, b, a;
};

struct Frame {
  int w = 0, h = 0;
  std::vector<unsigned char> rgba;  // top row first

  // Nothing checks the range: x must lie in 0..w-1 and y in 0..h-1. With w = 1100, at(2, 1) starts
  // at byte (1 * 1100 + 2) * 4 = 4408.
  Pixel at(int x, int y) const {
    const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  // Pixels in the box that differ from the colour by more than tol in any channel.
  int differing(int x0, int y0, int x1, int y1, Rgb bg, int tol = 24) const {
    // The box is half open, so (0, 0, 40, 40) covers 1600 pixels and leaves out column 40 and row
    // 40. It must lie inside the frame, because at() does not clip.
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        Pixel p = at(x, y);
        // The comparison is strict and leaves alpha out: with tol 24 a channel that is off by 24
        // still counts as background and one off by 25 does not. A tol of 0 counts every change of
        // colour.
        if (std::abs(p.r - bg.r) > tol || std::abs(p.g - bg.g) > tol || std::abs(p.b - bg.b) > tol) ++n;
      }
    return n;
  }
  // The ASSERT needs a function that returns void, and on failure it leaves only this function:
  // the calling test is marked failed but carries on with its pixel checks.
  void write_png(const std::string& name) const {
    std::filesystem::create_directories(QM_PNG_DIR);
    const std::string path = std::string(QM_PNG_DIR) + "/" + name;
    ASSERT_NE(stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4), 0) << path;
  }
};

// All tests share this one SDL window, GL context and ImGui context. The handles are static so
// that the free function render() can reach them. Fonts and style live in the shared ImGui context
// and outlast a test, so a test that depends on them sets them itself.
class Window : public ::testing::Environment {
 public:
  static inline SDL_Window* window = nullptr;
  static inline SDL_GLContext gl = nullptr;

  void SetUp() override {
    // ASSERT_STREQ accepts a null pointer, so an unset variable gives a plain failure instead of a
    // crash. A fatal failure in this set-up keeps googletest from running the tests, which would
    // otherwise use null handles.
    ASSERT_STREQ(std::getenv("SDL_VIDEODRIVER"), "x11") << "run through run_xvfb.sh";
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // SDL reads these attributes when it creates the window and the context, so they have to come
    // first. Core profile 3.3 goes with the "#version 330" handed to the ImGui backend below.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow("appearance", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    gl = SDL_GL_CreateContext(window);
    ASSERT_NE(gl, nullptr) << SDL_GetError();
    SDL_GL_MakeCurrent(window, gl);
    ImGui::CreateContext();
    // Without a file name ImGui neither loads nor saves its ini file, so no layout is carried from
    // one run to the next.
    ImGui::GetIO().IniFilename = nullptr;
    // Both backends keep their state in the current ImGui context and the second one also needs a
    // current GL context, hence their place at the end.
    ASSERT_TRUE(ImGui_ImplSDL2_InitForOpenGL(window, gl));
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330"));
  }

  // This undoes SetUp in reverse: the backends release their objects while the ImGui and GL
  // contexts still exist, and the window goes after the context made for it.
  void TearDown() override {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
  }
};

// One frame: draw() paints into the background draw list; the back buffer is
// read before the swap.
Frame render(const std::function<void(ImDrawList*)>& draw) {
  // Emptying the queue hands pending window events to the backend before it starts the frame.
  SDL_Event e;
  while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
  // The backends go before ImGui::NewFrame(): the GL one creates its device objects if they are
  // missing, including the font texture, and the SDL one fills in the display size and the time
  // step that NewFrame() needs.
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  // The background list belongs to no ImGui window, so its coordinates count from the top left
  // corner of the display with no padding or clipping by a window.
  draw(ImGui::GetBackgroundDrawList());
  ImGui::Render();
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(Window::window, &w, &h);
  glViewport(0, 0, w, h);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  Frame f;
  f.w = w;
  f.h = h;
  // The cast widens the product before it is multiplied out. A 1100 x 760 frame takes 3,344,000
  // bytes.
  f.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  // The contents of the back buffer are undefined once it has been swapped, so the read has to
  // finish before SDL_GL_SwapWindow.
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::vector<unsigned char> raw(f.rgba.size());
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  // With h = 760, row 0 of the frame comes from raw row 759 and row 759 from raw row 0. Afterwards
  // Frame and ImGui agree that y grows downwards.
  for (int y = 0; y < h; ++y)  // GL's first row is the bottom one
    std::copy_n(&raw[static_cast<std::size_t>(h - 1 - y) * w * 4], w * 4, &f.rgba[static_cast<std::size_t>(y) * w * 4]);
  SDL_GL_SwapWindow(Window::window);
  return f;
}

const appearance::Palette& dark_palette() { return appearance::DEFAULT_DARK_PALETTE; }

void fill(ImDrawList* dl, ImVec2 a, ImVec2 b, Rgb c) { dl->AddRectFilled(a, b, theme::col(c)); }

// ---- Fonts -----------------------------------------------------------------

struct FamilyRow {
  theme::Family family;
  float size;
};
// The order and sizes also fix where each line lands: render_fonts and the test that looks for ink
// both walk this table with the same steps.
constexpr FamilyRow kRows[] = {
    {theme::Family::Proportional, 13.5f}, {theme::Family::Medium, 13.5f},   {theme::Family::Semibold, 15.0f},
    {theme::Family::Display, 32.0f},      {theme::Family::DisplayRegular, 24.0f},
    {theme::Family::Monospace, 12.0f},    {theme::Family::MonoBold, 12.0f},
};

// Fonts must be installed before the call, since the faces are looked up while the frame is drawn.
// The text is checked by position, so moving a line here means changing the boxes in the tests as
// well.
Frame render_fonts(const char* title) {
  const auto& p = dark_palette();
  return render([&](ImDrawList* dl) {
    fill(dl, ImVec2(0, 0), ImVec2(kWidth, kHeight), p.background);
    float y = 16;
    dl->AddText(theme::font(theme::TextStyle::Heading), 15.0f, ImVec2(16, y), theme::col(p.text_quiet), title);
    // The first family row therefore starts at 16 + 30 = 46, the value the tests begin from.
    y += 30;
    for (const auto& row : kRows) {
      // std::to_string(13.5f) gives "13.500000" and its first four characters are "13.5". This
      // fits sizes with two digits before the point.
      std::string line = std::string(theme::family_name(row.family)) + " " + std::to_string(row.size).substr(0, 4) +
                         ": The quick brown fox jumps over the lazy dog 0123456789 ⌘⇧⌥ — “quoted” … é ß ж";
      // The lookup may return a face baked at a larger size, so the wanted size is passed to
      // AddText again and ImGui scales the glyphs to it.
      ImFont* f = theme::font(row.family, row.size);
      dl->AddText(f, row.size, ImVec2(16, y), theme::col(p.foreground), line.c_str());
      // A 13.5 row advances by 13.5 * 1.6 + 8 = 29.6, which puts the second row at 75.6.
      y += row.size * 1.6f + 8;
    }
    y += 8;
    for (auto style : {theme::TextStyle::Small, theme::TextStyle::Body, theme::TextStyle::Button,
                       theme::TextStyle::Heading, theme::TextStyle::Monospace}) {
      // The index is the enum's value and not the position in the loop, so these labels must stay
      // in the order of the values of TextStyle.
      const char* names[] = {"Small 11.5", "Body 13.5", "Button 12.5 medium", "Heading 15 semibold",
                             "Monospace 12"};
      dl->AddText(theme::font(style), theme::text_size(style), ImVec2(16, y), theme::col(p.foreground),
                  names[static_cast<int>(style)]);
      y += theme::text_size(style) * 1.8f;
    }
    // Box drawing for terminals, in the monospace family.
    dl->AddText(theme::font(theme::Family::Monospace, 12.0f), 12.0f, ImVec2(16, y), theme::col(p.foreground),
                "┌──┬──┐ │ab│cd│ └──┴──┘ ░▒▓█");
  });
}

TEST(Fonts, BothChoicesInstallEveryFamilyAndRenderText) {
  for (Font choice : {Font::Geist, Font::System}) {
    theme::install_fonts_with(choice, choice);
    for (int i = 0; i < theme::FAMILY_COUNT; ++i) {
      const auto fam = static_cast<theme::Family>(i);
      ASSERT_NE(theme::font(fam, 13.5f), nullptr) << theme::family_name(fam);
      const auto src = theme::face_source(fam);
      // The origin is checked for the compiled-in choice only. What the system choice finds
      // depends on the machine, and it may fall back to the same built-in faces.
      if (choice == Font::Geist) {
        EXPECT_TRUE(src.file.starts_with("geist:")) << src.file;
        EXPECT_FALSE(src.system);
      }
    }
    EXPECT_EQ(ImGui::GetIO().FontDefault, theme::font(theme::TextStyle::Body));
    const bool geist = choice == Font::Geist;
    const Frame f = render_fonts(geist ? "Font choice: geist (compiled in)" : "Font choice: system (fontconfig)");
    f.write_png(geist ? "fonts_geist.png" : "fonts_system.png");
    // Every row has ink.
    float y = 46;
    // This repeats the steps of render_fonts. For the first row the box runs from y = 46 to int(46
    // + 13.5 * 1.3) = 63, short of the next row at 75.6, so the ink of one row cannot make up for
    // an empty neighbour.
    for (const auto& row : kRows) {
      EXPECT_GT(f.differing(16, static_cast<int>(y), 600, static_cast<int>(y + row.size * 1.3f),
                            dark_palette().background),
                40)
          << theme::family_name(row.family);
      y += row.size * 1.6f + 8;
    }
  }
  // The faces differ by weight: semibold puts more ink on the page than regular.
  theme::install_fonts_with(Font::Geist, Font::Geist);
  // White text on black makes the red channel a measure of coverage, and summing it lets
  // half-covered edge pixels count for half. Each call renders a frame of its own, with the same
  // text, size and place, so only the face differs.
  auto ink = [](theme::Family fam) {
    const Frame f = render([&](ImDrawList* dl) {
      fill(dl, ImVec2(0, 0), ImVec2(kWidth, kHeight), Rgb{0, 0, 0});
      dl->AddText(theme::font(fam, 24), 24, ImVec2(10, 10), IM_COL32_WHITE, "Weight Weight Weight");
    });
    long sum = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 500; ++x) sum += f.at(x, y).r;
    return sum;
  };
  EXPECT_GT(ink(theme::Family::Semibold), ink(theme::Family::Medium));
  EXPECT_GT(ink(theme::Family::Medium), ink(theme::Family::Proportional));
  EXPECT_GT(ink(theme::Family::MonoBold), ink(theme::Family::Monospace));
}

TEST(Fonts, SystemFilesAreReadOncePerProcess) {
  theme::install_fonts_with(Font::System, Font::System);
  // The first installation has done whatever reading the system choice needs. Switching back and
  // forth afterwards must leave this count where it is.
  const int reads = theme::system_font_reads();
  theme::install_fonts_with(Font::Geist, Font::System);
  theme::install_fonts_with(Font::System, Font::Geist);
  theme::install_fonts_with(Font::System, Font::System);
  EXPECT_EQ(theme::system_font_reads(), reads);
  // On a machine without usable system fonts the family falls back to a built-in face, and then
  // there is no system file name to check.
  if (theme::face_source(theme::Family::Proportional).system) {
    EXPECT_FALSE(theme::face_source(theme::Family::Proportional).file.starts_with("geist:"));
  }
  // A path that cannot be read is remembered as empty and not read again.
  EXPECT_TRUE(theme::system_font("/nonexistent/font.ttf").empty());
  // The count is taken after the first failed lookup, so the test holds whether or not that
  // attempt itself counted as a read.
  const int after = theme::system_font_reads();
  EXPECT_TRUE(theme::system_font("/nonexistent/font.ttf").empty());
  EXPECT_EQ(theme::system_font_reads(), after);
}

// Run by the appearance_gui_no_system_fonts test, whose fontconfig knows no
// fonts at all.
TEST(NoSystemFonts, SystemChoiceFallsBackToTheCompiledInFaces) {
  // With ordinary system fonts the expectations below would fail, so the test runs only where the
  // environment variable announces a bare fontconfig.
  if (!std::getenv("QM_EXPECT_NO_SYSTEM_FONTS")) GTEST_SKIP() << "needs a fontconfig without fonts";
  theme::install_fonts_with(Font::System, Font::System);
  for (int i = 0; i < theme::FAMILY_COUNT; ++i) {
    const auto src = theme::face_source(static_cast<theme::Family>(i));
    EXPECT_TRUE(src.file.starts_with("geist:")) << src.file;
    EXPECT_FALSE(src.system);
  }
  const Frame f = render_fonts("Font choice: system, with no system fonts (falls back to geist)");
  f.write_png("fonts_system_missing.png");
  // The box is that of the first family row, which starts at y = 46.
  EXPECT_GT(f.differing(16, 46, 600, 64, dark_palette().background), 40);
}

TEST(Fonts, FontLookupPicksTheBakedSizeAtOrAbove) {
  theme::install_fonts_with(Font::Geist, Font::Geist);
  EXPECT_FLOAT_EQ(theme::font(theme::Family::Proportional, 13.5f)->FontSize, 13.5f);
  // 13.0 has no baked size of its own and goes up to 13.5. Above the largest size, as with 500,
  // the lookup settles for 48 instead of returning nothing.
  EXPECT_FLOAT_EQ(theme::font(theme::Family::Proportional, 13.0f)->FontSize, 13.5f);
  EXPECT_FLOAT_EQ(theme::font(theme::Family::Proportional, 500.0f)->FontSize, 48.0f);
  EXPECT_EQ(theme::family_by_name("semibold"), theme::Family::Semibold);
  EXPECT_EQ(theme::family_by_name("mono-bold"), theme::Family::MonoBold);
  EXPECT_FALSE(theme::family_by_name("bold"));
}

// ---- Icons -----------------------------------------------------------------

class Icons : public ::testing::Test {
 protected:
  // set_loader receives the address of a fixture member, so the registration must not outlast the
  // fixture. TearDown clears it before loader_ is destroyed.
  void SetUp() override {
    icons::register_icons(loader_);
    icons::set_loader(&loader_);
    theme::install_fonts_with(Font::Geist, Font::Geist);
  }
  void TearDown() override { icons::set_loader(nullptr); }
  icons::ImageLoader loader_;
};

TEST_F(Icons, EveryIconAtSixteenAndThirtyTwoTintedAndUntinted) {
  const auto& p = dark_palette();
  const Rgb light_bg = appearance::derive(appearance::DEFAULT_LIGHT).surface;
  const Rgb light_fg = appearance::DEFAULT_LIGHT.foreground;
  // A band has three rows of 17 cells, room for 51 icons; more would run into the next band. Five
  // bands of 3 * 44 + 8 = 140 pixels end at y = 710, inside the window.
  constexpr int kCols = 17;
  constexpr float kCell = 44;
  // Five bands: 16 untinted, 32 untinted, 16 accent, 32 accent (dark), 32 on light.
  struct Band {
    float size;
    ImU32 tint;
    bool light;
    const char* label;
  };
  // The bands use only two sizes but several tints, so the texture count checked later also shows
  // that a tint needs no texture of its own.
  const Band bands[] = {
      {16, IM_COL32_WHITE, false, "16 pt, untinted"},
      {32, IM_COL32_WHITE, false, "32 pt, untinted"},
      {16, theme::col(p.accent), false, "16 pt, tinted accent"},
      {32, theme::col(p.accent), false, "32 pt, tinted accent"},
      {32, theme::col(light_fg), true, "32 pt, tinted light-theme text"},
  };
  // Drawing and checking both take their positions from here. Icon 20 in band 3 is column 3, row
  // 1: x = 20 + 3 * 44 + 120 = 272 and y = 10 + 3 * 140 + 44 = 474.
  auto cell_origin = [&](int band, int i) {
    return ImVec2(20 + (i % kCols) * kCell + 120, 10 + band * (3 * kCell + 8) + (i / kCols) * kCell);
  };
  const Frame f = render([&](ImDrawList* dl) {
    fill(dl, ImVec2(0, 0), ImVec2(kWidth, kHeight), p.background);
    for (int b = 0; b < 5; ++b) {
      ImVec2 o = cell_origin(b, 0);
      // The light panel is painted before the icons of its band and starts 4 pixels outside the
      // first cell, so every box checked there has one even background.
      if (bands[b].light) fill(dl, ImVec2(o.x - 4, o.y - 4), ImVec2(o.x + kCols * kCell, o.y + 3 * kCell), light_bg);
      dl->AddText(theme::font(theme::TextStyle::Small), 11.5f, ImVec2(10, o.y + 4), theme::col(p.text_quiet),
                  bands[b].label);
      for (int i = 0; i < icons::ICON_COUNT; ++i) {
        ImVec2 c = cell_origin(b, i);
        icons::paint_sized(dl, c, ImVec2(c.x + 40, c.y + 40), static_cast<icons::Icon>(i), bands[b].tint,
                           bands[b].size);
      }
    }
  });
  f.write_png("icons.png");

  for (int b = 0; b < 5; ++b)
    for (int i = 0; i < icons::ICON_COUNT; ++i) {
      ImVec2 c = cell_origin(b, i);
      // The ink is counted against the band's own ground. Against the dark one, the empty light
      // panel would already pass.
      const Rgb bg = bands[b].light ? light_bg : p.background;
      EXPECT_GT(f.differing(static_cast<int>(c.x), static_cast<int>(c.y), static_cast<int>(c.x) + 40,
                            static_cast<int>(c.y) + 40, bg),
                10)
          << "icon " << i << " in band " << b;
    }
  // Two raster sizes per icon at 1 pixel per point: 16 and 32.
  EXPECT_EQ(loader_.texture_count(), 2u * icons::ICON_COUNT);

  // A tinted line icon takes the tint; a colour mark keeps its colours.
  auto brightest = [&](int band, icons::Icon icon) {
    // On a dark ground the pixel with the largest channel sum is one the line covers fully, free
    // of edge blending. On the light band the background itself would win, so only dark bands are
    // passed in.
    ImVec2 c = cell_origin(band, static_cast<int>(icon));
    Pixel best{0, 0, 0, 0};
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        Pixel q = f.at(static_cast<int>(c.x) + x, static_cast<int>(c.y) + y);
        if (q.r + q.g + q.b > best.r + best.g + best.b) best = q;
      }
    return best;
  };
  const Pixel plus = brightest(3, icons::Icon::Square);
  EXPECT_NEAR(plus.r, p.accent.r, 6);
  EXPECT_NEAR(plus.g, p.accent.g, 6);
  EXPECT_NEAR(plus.b, p.accent.b, 6);
  // Band 1 is drawn with a white tint at 32 points. A sum above 735 out of 765 means the line came
  // out nearly pure white.
  const Pixel white = brightest(1, icons::Icon::Square);
  EXPECT_GT(white.r + white.g + white.b, 3 * 245);
}

TEST_F(Icons, ColourMarksKeepTheirColoursAtTheTintsOpacity) {
  const Rgb black{0, 0, 0};
  const ImU32 grey_half = theme::col(Rgb{128, 128, 128}, 0.5f);
  const Frame f = render([&](ImDrawList* dl) {
    fill(dl, ImVec2(0, 0), ImVec2(kWidth, kHeight), black);
    // The two marks sit in separate 64-pixel boxes, x 0 to 63 and 100 to 163, which the loops
    // below scan one at a time.
    icons::paint_sized(dl, ImVec2(0, 0), ImVec2(64, 64), icons::Icon::Google, grey_half, 64);
    icons::paint_sized(dl, ImVec2(100, 0), ImVec2(164, 64), icons::Icon::GitHub, grey_half, 64);
  });
  f.write_png("icons_half_opacity.png");
  // Google: coloured pixels, at most about half their full intensity.
  int coloured = 0, too_bright = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      Pixel q = f.at(x, y);
      // The gap between the largest and smallest channel is zero for any grey, so a gap above 40
      // marks a pixel that kept a real colour.
      const int spread = std::max({q.r, q.g, q.b}) - std::min({q.r, q.g, q.b});
      if (spread > 40) ++coloured;
      // Half opacity over black brings a full channel of 255 down to about 128. The limit of 140
      // leaves a little room for rounding.
      if (std::max({q.r, q.g, q.b}) > 140) ++too_bright;
    }
  EXPECT_GT(coloured, 200);
  EXPECT_EQ(too_bright, 0);
  // GitHub: grey only, at half opacity over black: about 64.
  int max_spread = 0, max_v = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 100; x < 164; ++x) {
      Pixel q = f.at(x, y);
      max_spread = std::max(max_spread, std::max({q.r, q.g, q.b}) - std::min({q.r, q.g, q.b}));
      max_v = std::max(max_v, q.r);
    }
  // With the three channels within 2 of each other, the red maximum alone stands for the
  // brightness. The tint gives 128 * 0.5 = 64.
  EXPECT_LE(max_spread, 2);
  EXPECT_NEAR(max_v, 64, 3);
}

TEST_F(Icons, EdgesCarryNoDarkFringe) {
  // White icons over white: if the texture kept cairo's premultiplied alpha
  // the antialiased edges would darken the white below them.
  const Rgb white{255, 255, 255};
  const Frame f = render([&](ImDrawList* dl) {
    // A white icon on white must leave no trace. Marks with their own colours are left out below
    // because they would rightly show.
    fill(dl, ImVec2(0, 0), ImVec2(kWidth, kHeight), white);
    for (int i = 0; i < icons::ICON_COUNT; ++i)
      if (!icons::keeps_own_colours(static_cast<icons::Icon>(i)))
        icons::paint_sized(dl, ImVec2(i * 20.0f, 0), ImVec2(i * 20.0f + 16, 16), static_cast<icons::Icon>(i),
                           IM_COL32_WHITE, 16);
  });
  // The icons stand 20 pixels apart, so this box fits the 1100-pixel frame for up to 55 of them;
  // beyond that at() would read past the end of a row.
  EXPECT_EQ(f.differing(0, 0, icons::ICON_COUNT * 20, 16, white, 2), 0);
}

TEST_F(Icons, UnknownImagePaintsNothingAndSizesFollowTheRules) {
  // Nothing is registered with this loader, so each lookup fails: painting must leave the black
  // frame untouched and texture() must return a null id.
  icons::ImageLoader empty;
  icons::set_loader(&empty);
  const Frame f = render([&](ImDrawList* dl) {
    fill(dl, ImVec2(0, 0), ImVec2(kWidth, kHeight), Rgb{0, 0, 0});
    icons::paint_sized(dl, ImVec2(0, 0), ImVec2(32, 32), icons::Icon::Plus, IM_COL32_WHITE, 32);
  });
  EXPECT_EQ(f.differing(0, 0, 40, 40, Rgb{0, 0, 0}, 0), 0);
  EXPECT_EQ(empty.texture(icons::uri(icons::Icon::Plus), 16), ImTextureID{});
  // The loader in use is a local variable. Pointing back at the fixture's one keeps the global
  // pointer from outliving it.
  icons::set_loader(&loader_);
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  (void)dl;
  // The edge is scale times points, held between limits: 2 * 16 = 32 and 1.5 * 16 = 24, while 1 *
  // 2 is raised to 16 and 2 * 100 is cut to 128.
  EXPECT_EQ(icons::raster_edge(2.0f, 16), 32);
  EXPECT_EQ(icons::raster_edge(1.5f, 16), 24);
  EXPECT_EQ(icons::raster_edge(1.0f, 2), 16);
  EXPECT_EQ(icons::raster_edge(2.0f, 100), 128);
  // In a 20 x 10 box a request for 200 is cut to the longer side, 20, and a request for 2 is
  // raised to 4.
  EXPECT_FLOAT_EQ(icons::paint_edge(200, ImVec2(20, 10)), 20);
  EXPECT_FLOAT_EQ(icons::paint_edge(2, ImVec2(20, 10)), 4);
}

TEST(IconSet, NamesAgentsAndRecolouring) {
  EXPECT_EQ(icons::uri(icons::Icon::MousePointer), "bytes://icon/mouse-pointer-2.svg");
  EXPECT_EQ(icons::uri(icons::Icon::Claude), "bytes://icon/brands/claude-color.svg");
  EXPECT_EQ(icons::image_name(icons::Icon::Download), "download");
  EXPECT_EQ(icons::image_name(icons::Icon::Copilot), "brands/githubcopilot");
  // The loops in these tests run from 0 to ICON_COUNT - 1, so an icon added after Download has to
  // move the count along with it.
  EXPECT_EQ(static_cast<int>(icons::Icon::Download), icons::ICON_COUNT - 1);

  struct Case {
    const char* command;
    icons::Icon icon;
  };
  // Leading blanks are dropped, the wide space U+3000 among them, and the first word is matched
  // whole: "qwen\tx" yields "qwen". Case matters, a path is not reduced to its last part, and
  // "cursor" alone does not stand for "cursor-agent". Anything else, empty text included, gets
  // Bot.
  for (const Case& c : std::initializer_list<Case>{
           {"claude --resume", icons::Icon::Claude}, {" codex", icons::Icon::OpenAi},
           {"\u3000gemini -p x", icons::Icon::Gemini}, {"opencode", icons::Icon::OpenCode},
           {"cursor-agent", icons::Icon::Cursor}, {"amp", icons::Icon::Amp}, {"copilot", icons::Icon::Copilot},
           {"qwen\tx", icons::Icon::Qwen}, {"pi", icons::Icon::Pi}, {"Claude", icons::Icon::Bot},
           {"/usr/local/bin/claude", icons::Icon::Bot}, {"aider", icons::Icon::Bot}, {"cursor", icons::Icon::Bot},
           {"", icons::Icon::Bot}, {"   ", icons::Icon::Bot}})
    EXPECT_EQ(icons::for_agent(c.command), c.icon) << c.command;

  int coloured = 0;
  for (int i = 0; i < icons::ICON_COUNT; ++i) {
    const auto icon = static_cast<icons::Icon>(i);
    const std::string_view src = icons::source_svg(icon);
    ASSERT_TRUE(src.find("<svg") != std::string_view::npos) << i;
    // Recolouring turns currentColor into white, which a tint can then multiply to its own colour,
    // and thins strokes of 2 to 1.6. Marks with their own colours must come back unchanged.
    const std::string reg = icons::recolour(src);
    EXPECT_EQ(reg.find("currentColor"), std::string::npos);
    EXPECT_EQ(reg.find("stroke-width=\"2\""), std::string::npos);
    if (icons::keeps_own_colours(icon)) {
      ++coloured;
      EXPECT_EQ(src.find("currentColor"), std::string_view::npos) << i;
      EXPECT_EQ(reg, src);
    } else {
      EXPECT_NE(src.find("currentColor"), std::string_view::npos) << i;
      EXPECT_NE(reg.find("#ffffff"), std::string::npos);
    }
  }
  EXPECT_EQ(coloured, 5);
  EXPECT_NE(icons::recolour(icons::source_svg(icons::Icon::Plus)).find("stroke-width=\"1.6\""), std::string::npos);
}

// ---- Style and colours end to end -----------------------------------------

TEST(Style, DefaultDarkPaletteOntoImGui) {
  // The checks work on a local style, so the shared context is not touched until apply_theme()
  // near the end.
  ImGuiStyle s;
  theme::style_from_palette(appearance::DEFAULT_DARK_PALETTE, s);
  // ImGui stores style colours as floats. Packing them back into bytes lets them be compared
  // exactly.
  auto u32 = [&](ImGuiCol c) { return ImGui::ColorConvertFloat4ToU32(s.Colors[c]); };
  EXPECT_EQ(u32(ImGuiCol_WindowBg), IM_COL32(0x23, 0x20, 0x1e, 255));
  EXPECT_EQ(u32(ImGuiCol_PopupBg), IM_COL32(0x23, 0x20, 0x1e, 255));
  EXPECT_EQ(u32(ImGuiCol_FrameBg), IM_COL32(0x2c, 0x29, 0x27, 255));
  EXPECT_EQ(u32(ImGuiCol_Button), IM_COL32(0x2c, 0x29, 0x27, 255));
  EXPECT_EQ(u32(ImGuiCol_ButtonHovered), IM_COL32(0x28, 0x25, 0x23, 255));
  EXPECT_EQ(u32(ImGuiCol_Border), IM_COL32(0x2e, 0x2b, 0x29, 255));
  EXPECT_EQ(u32(ImGuiCol_TextDisabled), IM_COL32(0xa6, 0xa3, 0xa0, 255));
  EXPECT_EQ(u32(ImGuiCol_Text), IM_COL32(0xec, 0xe9, 0xe6, 255));
  // Selection: the accent at 35 %, alpha 89; in straight alpha the colour stays the accent's.
  const ImU32 sel = u32(ImGuiCol_TextSelectedBg);
  EXPECT_EQ((sel >> IM_COL32_A_SHIFT) & 0xFF, 89u);
  // In ImGui's default packing the lowest byte is red. A premultiplied value would be near 0xe8 *
  // 0.35 = 81, far outside the tolerance.
  EXPECT_NEAR(static_cast<int>(sel & 0xFF), 0xe8, 2);
  EXPECT_EQ(u32(ImGuiCol_ModalWindowDimBg) >> IM_COL32_A_SHIFT, 120u);
  const theme::Shadow shadow = theme::window_shadow(appearance::DEFAULT_DARK_PALETTE);
  EXPECT_EQ(shadow.color, IM_COL32(0, 0, 0, 120));
  EXPECT_FLOAT_EQ(shadow.offset.y, 12);
  EXPECT_FLOAT_EQ(shadow.blur, 36);
  EXPECT_FLOAT_EQ(s.WindowRounding, 12);
  EXPECT_FLOAT_EQ(s.PopupRounding, 10);
  EXPECT_FLOAT_EQ(s.FrameRounding, 8);
  EXPECT_FLOAT_EQ(s.ItemSpacing.x, 8);
  EXPECT_FLOAT_EQ(s.ItemSpacing.y, 6);
  EXPECT_FLOAT_EQ(s.FramePadding.x, 12);
  EXPECT_FLOAT_EQ(s.FramePadding.y, 6);
  EXPECT_FLOAT_EQ(s.ScrollbarSize, 6);
  EXPECT_FLOAT_EQ(s.WindowBorderSize, 0);

  ImGuiStyle l;
  theme::style_from_palette(appearance::derive(appearance::DEFAULT_LIGHT), l);
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(l.Colors[ImGuiCol_WindowBg]), IM_COL32(255, 255, 255, 255));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(l.Colors[ImGuiCol_ModalWindowDimBg]) >> IM_COL32_A_SHIFT, 30u);

  // apply_theme writes the active palette into the context's style.
  theme::tok::PALETTE = appearance::derive(appearance::DEFAULT_LIGHT);
  theme::apply_theme();
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]), IM_COL32_WHITE);
  // The palette is a global and the style belongs to the shared context, so both are put back for
  // the tests that follow.
  theme::tok::PALETTE = appearance::DEFAULT_DARK_PALETTE;
  theme::apply_theme();
}

TEST(Colour, PremultipliedToStraightAlpha) {
  // Every channel, alpha included, is halved and rounded: 232 gives 116, 161 gives 80.5 and so 81,
  // 92 gives 46, 255 gives 127.5 and so 128.
  const theme::Premul half = theme::Premul::opaque(Rgb{0xe8, 0xa1, 0x5c}).gamma_multiply(0.5f);
  EXPECT_EQ(half, (theme::Premul{116, 81, 46, 128}));
  const ImU32 straight = theme::to_imgui(half);
  // Dividing by alpha restores the colour up to rounding: 116 * 255 / 128 = 231, one below the
  // original 232, while 81 gives 161 and 46 gives 92.
  EXPECT_EQ(straight, IM_COL32(231, 161, 92, 128));
  // An alpha of zero has no colour to restore and yields 0 instead of a division by zero. Full
  // alpha passes the channels through unchanged.
  EXPECT_EQ(theme::to_imgui(theme::Premul{0, 0, 0, 0}), 0u);
  EXPECT_EQ(theme::to_imgui(theme::Premul{10, 20, 30, 255}), IM_COL32(10, 20, 30, 255));
}

TEST(Colour, HalfTransparentColourEndToEnd) {
  // The accent at half opacity over the Default dark background must come out
  // as the premultiplied blend: src + dst * (1 - a).
  const Rgb bg = appearance::DEFAULT_DARK_PALETTE.background;
  const Rgb accent = appearance::DEFAULT_DARK_PALETTE.accent;
  const theme::Premul src = theme::Premul::opaque(accent).gamma_multiply(0.5f);
  const Frame f = render([&](ImDrawList* dl) {
    fill(dl, ImVec2(0, 0), ImVec2(kWidth, kHeight), bg);
    // The two rectangles take different routes to a straight-alpha colour: theme::col with an
    // opacity here, and an explicit premultiplied value through to_imgui for the next one.
    dl->AddRectFilled(ImVec2(100, 100), ImVec2(300, 200), theme::col(accent, 0.5f));
    dl->AddRectFilled(ImVec2(400, 100), ImVec2(600, 200),
                      theme::to_imgui(theme::Premul::opaque(accent).gamma_multiply(0.35f)));
  });
  f.write_png("half_transparent.png");
  auto expect_blend = [&](int x, int y, theme::Premul s) {
    // For the half-opaque accent alpha is 128, so 1 - 128 / 255 = 0.498 of the background remains,
    // and red should be 116 + bg.r * 0.498. The tolerance of 1.5 covers rounding to bytes on the
    // way through the conversion and the GPU.
    const float keep = 1.0f - s.a / 255.0f;
    const Pixel q = f.at(x, y);
    EXPECT_NEAR(q.r, s.r + bg.r * keep, 1.5);
    EXPECT_NEAR(q.g, s.g + bg.g * keep, 1.5);
    EXPECT_NEAR(q.b, s.b + bg.b * keep, 1.5);
  };
  // Both points are the centres of their rectangles, well away from the antialiased edges.
  expect_blend(200, 150, src);
  expect_blend(500, 150, theme::Premul::opaque(accent).gamma_multiply(0.35f));
}

}  // namespace

// The test program needs its own main to register the window environment before RUN_ALL_TESTS.
// Googletest takes ownership of that object and deletes it, so it must come from new and must not
// be deleted here.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Window);
  return RUN_ALL_TESTS();
}
