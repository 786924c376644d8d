#include "term/keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "term/grid.hpp"
#include "term/palette.hpp"

namespace term {
namespace {

constexpr std::uint8_t S = kModShift, C = kModCtrl, A = kModAlt, Cmd = kModCommand;

struct Row {
  Key key;
  std::uint8_t mods;
  bool app;
  std::string bytes;  // empty: nothing (the event stays)
  int scroll = 0;
};

// Every rule of the key encoding, one line per case.
TEST(Keys, EncodingTable) {
  const Row rows[] = {
      // Control characters: Ctrl without Alt, Shift ignored.
      {Key::C, C, false, "\x03"},
      {Key::C, C | S, false, "\x03"},
      {Key::A, C, false, "\x01"},
      {Key::Z, C, true, "\x1a"},
      {Key::C, C | A, false, ""},
      {Key::LeftBracket, C, false, "\x1b"},
      {Key::RightBracket, C, false, "\x1d"},
      {Key::Backslash, C, false, "\x1c"},
      {Key::Space, C, false, std::string("\0", 1)},
      {Key::Space, 0, false, ""},
      {Key::C, 0, false, ""},
      {Key::Other, C, false, ""},
      // Arrows: normal and application cursor keys; Ctrl falls through.
      {Key::ArrowUp, 0, false, "\x1b[A"},
      {Key::ArrowUp, C, false, "\x1b[A"},
      {Key::ArrowUp, 0, true, "\x1bOA"},
      {Key::ArrowDown, 0, false, "\x1b[B"},
      {Key::ArrowDown, 0, true, "\x1bOB"},
      {Key::ArrowRight, 0, false, "\x1b[C"},
      {Key::ArrowRight, 0, true, "\x1bOC"},
      {Key::ArrowRight, A, false, "\x1b" "f"},
      {Key::ArrowRight, A, true, "\x1b" "f"},
      {Key::ArrowLeft, 0, false, "\x1b[D"},
      {Key::ArrowLeft, 0, true, "\x1bOD"},
      {Key::ArrowLeft, A, false, "\x1b" "b"},
      {Key::ArrowUp, A, false, "\x1b[A"},
      // Other named keys, the same in both modes.
      {Key::Escape, 0, false, "\x1b"},
      {Key::Tab, 0, false, "\t"},
      {Key::Tab, S, true, "\x1b[Z"},
      {Key::Backspace, 0, false, "\x7f"},
      {Key::Backspace, A, false, "\x17"},
      {Key::Enter, 0, false, "\r"},
      {Key::Enter, S, false, "\r"},
      {Key::Insert, 0, false, "\x1b[2~"},
      {Key::Delete, 0, true, "\x1b[3~"},
      {Key::Home, 0, false, "\x1b[H"},
      {Key::Home, 0, true, "\x1b[H"},
      {Key::End, 0, true, "\x1b[F"},
      {Key::PageUp, 0, false, "\x1b[5~"},
      {Key::PageDown, 0, false, "\x1b[6~"},
      // Scrolling the view.
      {Key::PageUp, S, false, "", 20},
      {Key::PageDown, S, false, "", -20},
      // Command keeps every key for the application.
      {Key::C, C | Cmd, false, ""},
      {Key::ArrowUp, Cmd, false, ""},
      {Key::PageUp, S | Cmd, false, "", 0},
      {Key::Other, 0, false, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "key " << int(r.key) << " mods " << int(r.mods) << " app " << r.app);
    KeyOutcome out = encode_key_press(r.key, r.mods, r.app);
    EXPECT_EQ(out.bytes, r.bytes);
    EXPECT_EQ(out.scroll, r.scroll);
    EXPECT_EQ(out.consumed(), !r.bytes.empty() || r.scroll != 0);
  }
  // encode_key alone covers only the named keys.
  EXPECT_EQ(encode_key(Key::C, kModCtrl, false), std::nullopt);
  EXPECT_EQ(encode_key(Key::ArrowLeft, kModAlt, true), "\x1b" "b");
}

TEST(Keys, PasteTurnsLineFeedsIntoReturns) {
  EXPECT_EQ(encode_paste("a\nb", false), "a\rb");
  EXPECT_EQ(encode_paste("a\nb", true), "\x1b[200~a\rb\x1b[201~");
  EXPECT_EQ(encode_paste("a\r\nb\r\n", false), "a\rb\r");
  EXPECT_EQ(encode_paste("", true), "\x1b[200~\x1b[201~");
}

TEST(Keys, BracketedPasteCannotEndEarly) {
  // The paste-end sequence inside the text would let the rest run as typed
  // commands; it and every ESC are removed.
  EXPECT_EQ(encode_paste("x\x1b[201~rm -rf ~\n", true), "\x1b[200~xrm -rf ~\r\x1b[201~");
  EXPECT_EQ(encode_paste("\x1b\x1b[201\x1b[201~~", true), "\x1b[200~[201~\x1b[201~");
  // Without the mode the program reads keys anyway: text goes as is.
  EXPECT_EQ(encode_paste("a\x1b" "b", false), "a\x1b" "b");
}

TEST(Grid, SizeFromCardRectangle) {
  struct Case {
    float w, h;
    GridSize want;
  } cases[] = {
      {200, 100, {21, 3}},   {5000, 6000, {500, 300}}, {720, 440, {86, 21}},
      {828, 496, {99, 25}},  {100, 60, {10, 3}},       {40, 40, {10, 3}},
      {-5, -5, {10, 3}},     {1e30f, 1e30f, {500, 300}},
  };
  for (const auto& c : cases) EXPECT_EQ(grid_size(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST(Grid, SizesFromElsewhereStayWithinLimits) {
  EXPECT_EQ(clamp_grid(65535, 65535), (GridSize{500, 300}));
  EXPECT_EQ(clamp_grid(0, 0), (GridSize{10, 3}));
  EXPECT_EQ(clamp_grid(86, 21), (GridSize{86, 21}));
}

TEST(Palette, CubeAndGreys) {
  static_assert(indexed_rgb(16) == Rgb8{0, 0, 0});
  EXPECT_EQ(indexed_rgb(21), (Rgb8{0, 0, 255}));
  EXPECT_EQ(indexed_rgb(196), (Rgb8{255, 0, 0}));
  EXPECT_EQ(indexed_rgb(231), (Rgb8{255, 255, 255}));
  EXPECT_EQ(indexed_rgb(232), (Rgb8{8, 8, 8}));
  EXPECT_EQ(indexed_rgb(255), (Rgb8{238, 238, 238}));
}

}  // namespace
}  // namespace term
