#pragma once
// Characters above U+FFFF (emoji, historic scripts, mathematical letters) in
// a toolkit whose code points are 16-bit. Every such character the program
// meets gets a code point of a private-use block kept for them, in the order
// first met and never moved for the life of the program (an open text field
// holds them; the atlas's plan keeps the order, also in the cache); its glyph is
// rasterised with FreeType from the system font that has it and added to the
// atlas as a custom glyph; text is rewritten to those code points just
// before it is measured or drawn.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui::theme::wide {

// U+F600..U+F8FE: past the blocks icon fonts commonly fill (Powerline,
// Font Awesome, Octicons) and short of U+F8FF, which some systems use.
inline constexpr char32_t FIRST = 0xF600;
inline constexpr char32_t LAST = 0xF8FE;
inline constexpr std::size_t SLOTS = LAST - FIRST + 1;

// Whether a code point lies in the kept block: such a character of the text
// itself is drawn as a missing one, never as someone else's glyph.
inline bool reserved(char32_t c) { return c >= FIRST && c <= LAST; }

// The characters above U+FFFF an atlas carries and their code points.
class Map {
 public:
  Map() = default;
  // `chars`: in the order of their code points (the first gets FIRST),
  // without repeats; only the first SLOTS get a place.
  explicit Map(std::vector<char32_t> chars);
  std::optional<ImWchar> find(char32_t c) const;
  // The character code point `code` of the block stands for.
  std::optional<char32_t> original(char32_t code) const;
  bool full() const { return chars_.size() >= SLOTS; }
  std::size_t size() const { return chars_.size(); }
  const std::vector<char32_t>& chars() const { return chars_; }
  // A copy with `c` given the next code point (unless it has one or the
  // block is full).
  Map with(char32_t c) const;

 private:
  std::vector<char32_t> chars_;                      // in code point order
  std::vector<std::pair<char32_t, ImWchar>> by_char_;  // ascending
};

// One UTF-8 character at `p` (before `end`), `p` moved past it. A malformed
// sequence gives U+FFFD and moves one byte.
char32_t decode(const char*& p, const char* end);

// `text` as the atlas draws it: each character the map has replaced by its
// code point, a character of the kept block by U+FFFD, everything else
// unchanged. Writes `buffer` and returns a view of it only when something
// changes; otherwise returns `text`.
std::string_view rewrite(const Map& m, std::string_view text, std::string& buffer);

// A text field's form of `text`: as `rewrite` (a genuine character of the
// block becomes a visible U+FFFD: the field cannot tell it from a slot), always
// a copy.
std::string to_field(const Map& m, std::string_view text);
// What a field's text stores: each code point of the block the map gives
// back as its character, one it does not know as U+FFFD (so no code point of
// the block ever leaves a field), everything else (malformed bytes too)
// unchanged. from_field(to_field(t)) == t for any t without the block's own
// characters.
std::string from_field(const Map& m, std::string_view text);

// Glyphs above U+FFFF for one atlas: rasterised before the atlas is built
// (so their rectangles are packed with the rest), copied into its pixels
// after. Any thread; one per build.
class Baker {
 public:
  Baker();
  ~Baker();
  Baker(const Baker&) = delete;
  Baker& operator=(const Baker&) = delete;

  // Adds character `c` of the font file (`bytes`, face `index`, alive while
  // the atlas is built) to `font` under `slot`, at `size_px` pixels. False
  // when the face lacks it or FreeType cannot render it as an outline.
  bool add(ImFontAtlas& atlas, ImFont* font, ImWchar slot, std::span<const std::uint8_t> bytes, int index,
           char32_t c, float size_px);
  // After a successful Build: the pixels into the atlas, each glyph set on
  // its font's baseline.
  void finish(ImFontAtlas& atlas);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui::theme::wide
