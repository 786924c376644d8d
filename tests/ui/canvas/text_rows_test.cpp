// A note's rows measured as they are drawn: a character above U+FFFF takes
// the width of its glyph, not of the toolkit's stand-in for it, and the rows
// still index the text itself.
#include "ui/canvas/text_rows.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "ui/kit/wide_glyphs.hpp"

namespace {

namespace wide = ui::theme::wide;
using ui::canvas::TextRow;
using ui::canvas::text_rows;

constexpr float kSize = 13.0f;  // the built-in font's own size: 7 px a letter
constexpr float kFace = 28.0f;  // the smiling face's glyph: four letters wide

struct Font {
  ImFontAtlas atlas;
  ImFont* f = nullptr;
  wide::Map map{{U'\U0001F642'}};
  Font() {
    f = atlas.AddFontDefault();
    atlas.AddCustomRectFontGlyph(f, *map.find(U'\U0001F642'), 12, 13, kFace);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&px, &w, &h);  // builds the atlas
  }
  float drawn_width(std::string_view text) const {
    std::string buffer;
    const std::string_view d = wide::rewrite(map, text, buffer);
    return f->CalcTextSizeA(kSize, FLT_MAX, 0.0f, d.data(), d.data() + d.size()).x;
  }
};

bool boundary(std::string_view s, std::size_t at) {
  return at == s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
}

TEST(TextRows, CharactersAboveBmpAreMeasuredAsDrawn) {
  Font font;
  const std::string face = "\U0001F642";
  struct Case {
    std::string text;
    float wrap;
    std::size_t rows;  // 0: not checked
  } cases[] = {
      {face + face + face + face, 60, 2},  // two faces a row (56 px); as stand-ins all four fit
      {"ab " + face + face + " cd", 40, 0},
      {"plain words only, wrapped", 60, 0},
      {face + "\n" + face + " x", 30, 0},
      {"\xF0\x9F" + face + "\xEF\x98\x80 end", 30, 0},  // a cut sequence, a kept-block character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto rows = text_rows(*font.f, kSize, c.text, c.wrap, font.map);
    ASSERT_FALSE(rows.empty());
    if (c.rows) {
      EXPECT_EQ(rows.size(), c.rows);
    }
    EXPECT_EQ(rows.front().start, 0u);
    EXPECT_EQ(rows.back().end, c.text.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const TextRow& r = rows[i];
      EXPECT_TRUE(boundary(c.text, r.start) && boundary(c.text, r.end) && boundary(c.text, r.line_start));
      EXPECT_LE(r.start, r.end);
      if (i > 0 && !rows[i - 1].last_of_line) {
        EXPECT_EQ(r.start, rows[i - 1].end);
      }
      // What shows of a row (its trailing blanks are invisible) fits, unless
      // it is one character wider than the row.
      std::string_view shown = std::string_view(c.text).substr(r.start, r.end - r.start);
      while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\n')) shown.remove_suffix(1);
      std::size_t chars = 0;
      for (std::size_t k = 0; k < shown.size(); ++k) chars += boundary(shown, k) ? 1 : 0;
      if (chars > 1) {
        EXPECT_LE(font.drawn_width(shown), c.wrap + 0.5f) << "row " << i;
      }
    }
  }
}

TEST(TextRows, TextWithoutSuchCharactersIsUnchanged) {
  Font font;
  const std::string text = "Ζωή Петрова 李 wraps like any other line";
  const auto with = text_rows(*font.f, kSize, text, 50, font.map);
  const auto without = text_rows(*font.f, kSize, text, 50, wide::Map{});
  ASSERT_EQ(with.size(), without.size());
  for (std::size_t i = 0; i < with.size(); ++i) {
    EXPECT_EQ(with[i].start, without[i].start);
    EXPECT_EQ(with[i].end, without[i].end);
  }
}

}  // namespace
