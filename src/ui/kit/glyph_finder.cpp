/*
 * Finds a system font that has a given character, for text the chosen faces cannot draw. find()
 * calls ask() with the mutex held and after its own list of known faces has failed. ask() walks
 * fontconfig's sorted candidates and answers with an index into faces_, appending a face only when
 * it is new.
 */
#include "ui/kit/glyph_finder.hpp"

#include "ui/kit/font_sources.hpp"

namespace ui::theme::font_kit {

std::optional<std::size_t> GlyphFinder::ask(char32_t c, bool mono) {
  FcConfig* config = fc_config();
  if (!config) return std::nullopt;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(mono ? "monospace" : "sans-serif"));
  FcCharSet* want = FcCharSetCreate();
  FcCharSetAddChar(want, c);
  FcPatternAddCharSet(pat, FC_CHARSET, want);
  // The pattern keeps its own reference to the set, so this one can be dropped at once.
  FcCharSetDestroy(want);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcFontSet* set = FcFontSort(config, pat, FcFalse, nullptr, &result);
  FcPatternDestroy(pat);
  if (!set) return std::nullopt;
  std::optional<std::size_t> out;
  for (int i = 0; i < set->nfont && !out; ++i) {
    FcPattern* f = set->fonts[i];
    FcCharSet* cs = nullptr;
    FcChar8* file = nullptr;
    FcBool scalable = FcFalse;
    // The sort puts close matches first but does not promise the character, so each candidate's
    // own coverage is checked.
    if (FcPatternGetCharSet(f, FC_CHARSET, 0, &cs) != FcResultMatch || !cs || !FcCharSetHasChar(cs, c)) continue;
    if (FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    if (FcPatternGetBool(f, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
    // Colour fonts hold bitmaps at fixed sizes the atlas cannot bake.
    FcBool color = FcFalse;
    if (FcPatternGetBool(f, FC_COLOR, 0, &color) == FcResultMatch && color) continue;
    int index = 0;
    FcPatternGetInteger(f, FC_INDEX, 0, &index);
    const std::string path = reinterpret_cast<const char*>(file);
    // The face may already be known from the other order: one found for sans-serif text can come
    // up again for monospace, and then keeps its index.
    for (std::size_t k = 0; k < faces_.size(); ++k)
      if (faces_[k].path == path && faces_[k].index == index) out = k;
    if (!out) {
      // `cs` belongs to the font set destroyed below, so the face takes a reference of its own.
      faces_.push_back(Face{path, index, FcCharSetCopy(cs)});
      out = faces_.size() - 1;
    }
  }
  FcFontSetDestroy(set);
  return out;
}

GlyphFinder& glyph_finder() {
  static GlyphFinder f;
  return f;
}

}  // namespace ui::theme::font_kit
