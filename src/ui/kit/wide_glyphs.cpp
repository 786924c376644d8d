/*
 * Lets text hold characters above U+FFFF where ImWchar has 16 bits: Map assigns each a slot code,
 * rewrite and to_field put slots in place of characters, and from_field turns them back. Baker
 * supplies the glyphs in two stages around the atlas build: add renders a glyph and reserves its
 * rectangle, finish copies the pixels in and sets the height. The slots given to add must come
 * from the map that rewrites the text, or the wrong glyphs appear.
 */
#include "ui/kit/wide_glyphs.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace ui::theme::wide {

// chars_ is indexed by slot and by_char_ is sorted for the opposite lookup. Characters beyond
// SLOTS are dropped and stay without a slot.
Map::Map(std::vector<char32_t> chars) : chars_(std::move(chars)) {
  if (chars_.size() > SLOTS) chars_.resize(SLOTS);
  by_char_.reserve(chars_.size());
  for (std::size_t i = 0; i < chars_.size(); ++i) by_char_.emplace_back(chars_[i], ImWchar(FIRST + char32_t(i)));
  std::sort(by_char_.begin(), by_char_.end());
}

std::optional<ImWchar> Map::find(char32_t c) const {
  // Pairing c with 0 makes the search land on the lowest slot for c, should the character have
  // been listed twice.
  auto it = std::lower_bound(by_char_.begin(), by_char_.end(), std::pair<char32_t, ImWchar>(c, 0));
  if (it == by_char_.end() || it->first != c) return std::nullopt;
  return it->second;
}

std::optional<char32_t> Map::original(char32_t code) const {
  if (!reserved(code) || code - FIRST >= chars_.size()) return std::nullopt;
  return chars_[code - FIRST];
}

Map Map::with(char32_t c) const {
  if (full() || find(c)) return *this;
  std::vector<char32_t> more = chars_;
  // Appending leaves the existing slots where they are, so text rewritten with the old map still
  // reads correctly with the new one.
  more.push_back(c);
  return Map(std::move(more));
}

// Needs p < end. Any malformed sequence yields U+FFFD and advances a single byte, so the caller
// makes progress and the next call can pick up at a valid lead byte.
char32_t decode(const char*& p, const char* end) {
  const auto b0 = static_cast<unsigned char>(*p);
  if (b0 < 0x80) {
    ++p;
    return b0;
  }
  int n = 0;
  char32_t c = 0, min = 0;
  // min is the smallest value that needs this length; it exposes overlong forms such as C0 80,
  // which would decode to 0.
  if ((b0 & 0xE0) == 0xC0) n = 2, c = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) n = 3, c = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) n = 4, c = b0 & 0x07, min = 0x10000;
  if (n == 0 || end - p < n) {
    ++p;
    return 0xFFFD;
  }
  // Each continuation byte adds six bits: F0 9F 98 80 goes from 0 to 0x1F, 0x7D8 and 0x1F600.
  for (int k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(p[k]);
    if ((b & 0xC0) != 0x80) {
      ++p;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++p;
    return 0xFFFD;
  }
  p += n;
  return c;
}

namespace {
// Valid for U+0800 to U+FFFF only; U+F600, for example, becomes EF 98 80.
void encode3(std::string& out, char32_t c) {
  out.push_back(char(0xE0 | (c >> 12)));
  out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
  out.push_back(char(0x80 | (c & 0x3F)));
}
}  // namespace

// The result views either text or buffer, so both must outlive it and stay unchanged while it is
// used.
std::string_view rewrite(const Map& m, std::string_view text, std::string& buffer) {
  // Only four-byte sequences and the kept block (EF 98 80 .. EF A3 BE) change;
  // most text has neither lead byte and is passed through untouched.
  if (std::none_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0xEF; }))
    return text;
  buffer.clear();
  buffer.reserve(text.size());
  const char* p = text.data();
  const char* end = p + text.size();
  bool changed = false;
  while (p < end) {
    const char* at = p;
    const char32_t c = decode(p, end);
    if (c > 0xFFFF) {
      if (auto slot = m.find(c)) {
        encode3(buffer, *slot);
        changed = true;
        continue;
      }
    } else if (reserved(c)) {
      encode3(buffer, 0xFFFD);
      changed = true;
      continue;
    }
    // Copies the source bytes rather than the decoded value, so malformed bytes and characters
    // without a slot pass unchanged.
    buffer.append(at, std::size_t(p - at));
  }
  return changed ? std::string_view(buffer) : text;
}

std::string to_field(const Map& m, std::string_view text) {
  std::string buffer;
  const std::string_view v = rewrite(m, text, buffer);
  return v.data() == buffer.data() ? std::move(buffer) : std::string(v);
}

namespace {
void encode(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    encode3(out, c);
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}
}  // namespace

std::string from_field(const Map& m, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* at = p;
    // Slot codes begin with EF, so other bytes are copied singly without decoding, which also
    // preserves malformed ones.
    if (static_cast<unsigned char>(*p) != 0xEF) {  // the block is EF 98 80 .. EF A3 BE
      ++p;
      out.push_back(*at);
      continue;
    }
    const char32_t c = decode(p, end);
    if (reserved(c)) encode(out, m.original(c).value_or(0xFFFD));
    else out.append(at, std::size_t(p - at));
  }
  return out;
}

struct Baker::Impl {
  struct Pending {
    int rect = -1;
    ImFont* font = nullptr;
    ImWchar slot = 0;
    int w = 0, h = 0;
    // Held here because the atlas texture does not exist until the build.
    std::vector<std::uint8_t> pixels;  // w × h coverage
  };
  FT_Library lib = nullptr;
  // Keyed by the address of the font data. FreeType reads memory faces in place, so those bytes
  // must stay alive and unmoved as long as the Baker.
  std::map<std::pair<const std::uint8_t*, int>, FT_Face> faces;
  std::vector<Pending> pending;

  FT_Face face(std::span<const std::uint8_t> bytes, int index) {
    const auto key = std::make_pair(bytes.data(), index);
    if (auto it = faces.find(key); it != faces.end()) return it->second;
    FT_Face f = nullptr;
    if (lib && FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), index, &f) != 0) f = nullptr;
    faces.emplace(key, f);  // a face that failed is not tried again
    return f;
  }
};

Baker::Baker() : impl_(std::make_unique<Impl>()) {
  // Without a library every face comes out null, and add returns false.
  if (FT_Init_FreeType(&impl_->lib) != 0) impl_->lib = nullptr;
}

Baker::~Baker() {
  // Faces belong to the library and have to be released before it.
  for (auto& [k, f] : impl_->faces)
    if (f) FT_Done_Face(f);
  if (impl_->lib) FT_Done_FreeType(impl_->lib);
}

bool Baker::add(ImFontAtlas& atlas, ImFont* font, ImWchar slot, std::span<const std::uint8_t> bytes, int index,
                char32_t c, float size_px) {
  if (!font || bytes.empty() || !(size_px > 0)) return false;
  FT_Face face = impl_->face(bytes, index);
  if (!face) return false;
  const FT_UInt gi = FT_Get_Char_Index(face, FT_ULong(c));
  // Index 0 is the font's missing-glyph box; refusing it lets the caller tell that this font lacks
  // the character.
  if (gi == 0) return false;
  // Sized as the toolkit's FreeType builder sizes every face: ascender to
  // descender spans the pixel size, so the glyph sits among the text's own.
  FT_Size_RequestRec req{};
  req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
  // FreeType takes 26.6 fixed point, so 16 pixels become 1024.
  req.height = FT_Long(std::lround(size_px * 64.0f));
  if (FT_Request_Size(face, &req) != 0) return false;
  if (FT_Load_Glyph(face, gi, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) return false;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& bm = face->glyph->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
  Impl::Pending p;
  p.font = font;
  p.slot = slot;
  // A blank glyph has an empty bitmap, but the atlas does not accept a rectangle of zero size, so
  // it gets one transparent pixel.
  p.w = std::max(int(bm.width), 1);
  p.h = std::max(int(bm.rows), 1);
  p.pixels.assign(std::size_t(p.w) * std::size_t(p.h), 0);
  // Rows are copied one at a time because the bitmap's pitch can differ from its width.
  for (unsigned y = 0; y < bm.rows; ++y)
    std::memcpy(p.pixels.data() + std::size_t(y) * std::size_t(p.w), bm.buffer + std::ptrdiff_t(y) * bm.pitch, bm.width);
  // Rounds the 26.6 advance up to whole pixels: 1000 is 15.6 pixels and becomes 16.
  const float advance = float((face->glyph->advance.x + 63) >> 6);
  // The offset is from the line's top; the ascent is added once the font has
  // one (after the build).
  p.rect = atlas.AddCustomRectFontGlyph(font, slot, p.w, p.h, advance,
                                        ImVec2(float(face->glyph->bitmap_left), -float(face->glyph->bitmap_top)));
  impl_->pending.push_back(std::move(p));
  return true;
}

// Call once, after the atlas is built and before its texture is uploaded. The pending list is
// kept, so a second call would add the ascent again.
void Baker::finish(ImFontAtlas& atlas) {
  for (const auto& p : impl_->pending) {
    const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(p.rect);
    if (!r || !r->IsPacked()) continue;
    if (atlas.TexPixelsAlpha8)
      for (int y = 0; y < p.h; ++y)
        std::memcpy(atlas.TexPixelsAlpha8 + std::size_t(r->Y + y) * std::size_t(atlas.TexWidth) + r->X,
                    p.pixels.data() + std::size_t(y) * std::size_t(p.w), std::size_t(p.w));
    if (auto* g = const_cast<ImFontGlyph*>(p.font->FindGlyphNoFallback(p.slot))) {
      // Moves the glyph from baseline-relative to line-top coordinates; the rounded ascent keeps
      // it on whole pixels.
      const float ascent = std::round(p.font->Ascent);
      g->Y0 += ascent;
      g->Y1 += ascent;
    }
  }
}

}  // namespace ui::theme::wide
