#include "ui/fonts.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <imgui_freetype.h>
#include <imgui_impl_opengl3.h>

#include "base/file.hpp"
#include "ui/assets.hpp"

namespace ui::theme {

namespace {

using appearance::custom::Font;
using assets::FontFile;

// Sizes (points) at which each family is baked: the text styles' sizes and a
// few larger steps for headings and zoomed canvas text (which scales down
// from the next size up). Fewer sizes for the emphasis families keep the
// atlas small and the install quick.
constexpr float kSansSizes[] = {11.0f, 11.5f, 12.0f, 12.5f, 13.5f, 15.0f, 18.0f, 24.0f, 32.0f, 48.0f};
constexpr float kEmphasisSizes[] = {11.5f, 12.5f, 13.5f, 15.0f, 18.0f, 24.0f};
constexpr float kDisplaySizes[] = {18.0f, 24.0f, 32.0f, 48.0f};
constexpr float kMonoSizes[] = {11.0f, 12.0f, 13.5f, 16.0f, 24.0f, 32.0f, 48.0f};
constexpr float kMonoBoldSizes[] = {11.0f, 12.0f, 13.5f, 16.0f};

// Latin and the punctuation of typeset text. Codepoints a face lacks are
// skipped by the builder.
constexpr ImWchar kTextRanges[] = {
    0x0020, 0x017F,  // Latin, Latin-1, Latin Extended-A
    0x0400, 0x045F,  // basic Cyrillic, for people's names
    0x2000, 0x206F,  // general punctuation
    0x20AC, 0x20AC,  // euro
    0x2190, 0x2199,  // arrows
    0x2318, 0x2318,  // command key
    0x2325, 0x2325,  // option key
    0x21E7, 0x21E7,  // shift key
    0x23CE, 0x23CE,  // return key
    0x2713, 0x2713,  // check mark
    0,
};
// Terminals also draw boxes, blocks and shapes.
constexpr ImWchar kCodeRanges[] = {
    0x0020, 0x017F, 0x0400, 0x045F, 0x2000, 0x206F, 0x20AC, 0x20AC, 0x2190, 0x21FF, 0x2318, 0x2318, 0x2325, 0x2325,
    0x23CE, 0x23CE, 0x2500, 0x25FF, 0x2713, 0x2713, 0,
};

// Symbols that the faces may lack (Geist has no command key), taken from the
// system's own fonts behind each face.
constexpr ImWchar kSymbolRanges[] = {0x2190, 0x2199, 0x21E7, 0x21E7, 0x2318, 0x2318, 0x2325, 0x2325,
                                     0x23CE, 0x23CE, 0x2713, 0x2713, 0};

std::span<const float> sizes_of(Family f) {
  switch (f) {
    case Family::Proportional: return kSansSizes;
    case Family::Monospace: return kMonoSizes;
    case Family::MonoBold: return kMonoBoldSizes;
    case Family::Display:
    case Family::DisplayRegular: return kDisplaySizes;
    default: return kEmphasisSizes;
  }
}

struct FaceSpec {
  Family family;
  const char* face;       // the face's name
  bool code;              // from the code font choice
  int fc_weight;          // fontconfig weight asked of a system font
  FontFile geist;         // the compiled-in file
};

// wght 400/510/590/540/400 and 400/600 map to the nearest static weights.
constexpr std::array<FaceSpec, FAMILY_COUNT> kFaces = {{
    {Family::Proportional, "sans", false, FC_WEIGHT_REGULAR, FontFile::GeistRegular},
    {Family::Monospace, "mono", true, FC_WEIGHT_REGULAR, FontFile::GeistMonoRegular},
    {Family::MonoBold, "mono-bold", true, FC_WEIGHT_DEMIBOLD, FontFile::GeistMonoSemiBold},
    {Family::Medium, "sans-medium", false, FC_WEIGHT_MEDIUM, FontFile::GeistMedium},
    {Family::Semibold, "sans-semibold", false, FC_WEIGHT_DEMIBOLD, FontFile::GeistSemiBold},
    {Family::Display, "sans-display", false, FC_WEIGHT_MEDIUM, FontFile::GeistMedium},
    {Family::DisplayRegular, "sans-display-regular", false, FC_WEIGHT_REGULAR, FontFile::GeistRegular},
}};

constexpr std::array<std::string_view, FAMILY_COUNT> kFamilyNames = {
    "sans", "mono", "mono-bold", "medium", "semibold", "display", "display-regular"};

constexpr std::array<std::string_view, assets::FONT_FILE_COUNT> kGeistNames = {
    "geist:Geist-Regular.ttf", "geist:Geist-Medium.ttf", "geist:Geist-SemiBold.ttf",
    "geist:GeistMono-Regular.ttf", "geist:GeistMono-SemiBold.ttf"};

// What the last install made, GUI thread only (the atlas it points into is
// the current context's).
struct Installed {
  std::array<std::vector<std::pair<float, ImFont*>>, FAMILY_COUNT> fonts;
  std::array<FaceSource, FAMILY_COUNT> sources;
};
Installed& installed() {
  static Installed s;
  return s;
}

struct SystemFace {
  std::string path;
  int index = 0;
  int weight = 0;
};

// The system's font for a generic family at a weight, through fontconfig.
std::optional<SystemFace> match_system(const char* generic, int weight) {
  static std::once_flag init;
  static FcConfig* config = nullptr;
  std::call_once(init, [] { config = FcInitLoadConfigAndFonts(); });
  if (!config) return std::nullopt;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
  FcPatternAddInteger(pat, FC_WEIGHT, weight);
  FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pat, &result);
  FcPatternDestroy(pat);
  if (!match) return std::nullopt;
  std::optional<SystemFace> out;
  FcChar8* file = nullptr;
  FcBool scalable = FcFalse;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file &&
      FcPatternGetBool(match, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable) {
    SystemFace f;
    f.path = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &f.index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &f.weight);
    out = f;
  }
  FcPatternDestroy(match);
  return out;
}

struct Source {
  std::span<const std::uint8_t> bytes;
  int index = 0;
  bool embolden = false;
  FaceSource info;
};

Source geist_source(FontFile f) {
  return Source{assets::font_file(f), 0, false, FaceSource{std::string(kGeistNames[static_cast<int>(f)]), false}};
}

Source pick_source(const FaceSpec& spec, Font choice) {
  if (choice == Font::System) {
    if (auto face = match_system(spec.code ? "monospace" : "sans-serif", spec.fc_weight)) {
      auto bytes = system_font(face->path);
      if (!bytes.empty()) {
        // A family without a heavier face gets the regular one emboldened
        // rather than no emphasis at all.
        const bool embolden = spec.fc_weight >= FC_WEIGHT_DEMIBOLD && face->weight < FC_WEIGHT_MEDIUM;
        return Source{bytes, face->index, embolden, FaceSource{face->path, true}};
      }
    }
  }
  return geist_source(spec.geist);
}

// The system fonts behind the faces, for symbols: none when fontconfig finds nothing.
struct Fallbacks {
  Source text;
  Source code;
};

Fallbacks find_fallbacks() {
  Fallbacks f;
  for (auto [generic, slot] : {std::pair{"sans-serif", &f.text}, std::pair{"monospace", &f.code}}) {
    if (auto face = match_system(generic, FC_WEIGHT_REGULAR)) {
      auto bytes = system_font(face->path);
      if (!bytes.empty()) *slot = Source{bytes, face->index, false, FaceSource{face->path, true}};
    }
  }
  return f;
}

void add_faces(ImFontAtlas& atlas, const std::array<Source, FAMILY_COUNT>& sources, const Fallbacks& fallbacks,
               float ppp, Installed& out) {
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    const Source& src = sources[i];
    out.sources[i] = src.info;
    out.fonts[i].clear();
    for (float size : sizes_of(kFaces[i].family)) {
      ImFontConfig cfg;
      cfg.FontData = const_cast<std::uint8_t*>(src.bytes.data());  // never written: not owned
      cfg.FontDataSize = static_cast<int>(src.bytes.size());
      cfg.FontDataOwnedByAtlas = false;  // embedded or cached for the process: referenced in place
      cfg.FontNo = src.index;
      cfg.SizePixels = size * ppp;
      cfg.GlyphRanges = kFaces[i].code ? kCodeRanges : kTextRanges;
      cfg.FontBuilderFlags = src.embolden ? ImGuiFreeTypeBuilderFlags_Bold : 0;
      std::snprintf(cfg.Name, sizeof(cfg.Name), "%s %.1f", kFaces[i].face, static_cast<double>(size));
      ImFont* f = atlas.AddFont(&cfg);
      out.fonts[i].emplace_back(size, f);
      const Source& fb = kFaces[i].code ? fallbacks.code : fallbacks.text;
      if (!fb.bytes.empty()) {
        ImFontConfig merge = cfg;
        merge.MergeMode = true;  // glyphs the face has stay the face's
        merge.FontData = const_cast<std::uint8_t*>(fb.bytes.data());
        merge.FontDataSize = static_cast<int>(fb.bytes.size());
        merge.FontNo = fb.index;
        merge.FontBuilderFlags = 0;
        merge.GlyphRanges = kSymbolRanges;
        atlas.AddFont(&merge);
      }
    }
  }
}

}  // namespace

std::string_view family_name(Family f) { return kFamilyNames[static_cast<int>(f)]; }

std::optional<Family> family_by_name(std::string_view name) {
  for (int i = 0; i < FAMILY_COUNT; ++i)
    if (kFamilyNames[i] == name) return static_cast<Family>(i);
  if (name == "proportional") return Family::Proportional;
  if (name == "monospace") return Family::Monospace;
  return std::nullopt;
}

float text_size(TextStyle s) {
  switch (s) {
    case TextStyle::Small: return 11.5f;
    case TextStyle::Body: return 13.5f;
    case TextStyle::Button: return 12.5f;
    case TextStyle::Heading: return 15.0f;
    case TextStyle::Monospace: return 12.0f;
  }
  return 13.5f;
}

Family text_family(TextStyle s) {
  switch (s) {
    case TextStyle::Button: return Family::Medium;
    case TextStyle::Heading: return Family::Semibold;
    case TextStyle::Monospace: return Family::Monospace;
    default: return Family::Proportional;
  }
}

void install_fonts_with(Font ui_font, Font code_font, float pixels_per_point) {
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas& atlas = *io.Fonts;
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();

  std::array<Source, FAMILY_COUNT> sources;
  for (std::size_t i = 0; i < kFaces.size(); ++i)
    sources[i] = pick_source(kFaces[i], kFaces[i].code ? code_font : ui_font);

  static const Fallbacks fallbacks = find_fallbacks();
  Installed& state = installed();
  atlas.Clear();
  add_faces(atlas, sources, fallbacks, pixels_per_point, state);
  if (!atlas.Build()) {
    // A system file FreeType cannot use: fall back to the compiled-in faces.
    for (std::size_t i = 0; i < kFaces.size(); ++i) sources[i] = geist_source(kFaces[i].geist);
    atlas.Clear();
    add_faces(atlas, sources, Fallbacks{}, pixels_per_point, state);
    atlas.Build();
  }
  io.FontDefault = font(TextStyle::Body);
  // Glyphs baked for a denser display are drawn back at their size in points.
  io.FontGlobalScale = pixels_per_point > 0 ? 1.0f / pixels_per_point : 1.0f;

  if (io.BackendRendererUserData != nullptr) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
}

ImFont* font(Family family, float size) {
  const auto& list = installed().fonts[static_cast<int>(family)];
  if (list.empty()) return nullptr;
  for (const auto& [s, f] : list)
    if (s >= size) return f;
  return list.back().second;
}

ImFont* font(TextStyle style) { return font(text_family(style), text_size(style)); }

FaceSource face_source(Family family) { return installed().sources[static_cast<int>(family)]; }

namespace {
struct FontCache {
  std::mutex mutex;
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;
  int reads = 0;
};
FontCache& font_cache() {
  static FontCache c;
  return c;
}
}  // namespace

std::span<const std::uint8_t> system_font(const std::string& path) {
  FontCache& c = font_cache();
  std::lock_guard lock(c.mutex);
  if (auto it = c.files.find(path); it != c.files.end()) return it->second;
  ++c.reads;
  std::vector<std::uint8_t> bytes;
  if (auto text = base::read_file(path, 64u << 20)) bytes.assign(text->begin(), text->end());
  // Kept even when empty: a file is read once per process whatever happened.
  return c.files.emplace(path, std::move(bytes)).first->second;
}

int system_font_reads() {
  FontCache& c = font_cache();
  std::lock_guard lock(c.mutex);
  return c.reads;
}

}  // namespace ui::theme
