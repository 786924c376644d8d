// Text as the atlas in use draws it, and the characters it lacks noted for
// the next atlas.
#include <algorithm>
#include <optional>

#include "ui/kit/fonts.hpp"
#include "ui/kit/font_state.hpp"

namespace ui::theme {

namespace font_kit {
namespace {
// The code point `f` draws `c` under, if the atlas in use gives it one.
std::optional<ImWchar> atlas_code(const State& st, char32_t c) {
  if (c > 0xFFFF) return st.wide.find(c);
  if (wide::reserved(c)) return std::nullopt;
  return ImWchar(c);
}
bool has_glyph(const State& st, const ImFont* f, char32_t c) {
  const auto code = atlas_code(st, c);
  return code && f->FindGlyphNoFallback(*code);
}
}  // namespace
}  // namespace font_kit

void note_char(const ImFont* f, char32_t c) {
  if (c < 0x80 || !f) return;
  font_kit::State& st = font_kit::state();
  if (c > 0xFFFF && c <= 0x10FFFF && !st.wide.full() && !st.wide.find(c)) st.wide = st.wide.with(c);
  if (font_kit::has_glyph(st, f, c)) return;
  auto it = std::lower_bound(st.family_of.begin(), st.family_of.end(), std::pair<const ImFont*, int>(f, -1));
  if (it == st.family_of.end() || it->first != f) return;
  const std::pair<int, char32_t> key{it->second, c};
  if (std::binary_search(st.unavailable.begin(), st.unavailable.end(), key)) return;
  // Surrogates are no characters; the kept block's own code points are taken;
  // past the block's size a character above U+FFFF has no place.
  const bool no_place = c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || wide::reserved(c) ||
                        (c > 0xFFFF && st.wide.full() && !st.wide.find(c));
  if (no_place) {
    font_kit::insert_sorted(st.unavailable, key);
    return;
  }
  font_kit::insert_sorted(st.want_glyphs[it->second], c);
}

std::size_t missing_chars(const ImFont* f, std::string_view text) {
  if (!f) return 0;
  const font_kit::State& st = font_kit::state();
  std::size_t n = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char32_t c = wide::decode(p, end);
    if (c == '\n' || c == '\r' || c == '\t') continue;
    if (!font_kit::has_glyph(st, f, c)) ++n;
  }
  return n;
}

void note_text(const ImFont* f, std::string_view text) {
  if (!f) return;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    const char32_t c = wide::decode(p, end);
    if (c == 0xFFFD) continue;
    note_char(f, c);
  }
}

const wide::Map& atlas_wide() { return font_kit::state().wide; }

AtlasText::AtlasText(std::string_view text) : view_(wide::rewrite(font_kit::state().wide, text, copy_)) {}

std::string field_text(const ImFont* f, std::string_view text) {
  note_text(f, text);  // gives each character above U+FFFF its code point
  return wide::to_field(font_kit::state().wide, text);
}

std::string stored_text(std::string_view field) { return wide::from_field(font_kit::state().wide, field); }

void add_text(ImDrawList* dl, const ImFont* f, float size, ImVec2 pos, ImU32 col, std::string_view text, float wrap,
              const ImVec4* clip) {
  if (!dl || text.empty()) return;
  const AtlasText t(text);
  dl->AddText(f, size, pos, col, t.begin(), t.end(), wrap, clip);
}

ImVec2 text_extent(const ImFont* f, float size, std::string_view text, float wrap) {
  if (!f) return ImVec2(0, size);
  const AtlasText t(text);
  return f->CalcTextSizeA(size, 1e9f, wrap, t.begin(), t.end());
}

}  // namespace ui::theme
