/*
 * Turns a plan into one ImGui atlas rasterised by FreeType. For each family with sizes it gathers
 * the face's ranges, looks up a fallback font for the extra characters, and then adds the face
 * once per size with the fallbacks merged behind it. Characters above U+FFFF take a separate path:
 * they are drawn under a slot from the wide map, queued with the baker before Build and completed
 * by finish after it. A last pass over the built fonts reports the characters that still have no
 * glyph.
 */
#include "ui/kit/font_atlas.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include <imgui_freetype.h>

#include "ui/kit/glyph_finder.hpp"

namespace ui::theme::font_kit {

namespace {

void add_font(ImFontAtlas& atlas, const Source& src, float size_px, const ImWchar* ranges, bool merge, const char* name) {
  ImFontConfig cfg;
  cfg.FontData = const_cast<std::uint8_t*>(src.bytes.data());  // never written: not owned
  cfg.FontDataSize = static_cast<int>(src.bytes.size());
  cfg.FontDataOwnedByAtlas = false;  // embedded or cached for the process: referenced in place
  cfg.FontNo = src.index;
  cfg.SizePixels = size_px;
  cfg.GlyphRanges = ranges;
  cfg.MergeMode = merge;  // merged glyphs never replace the face's own
  cfg.FontBuilderFlags = src.embolden ? ImGuiFreeTypeBuilderFlags_Bold : 0;
  std::snprintf(cfg.Name, sizeof(cfg.Name), "%s", name);
  atlas.AddFont(&cfg);
}

}  // namespace

AtlasPtr new_atlas() { return AtlasPtr(IM_NEW(ImFontAtlas)()); }

Built build_atlas(const Plan& plan, const Sources& sources, bool with_fallbacks) {
  Built out;
  out.plan = plan;
  out.atlas = new_atlas();
  ImFontAtlas& atlas = *out.atlas;
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  GlyphFinder& finder = glyph_finder();
  const wide::Map codes = wide_map(plan);
  wide::Baker baker;
  std::vector<std::vector<ImWchar>> ranges;  // alive until Build
  // ImGui keeps only pointers to these lists. Growing past the reserve moves the inner vectors but
  // not their buffers, so pointers already handed out stay valid.
  ranges.reserve(FAMILY_COUNT * 8);
  std::vector<std::string> extra_paths;
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    // Recorded before the size check, so a family with no sizes still reports its source.
    out.sources[i] = sources.faces[i].info;
    if (plan.sizes[i].empty()) continue;
    const FaceSpec& spec = kFaces[i];
    // The face: its base ranges and the characters asked of this family.
    std::vector<ImWchar> main;
    for (const ImWchar* r = spec.code ? kCodeRanges : kTextRanges; *r; ++r) main.push_back(*r);
    std::map<std::size_t, std::vector<ImWchar>> by_face;
    struct WideGlyph {
      char32_t c;
      ImWchar slot;
      std::size_t face;
    };
    std::vector<WideGlyph> wide_glyphs;
    for (char32_t c : plan.glyphs[i]) {
      if (c > 0xFFFF) {
        const auto slot = codes.find(c);
        // A wide character skipped here is not lost from the result: the last pass lists it in
        // missing.
        if (!slot || !with_fallbacks) continue;
        if (auto k = finder.find(c, spec.code)) wide_glyphs.push_back({c, *slot, *k});
        continue;
      }
      // Ranges are inclusive pairs, so a single character is written twice: U+4E2D becomes 4E2D,
      // 4E2D.
      main.push_back(ImWchar(c));
      main.push_back(ImWchar(c));
      if (!with_fallbacks) continue;
      if (auto k = finder.find(c, spec.code)) {
        by_face[*k].push_back(ImWchar(c));
        by_face[*k].push_back(ImWchar(c));
      }
    }
    // ImGui reads ranges up to a zero, which is why the base table's own terminator was left out
    // above.
    main.push_back(0);
    const ImWchar* main_ranges = ranges.emplace_back(std::move(main)).data();
    std::vector<std::pair<Source, const ImWchar*>> merges;
    const Source& symbols = spec.code ? sources.symbols_code : sources.symbols_text;
    if (with_fallbacks && !symbols.bytes.empty()) merges.emplace_back(symbols, kSymbolRanges);
    for (auto& [k, r] : by_face) {
      const GlyphFinder::Face face = finder.face(k);
      auto bytes = system_font(face.path);
      if (bytes.empty()) continue;
      r.push_back(0);
      merges.emplace_back(Source{bytes, face.index, false, FaceSource{face.path, true}}, ranges.emplace_back(std::move(r)).data());
      if (std::find(extra_paths.begin(), extra_paths.end(), face.path) == extra_paths.end()) extra_paths.push_back(face.path);
    }
    for (float size : plan.sizes[i]) {
      char name[40];
      std::snprintf(name, sizeof name, "%s %.1f", spec.face, static_cast<double>(size));
      // Sizes are listed in points but baked in pixels: 13.5 at a ppp of 2 is baked at 27.
      add_font(atlas, sources.faces[i], size * plan.ppp, main_ranges, false, name);
      out.fonts[i].emplace_back(size, atlas.Fonts.back());
      // Merging goes into the font added last, so these calls must come before the next size is
      // added.
      for (const auto& [src, r] : merges) add_font(atlas, src, size * plan.ppp, r, true, name);
      for (const WideGlyph& g : wide_glyphs) {
        const GlyphFinder::Face face = finder.face(g.face);
        if (baker.add(atlas, out.fonts[i].back().second, g.slot, system_font(face.path), face.index, g.c, size * plan.ppp) &&
            std::find(extra_paths.begin(), extra_paths.end(), face.path) == extra_paths.end())
          extra_paths.push_back(face.path);
      }
    }
  }
  // On this path extra_files and missing stay empty.
  if (!atlas.Build()) return out;  // atlas not built: the caller falls back
  baker.finish(atlas);
  std::sort(extra_paths.begin(), extra_paths.end());
  for (const auto& p : extra_paths) out.extra_files.push_back(file_id(p));
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    if (out.fonts[i].empty()) continue;
    // Every size of a family was given the same ranges, so the first one answers for all.
    const ImFont* f = out.fonts[i].front().second;
    for (char32_t c : plan.glyphs[i]) {
      const auto code = c > 0xFFFF ? codes.find(c) : std::optional<ImWchar>(ImWchar(c));
      if (!code || !f->FindGlyphNoFallback(*code)) out.missing.emplace_back(int(i), c);
    }
  }
  return out;
}

}  // namespace ui::theme::font_kit
