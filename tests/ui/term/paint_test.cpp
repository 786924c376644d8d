/*
 * Tests how a terminal's screen is coloured, measured and drawn, without a window or a GPU. The
 * drawing tests feed bytes to a terminal that has no program, paint its parsed screen into an
 * ImGui draw list and read the vertices back. A vertex's colour tells what it belongs to, so the
 * tests search for exact colours taken from the same palette the painter gets. Painting has to
 * happen inside the open ImGui frame that the fixture keeps from SetUp to TearDown.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "term/grid.hpp"
#include "term/term.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/term/paint.hpp"
#include "ui/kit/theme.hpp"

namespace {

using namespace ui::terminal;

TEST(TermPaint, CellColours) {
  appearance::Palette p{};
  p.foreground = {200, 201, 202};
  p.ansi[1] = {170, 0, 0};
  const Colors c = colors_from(p);
  auto rgb = [&](std::uint8_t i) { return *cell_rgb(::term::Color::indexed(i), true, c); };
  // Indexes 16 to 231 form a colour cube, 16 + 36r + 6g + b with each part 0 to 5: 196 is 16 + 36
  // * 5, pure red. From 232 on come greys, 8 + 10 * (i - 232), so 255 gives 238. Index 1 is read
  // from the palette instead.
  EXPECT_EQ(rgb(16), (appearance::Rgb{0, 0, 0}));
  EXPECT_EQ(rgb(21), (appearance::Rgb{0, 0, 255}));
  EXPECT_EQ(rgb(196), (appearance::Rgb{255, 0, 0}));
  EXPECT_EQ(rgb(231), (appearance::Rgb{255, 255, 255}));
  EXPECT_EQ(rgb(232), (appearance::Rgb{8, 8, 8}));
  EXPECT_EQ(rgb(255), (appearance::Rgb{238, 238, 238}));
  EXPECT_EQ(rgb(1), (appearance::Rgb{170, 0, 0}));
  // A default colour has a value only as foreground. As background it yields nothing, while an
  // explicit colour is returned for either use.
  EXPECT_EQ(*cell_rgb({}, true, c), p.foreground);
  EXPECT_FALSE(cell_rgb({}, false, c));  // the body shows through
  EXPECT_EQ(*cell_rgb(::term::Color::rgb(1, 2, 3), false, c), (appearance::Rgb{1, 2, 3}));
}

TEST(TermPaint, CellUnderThePointer) {
  const ImVec2 o{100, 200};
  // zoom 1: grid at (114, 210), cells 8 wide, lines 17.55 high.
  EXPECT_EQ(cell_at_width(24, 80, o, 1, 8, {0, 0}), (CellPos{0, 0}));            // left of and above the grid
  EXPECT_EQ(cell_at_width(24, 80, o, 1, 8, {5000, 5000}), (CellPos{23, 80}));    // far right: one past; below: last row
  // Columns round to the nearest cell edge but rows round down. At 3.9 of 8 pixels into column 3
  // the result is 3, and at 4.1 it is 4. One pixel above the top of row 2 is still row 1.
  EXPECT_EQ(cell_at_width(24, 80, o, 1, 8, {114 + 8 * 3 + 3.9f, 210 + 17.55f * 2 + 1}), (CellPos{2, 3}));
  EXPECT_EQ(cell_at_width(24, 80, o, 1, 8, {114 + 8 * 3 + 4.1f, 210 + 17.55f * 2 - 1}), (CellPos{1, 4}));
  // An empty grid must give row 0, not the -1 that clamping to the last row would produce.
  EXPECT_EQ(cell_at_width(0, 0, o, 1, 8, {300, 300}), (CellPos{0, 0}));
  EXPECT_EQ(font_size(1), 13);
  // 13 * 0.3 is 3.9, rounded to 4. The next two checks hit the limits: 1300 is cut to 64 and 0.13
  // is raised to 0.5.
  EXPECT_EQ(font_size(0.3f), 4);
  EXPECT_EQ(font_size(100), 64);
  EXPECT_EQ(font_size(0.01f), 0.5f);
}

// Keeps one ImGui frame open around each test, so that the test body can paint and inspect the
// vertices before anything is rendered.
struct Headless : ::testing::Test {
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Stops ImGui from writing its settings file into the working directory.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1600, 1200);
    io.DeltaTime = 1.0f / 60.0f;
    ui::theme::install_fonts_with(appearance::custom::Font::Geist, appearance::custom::Font::Geist);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // The pixels are not used. The call builds the font atlas, which has to exist before NewFrame
    // and after the fonts are installed.
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    // ImGui drops glyphs outside the clip rectangle, so the window covers the whole display to
    // keep all painted text countable.
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("t", nullptr, ImGuiWindowFlags_NoDecoration);
    dl = ImGui::GetWindowDrawList();
  }
  void TearDown() override {
    ImGui::End();
    ImGui::EndFrame();
    ImGui::DestroyContext();
  }
  // Vertices of exactly this colour.
  int count_colour(ImU32 c) const {
    int n = 0;
    // The comparison includes alpha, so a translucent shade of the same colour does not count.
    for (int i = 0; i < dl->VtxBuffer.Size; ++i) n += dl->VtxBuffer[i].col == c;
    return n;
  }
  // Whether a vertex of this colour lies within [y0, y1).
  bool colour_between(ImU32 c, float y0, float y1) const {
    for (int i = 0; i < dl->VtxBuffer.Size; ++i)
      if (dl->VtxBuffer[i].col == c && dl->VtxBuffer[i].pos.y >= y0 && dl->VtxBuffer[i].pos.y < y1) return true;
    return false;
  }
  // Belongs to the ImGui window and is valid only while the frame from SetUp is open.
  ImDrawList* dl = nullptr;
};

using TermPaintDraw = Headless;

TEST_F(TermPaintDraw, ReducedPictureBarsOnlyForLinesWithText) {
  ::term::Term t = ::term::Term::screen_only(40, 5);
  // Text lands on rows 0 and 2. Row 1 is blank and rows 3 and 4 are never written, so these three
  // must have no bar.
  const std::string out = "one\r\n\r\nthree";
  t.feed(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
  appearance::Palette p = ui::theme::tok::PALETTE;
  const Colors c = colors_from(p);
  Placement at{{0, 0}, {400 * 0.3f, 200 * 0.3f}, 0.3f, true, nullptr};
  at.card_max = {1000 * 0.3f, 300 * 0.3f};
  paint_screen(dl, at, &t.parser.screen(), c);
  const ImU32 bar = ui::theme::col(p.foreground, 0.16f);
  // The grid starts below a 36-unit header and 10 units of padding, all scaled: 46 * 0.3 is 13.8,
  // and each line is 5.265 high. Row 2 thus spans about 24.33 to 29.6.
  const float z = 0.3f, gy = (36 + 10) * z, L = 17.55f * z;
  for (int r = 0; r < 5; ++r)
    EXPECT_EQ(colour_between(bar, gy + float(r) * L, gy + float(r + 1) * L), r == 0 || r == 2) << "row " << r;
}

TEST_F(TermPaintDraw, InverseDefaultCellFilledWithForeground) {
  ::term::Term t = ::term::Term::screen_only(20, 3);
  // Hides the cursor first, because its vertices could also be in the foreground colour and spoil
  // the exact count below.
  const std::string out = "\x1b[?25l\x1b[7mX\x1b[0m";
  t.feed(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
  appearance::Palette p = ui::theme::tok::PALETTE;
  const Colors c = colors_from(p);
  Placement at{{0, 0}, {400, 200}, 1, false, nullptr};
  paint_screen(dl, at, &t.parser.screen(), c);
  // One filled rectangle has four vertices. The inverted X itself is drawn in the background
  // colour and adds none here.
  EXPECT_EQ(count_colour(ui::theme::col(p.foreground)), 4);  // the cell's fill; the cursor is hidden
  EXPECT_GT(count_colour(ui::theme::col(p.background)), 4);  // body fill and the glyph in the background colour
}

// A line of text as wide as the grid ends in the card's last column, and the
// glyphs are a terminal's size: the toolkit sizes fonts by line height, so
// drawing at the nominal size left the grid three quarters wide.
TEST_F(TermPaintDraw, AFullLineReachesTheLastColumnAtFullGlyphSize) {
  const float card_w = 600, card_h = 200;
  const ::term::GridSize g = ::term::grid_size(card_w, card_h);
  ::term::Term t = ::term::Term::screen_only(g.cols, g.rows);
  // Exactly as many letters as columns, so the line fills the row without wrapping.
  const std::string out = "\x1b[?25l" + std::string(g.cols, 'M');
  t.feed(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
  appearance::Palette p = ui::theme::tok::PALETTE;
  const Colors c = colors_from(p);
  Placement at{{0, 0}, {card_w, card_h}, 1, false, nullptr};
  paint_screen(dl, at, &t.parser.screen(), c);
  const ImU32 ink = ui::theme::col(p.foreground);
  float right = 0, top = 1e9f, bottom = 0;
  for (int i = 0; i < dl->VtxBuffer.Size; ++i) {
    const ImDrawVert& v = dl->VtxBuffer[i];
    if (v.col != ink) continue;
    right = std::max(right, v.pos.x);
    // The height is measured on the glyphs near the left edge only, while the right edge is taken
    // from the whole line.
    if (v.pos.x < 40) top = std::min(top, v.pos.y), bottom = std::max(bottom, v.pos.y);
  }
  const float gx = 6 + 14, pitch = ::term::kCellWidth;
  // The last glyph must reach into the last column, yet end no more than a pixel past it. Glyphs
  // drawn too small for their cells, or spaced too tightly, would fail here or in the height
  // check.
  EXPECT_GT(right, gx + float(g.cols - 1) * pitch) << g.cols << " columns";
  EXPECT_LE(right, gx + float(g.cols) * pitch + 1);
  EXPECT_LE(right, card_w - 6);                 // inside the body
  EXPECT_GT(bottom - top, 0.65f * kFontSize);   // a capital's height at 13 points
}

}  // namespace
