#include "ui/fonts.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <imgui_freetype.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include "base/file.hpp"
#include "base/siphash.hpp"
#include "ui/assets.hpp"
#include "ui/texture_changes.hpp"
#include "ui/wide_glyphs.hpp"

namespace ui::theme {

namespace {

using appearance::custom::Font;
using assets::FontFile;

// Latin and the punctuation of typeset text. Codepoints a face lacks are
// skipped by the builder.
constexpr ImWchar kTextRanges[] = {
    0x0020, 0x017F,  // Latin, Latin-1, Latin Extended-A
    0x0400, 0x045F,  // basic Cyrillic, for people's names
    0x2000, 0x206F,  // general punctuation
    0x20AC, 0x20AC,  // euro
    0x2190, 0x2199,  // arrows
    0x2212, 0x2212,  // minus sign
    0x21B5, 0x21B5,  // return arrow (key hints)
    0x2318, 0x2318,  // command key
    0x2325, 0x2325,  // option key
    0x21E7, 0x21E7,  // shift key
    0x23CE, 0x23CE,  // return key
    0x2713, 0x2713,  // check mark
    0,
};
// Terminals also draw boxes, blocks and shapes.
constexpr ImWchar kCodeRanges[] = {
    0x0020, 0x017F, 0x0400, 0x045F, 0x2000, 0x206F, 0x20AC, 0x20AC, 0x2190, 0x21FF, 0x2212, 0x2212, 0x2318, 0x2318,
    0x2325, 0x2325, 0x23CE, 0x23CE, 0x2500, 0x25FF, 0x2713, 0x2713, 0,
};

// Symbols that the faces may lack (Geist has no command key), taken from the
// system's own fonts behind each face.
constexpr ImWchar kSymbolRanges[] = {0x2190, 0x2199, 0x21B5, 0x21B5, 0x21E7, 0x21E7, 0x2212, 0x2212, 0x2318, 0x2318,
                                     0x2325, 0x2325, 0x23CE, 0x23CE, 0x2713, 0x2713, 0};

// Steps of baked sizes (points): each at most MAX_SCALE_DOWN above the one
// before, so text drawn from the step at or above is never shrunk further.
constexpr float kLadder[] = {4.0f, 4.5f, 5.0f, 5.5f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f, 13.5f,
                             15.0f, 17.0f, 19.0f, 22.0f, 25.0f, 29.0f, 33.0f, 38.0f, 44.0f, 50.0f, 57.0f, 64.0f};
// Bounds on what notes may add to one family.
constexpr std::size_t kMaxSizes = 40;
constexpr std::size_t kMaxGlyphs = 8000;

// What an atlas holds: the faces chosen, the sizes of each family and the
// characters beyond the base ranges each family was asked for.
struct Plan {
  Font ui = Font::System, code = Font::System;
  float ppp = 1.0f;
  std::array<std::vector<float>, FAMILY_COUNT> sizes;       // ascending, points
  std::array<std::vector<char32_t>, FAMILY_COUNT> glyphs;   // ascending
  // The characters above U+FFFF in the order they were given their code
  // points: a later one never moves an earlier one.
  std::vector<char32_t> wide;
  bool operator==(const Plan&) const = default;
};

template <class T>
bool insert_sorted(std::vector<T>& v, T x) {
  auto it = std::lower_bound(v.begin(), v.end(), x);
  if (it != v.end() && *it == x) return false;
  v.insert(it, x);
  return true;
}

// The code points of the characters above U+FFFF a plan carries: the same
// for every family, so one rewrite of a text serves every font.
wide::Map wide_map(const Plan& p) { return wide::Map(p.wide); }

// The first frame needs the interface's text styles; the canvas asks for the
// rest once it paints. Without a builder thread (tests and benchmarks that set
// up the toolkit by hand) nothing asked for later is built, so every family
// starts with the sizes the interface commonly draws.
constexpr float kSansSizes[] = {11.0f, 11.5f, 12.0f, 12.5f, 13.5f, 15.0f, 18.0f, 24.0f, 32.0f, 48.0f};
constexpr float kEmphasisSizes[] = {11.5f, 12.5f, 13.5f, 15.0f, 18.0f, 24.0f};
constexpr float kDisplaySizes[] = {18.0f, 24.0f, 32.0f, 48.0f};
constexpr float kMonoSizes[] = {11.0f, 12.0f, 13.5f, 16.0f, 24.0f, 32.0f, 48.0f};
constexpr float kMonoBoldSizes[] = {11.0f, 12.0f, 13.5f, 16.0f};

std::span<const float> common_sizes(Family f) {
  switch (f) {
    case Family::Proportional: return kSansSizes;
    case Family::Monospace: return kMonoSizes;
    case Family::MonoBold: return kMonoBoldSizes;
    case Family::Display:
    case Family::DisplayRegular: return kDisplaySizes;
    default: return kEmphasisSizes;
  }
}

Plan start_plan(Font ui, Font code, float ppp, bool on_demand) {
  Plan p;
  p.ui = ui;
  p.code = code;
  p.ppp = ppp;
  for (TextStyle s : {TextStyle::Small, TextStyle::Body, TextStyle::Button, TextStyle::Heading, TextStyle::Monospace})
    insert_sorted(p.sizes[static_cast<int>(text_family(s))], text_size(s));
  if (!on_demand)
    for (int i = 0; i < FAMILY_COUNT; ++i)
      for (float s : common_sizes(Family(i))) insert_sorted(p.sizes[i], s);
  return p;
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

// A family with no baked size yet borrows the nearest one that has.
constexpr std::array<Family, FAMILY_COUNT> kStandIn = {
    Family::Proportional, Family::Proportional, Family::Monospace, Family::Proportional,
    Family::Medium, Family::Semibold, Family::Proportional};

constexpr std::array<std::string_view, FAMILY_COUNT> kFamilyNames = {
    "sans", "mono", "mono-bold", "medium", "semibold", "display", "display-regular"};

constexpr std::array<std::string_view, assets::FONT_FILE_COUNT> kGeistNames = {
    "geist:Geist-Regular.ttf", "geist:Geist-Medium.ttf", "geist:Geist-SemiBold.ttf",
    "geist:GeistMono-Regular.ttf", "geist:GeistMono-SemiBold.ttf"};

FcConfig* fc_config() {
  static std::once_flag init;
  static FcConfig* config = nullptr;
  std::call_once(init, [] { config = FcInitLoadConfigAndFonts(); });
  return config;
}

struct SystemFace {
  std::string path;
  int index = 0;
  int weight = 0;
};

// The system's font for a generic family at a weight, through fontconfig.
std::optional<SystemFace> match_system(const char* generic, int weight) {
  FcConfig* config = fc_config();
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

// The faces of one (interface, code) choice, and the system fonts behind
// them for the keyboard symbols of menus and hints.
struct Sources {
  std::array<Source, FAMILY_COUNT> faces;
  Source symbols_text, symbols_code;
};

Sources resolve_sources(Font ui, Font code) {
  Sources s;
  for (std::size_t i = 0; i < kFaces.size(); ++i) s.faces[i] = pick_source(kFaces[i], kFaces[i].code ? code : ui);
  for (auto [generic, slot] : {std::pair{"sans-serif", &s.symbols_text}, std::pair{"monospace", &s.symbols_code}}) {
    if (auto face = match_system(generic, FC_WEIGHT_REGULAR)) {
      auto bytes = system_font(face->path);
      if (!bytes.empty()) *slot = Source{bytes, face->index, false, FaceSource{face->path, true}};
    }
  }
  return s;
}

Sources geist_sources() {
  Sources s;
  for (std::size_t i = 0; i < kFaces.size(); ++i) s.faces[i] = geist_source(kFaces[i].geist);
  return s;
}

// A file's identity for the cache key: its path, length and change time.
struct FileId {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  bool operator==(const FileId&) const = default;
};

FileId file_id(const std::string& path) {
  FileId id{path, 0, 0};
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return id;
}

// The system fonts that supply characters the faces lack: fontconfig's best
// match for each character, the faces found so far tried first. Shared by
// the builder thread and the GUI thread's own builds.
class GlyphFinder {
 public:
  struct Face {
    std::string path;
    int index = 0;
    FcCharSet* chars = nullptr;  // owned reference
  };

  // The face (an index into faces()) that has `c`, or none.
  std::optional<std::size_t> find(char32_t c, bool mono) {
    std::lock_guard lock(mutex_);
    auto& order = order_[mono ? 1 : 0];
    for (std::size_t k : order)
      if (FcCharSetHasChar(faces_[k].chars, c)) return k;
    auto k = ask(c, mono);
    if (k) order.push_back(*k);
    return k;
  }
  Face face(std::size_t k) {
    std::lock_guard lock(mutex_);
    return faces_[k];
  }

 private:
  std::optional<std::size_t> ask(char32_t c, bool mono) {
    FcConfig* config = fc_config();
    if (!config) return std::nullopt;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(mono ? "monospace" : "sans-serif"));
    FcCharSet* want = FcCharSetCreate();
    FcCharSetAddChar(want, c);
    FcPatternAddCharSet(pat, FC_CHARSET, want);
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
      if (FcPatternGetCharSet(f, FC_CHARSET, 0, &cs) != FcResultMatch || !cs || !FcCharSetHasChar(cs, c)) continue;
      if (FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
      if (FcPatternGetBool(f, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
      // Colour fonts hold bitmaps at fixed sizes the atlas cannot bake.
      FcBool color = FcFalse;
      if (FcPatternGetBool(f, FC_COLOR, 0, &color) == FcResultMatch && color) continue;
      int index = 0;
      FcPatternGetInteger(f, FC_INDEX, 0, &index);
      const std::string path = reinterpret_cast<const char*>(file);
      for (std::size_t k = 0; k < faces_.size(); ++k)
        if (faces_[k].path == path && faces_[k].index == index) out = k;
      if (!out) {
        faces_.push_back(Face{path, index, FcCharSetCopy(cs)});
        out = faces_.size() - 1;
      }
    }
    FcFontSetDestroy(set);
    return out;
  }

  std::mutex mutex_;
  std::vector<Face> faces_;  // never shrinks: indices stay valid
  std::array<std::vector<std::size_t>, 2> order_;
};

GlyphFinder& glyph_finder() {
  static GlyphFinder f;
  return f;
}

using FontList = std::vector<std::pair<float, ImFont*>>;

// Atlases are made and dropped with ImGui's own allocator, as the context
// that takes one over drops it.
struct AtlasDelete {
  void operator()(ImFontAtlas* a) const { IM_DELETE(a); }
};
using AtlasPtr = std::unique_ptr<ImFontAtlas, AtlasDelete>;
AtlasPtr new_atlas() { return AtlasPtr(IM_NEW(ImFontAtlas)()); }

// A finished atlas with what it was made of.
struct Built {
  Plan plan;
  AtlasPtr atlas;
  std::array<FontList, FAMILY_COUNT> fonts;
  std::array<FaceSource, FAMILY_COUNT> sources;
  std::vector<FileId> extra_files;                 // fallback fonts used
  std::vector<std::pair<int, char32_t>> missing;   // characters no font has
  bool from_cache = false;
};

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

// Any thread. ImGui's allocator counts allocations in the current context's
// metrics; that counter is the only thing a build off the GUI thread touches.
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
  ranges.reserve(FAMILY_COUNT * 8);
  std::vector<std::string> extra_paths;
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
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
        if (!slot || !with_fallbacks) continue;
        if (auto k = finder.find(c, spec.code)) wide_glyphs.push_back({c, *slot, *k});
        continue;
      }
      main.push_back(ImWchar(c));
      main.push_back(ImWchar(c));
      if (!with_fallbacks) continue;
      if (auto k = finder.find(c, spec.code)) {
        by_face[*k].push_back(ImWchar(c));
        by_face[*k].push_back(ImWchar(c));
      }
    }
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
      add_font(atlas, sources.faces[i], size * plan.ppp, main_ranges, false, name);
      out.fonts[i].emplace_back(size, atlas.Fonts.back());
      for (const auto& [src, r] : merges) add_font(atlas, src, size * plan.ppp, r, true, name);
      for (const WideGlyph& g : wide_glyphs) {
        const GlyphFinder::Face face = finder.face(g.face);
        if (baker.add(atlas, out.fonts[i].back().second, g.slot, system_font(face.path), face.index, g.c, size * plan.ppp) &&
            std::find(extra_paths.begin(), extra_paths.end(), face.path) == extra_paths.end())
          extra_paths.push_back(face.path);
      }
    }
  }
  if (!atlas.Build()) return out;  // atlas not built: the caller falls back
  baker.finish(atlas);
  std::sort(extra_paths.begin(), extra_paths.end());
  for (const auto& p : extra_paths) out.extra_files.push_back(file_id(p));
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    if (out.fonts[i].empty()) continue;
    const ImFont* f = out.fonts[i].front().second;
    for (char32_t c : plan.glyphs[i]) {
      const auto code = c > 0xFFFF ? codes.find(c) : std::optional<ImWchar>(ImWchar(c));
      if (!code || !f->FindGlyphNoFallback(*code)) out.missing.emplace_back(int(i), c);
    }
  }
  return out;
}

// ------------------------------------------------------------ the atlas cache

constexpr char kMagic[8] = {'Q', 'M', 'A', 'T', 'L', 'A', 'S', '3'};

std::uint64_t geist_hash(FontFile f) {
  static std::array<std::once_flag, assets::FONT_FILE_COUNT> once;
  static std::array<std::uint64_t, assets::FONT_FILE_COUNT> hashes{};
  const int i = static_cast<int>(f);
  std::call_once(once[i], [&] {
    auto b = assets::font_file(f);
    hashes[i] = base::siphash13(0, 0, std::as_bytes(b));
  });
  return hashes[i];
}

// The key of an atlas: the font files (their identities), the sizes and the
// characters.
std::uint64_t atlas_key(const Plan& plan, const Sources& sources, const std::vector<FileId>& extra) {
  base::SipHasher13 h;
  h.write("quillmesh font atlas");
  h.write_pod(std::uint32_t(sizeof(ImFontGlyph)));
  h.write_pod(std::uint8_t(plan.ui));
  h.write_pod(std::uint8_t(plan.code));
  h.write_pod(plan.ppp);
  // The base ranges: a program that adds characters to them never loads an
  // atlas an earlier version kept.
  for (const ImWchar* ranges : {kTextRanges, kCodeRanges, kSymbolRanges})
    for (const ImWchar* r = ranges;; ++r) {
      h.write_pod(std::uint16_t(*r));
      if (!*r) break;
    }
  auto source_id = [&](const Source& s) {
    h.write(s.info.file);
    h.write_pod(std::uint8_t(s.info.system));
    h.write_pod(s.index);
    h.write_pod(std::uint8_t(s.embolden));
    if (s.info.system) {
      const FileId id = file_id(s.info.file);
      h.write_pod(id.size);
      h.write_pod(id.mtime);
    } else {
      for (int g = 0; g < assets::FONT_FILE_COUNT; ++g)
        if (s.info.file == kGeistNames[g]) h.write_pod(geist_hash(FontFile(g)));
    }
  };
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    source_id(sources.faces[i]);
    h.write_pod(std::uint32_t(plan.sizes[i].size()));
    for (float s : plan.sizes[i]) h.write_pod(s);
    h.write_pod(std::uint32_t(plan.glyphs[i].size()));
    for (char32_t c : plan.glyphs[i]) h.write_pod(std::uint32_t(c));
  }
  source_id(sources.symbols_text);
  source_id(sources.symbols_code);
  for (const auto& f : extra) {
    h.write(f.path);
    h.write_pod(f.size);
    h.write_pod(f.mtime);
  }
  return h.finish();
}

class Writer {
 public:
  template <class T>
  void pod(const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void bytes(const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
  void str(std::string_view s) {
    pod(std::uint32_t(s.size()));
    out.append(s);
  }
  std::string out;
};

class Reader {
 public:
  explicit Reader(std::string_view d) : d_(d) {}
  template <class T>
  bool pod(T& v) {
    if (d_.size() - at_ < sizeof v) return false;
    std::memcpy(&v, d_.data() + at_, sizeof v);
    at_ += sizeof v;
    return true;
  }
  bool bytes(void* p, std::size_t n) {
    if (d_.size() - at_ < n) return false;
    std::memcpy(p, d_.data() + at_, n);
    at_ += n;
    return true;
  }
  bool str(std::string& s) {
    std::uint32_t n = 0;
    if (!pod(n) || d_.size() - at_ < n) return false;
    s.assign(d_.data() + at_, n);
    at_ += n;
    return true;
  }
  // A count of items of `each` bytes that the rest can hold.
  bool count(std::uint32_t& n, std::size_t each) { return pod(n) && n <= (d_.size() - at_) / std::max<std::size_t>(each, 1); }
  bool done() const { return at_ == d_.size(); }

 private:
  std::string_view d_;
  std::size_t at_ = 0;
};

void write_plan(Writer& w, const Plan& p) {
  w.pod(std::uint8_t(p.ui));
  w.pod(std::uint8_t(p.code));
  w.pod(p.ppp);
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    w.pod(std::uint32_t(p.sizes[i].size()));
    for (float s : p.sizes[i]) w.pod(s);
    w.pod(std::uint32_t(p.glyphs[i].size()));
    for (char32_t c : p.glyphs[i]) w.pod(std::uint32_t(c));
  }
  w.pod(std::uint32_t(p.wide.size()));
  for (char32_t c : p.wide) w.pod(std::uint32_t(c));
}

bool read_plan(Reader& r, Plan& p) {
  std::uint8_t ui = 0, code = 0;
  if (!r.pod(ui) || !r.pod(code) || !r.pod(p.ppp) || ui > 1 || code > 1 || !(p.ppp > 0 && p.ppp <= 8)) return false;
  p.ui = Font(ui);
  p.code = Font(code);
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    std::uint32_t n = 0;
    if (!r.count(n, 4) || n > kMaxSizes + 8) return false;
    p.sizes[i].resize(n);
    for (auto& s : p.sizes[i])
      if (!r.pod(s) || !(s >= 0.5f && s <= 64.0f)) return false;
    if (!std::is_sorted(p.sizes[i].begin(), p.sizes[i].end())) return false;
    if (!r.count(n, 4) || n > kMaxGlyphs) return false;
    p.glyphs[i].resize(n);
    for (auto& c : p.glyphs[i]) {
      std::uint32_t v = 0;
      if (!r.pod(v) || v > 0x10FFFF) return false;
      c = char32_t(v);
    }
  }
  std::uint32_t n = 0;
  if (!r.count(n, 4) || n > wide::SLOTS) return false;
  p.wide.resize(n);
  for (auto& c : p.wide) {
    std::uint32_t v = 0;
    if (!r.pod(v) || v <= 0xFFFF || v > 0x10FFFF) return false;
    c = char32_t(v);
  }
  return true;
}

std::string serialize(const Built& b, std::uint64_t key) {
  Writer w;
  w.bytes(kMagic, sizeof kMagic);
  w.pod(key);
  write_plan(w, b.plan);
  w.pod(std::uint32_t(b.extra_files.size()));
  for (const auto& f : b.extra_files) {
    w.str(f.path);
    w.pod(f.size);
    w.pod(f.mtime);
  }
  for (const auto& s : b.sources) {
    w.str(s.file);
    w.pod(std::uint8_t(s.system));
  }
  w.pod(std::uint32_t(b.missing.size()));
  for (auto [fam, c] : b.missing) {
    w.pod(std::uint8_t(fam));
    w.pod(std::uint32_t(c));
  }
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    for (const auto& [size, f] : b.fonts[i]) {
      w.pod(f->FontSize);
      w.pod(f->Ascent);
      w.pod(f->Descent);
      w.pod(std::uint32_t(f->Glyphs.Size));
      w.bytes(f->Glyphs.Data, sizeof(ImFontGlyph) * std::size_t(f->Glyphs.Size));
    }
  }
  const ImFontAtlas& a = *b.atlas;
  w.pod(a.TexWidth);
  w.pod(a.TexHeight);
  w.pod(a.TexUvWhitePixel);
  w.bytes(a.TexUvLines, sizeof a.TexUvLines);
  w.bytes(a.TexPixelsAlpha8, std::size_t(a.TexWidth) * std::size_t(a.TexHeight));
  return std::move(w.out);
}

// The plan and the extra files a cache file was built from, read first so
// that its key can be checked before the rest is decoded.
struct CacheHead {
  std::uint64_t key = 0;
  Plan plan;
  std::vector<FileId> extra_files;
};

std::optional<CacheHead> read_head(Reader& r) {
  char magic[sizeof kMagic];
  CacheHead h;
  if (!r.bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0) return std::nullopt;
  if (!r.pod(h.key) || !read_plan(r, h.plan)) return std::nullopt;
  std::uint32_t n = 0;
  if (!r.count(n, 20) || n > 64) return std::nullopt;
  h.extra_files.resize(n);
  for (auto& f : h.extra_files)
    if (!r.str(f.path) || !r.pod(f.size) || !r.pod(f.mtime)) return std::nullopt;
  return h;
}

std::optional<Built> read_body(Reader& r, CacheHead&& head) {
  Built b;
  b.plan = std::move(head.plan);
  b.extra_files = std::move(head.extra_files);
  b.from_cache = true;
  for (auto& s : b.sources) {
    std::uint8_t sys = 0;
    if (!r.str(s.file) || !r.pod(sys)) return std::nullopt;
    s.system = sys != 0;
  }
  std::uint32_t n = 0;
  if (!r.count(n, 5)) return std::nullopt;
  for (std::uint32_t k = 0; k < n; ++k) {
    std::uint8_t fam = 0;
    std::uint32_t c = 0;
    if (!r.pod(fam) || !r.pod(c) || fam >= FAMILY_COUNT) return std::nullopt;
    b.missing.emplace_back(int(fam), char32_t(c));
  }
  b.atlas = new_atlas();
  ImFontAtlas& a = *b.atlas;
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    for (float size : b.plan.sizes[i]) {
      ImFont* f = IM_NEW(ImFont)();
      a.Fonts.push_back(f);
      f->ContainerAtlas = &a;
      std::uint32_t glyphs = 0;
      if (!r.pod(f->FontSize) || !r.pod(f->Ascent) || !r.pod(f->Descent) || !r.count(glyphs, sizeof(ImFontGlyph)) ||
          glyphs == 0)
        return std::nullopt;
      f->Glyphs.resize(int(glyphs));
      if (!r.bytes(f->Glyphs.Data, sizeof(ImFontGlyph) * glyphs)) return std::nullopt;
      for (const ImFontGlyph& g : f->Glyphs)
        if (g.Codepoint > 0xFFFF) return std::nullopt;
      f->BuildLookupTable();
      b.fonts[i].emplace_back(size, f);
    }
  }
  if (!r.pod(a.TexWidth) || !r.pod(a.TexHeight) || !r.pod(a.TexUvWhitePixel) || !r.bytes(a.TexUvLines, sizeof a.TexUvLines))
    return std::nullopt;
  if (a.TexWidth <= 0 || a.TexHeight <= 0 || a.TexWidth > 16384 || a.TexHeight > 16384) return std::nullopt;
  const std::size_t pixels = std::size_t(a.TexWidth) * std::size_t(a.TexHeight);
  a.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(pixels));
  if (!r.bytes(a.TexPixelsAlpha8, pixels) || !r.done()) return std::nullopt;
  a.TexUvScale = ImVec2(1.0f / float(a.TexWidth), 1.0f / float(a.TexHeight));
  a.TexReady = true;
  return b;
}

std::filesystem::path cache_file(const std::filesystem::path& dir) { return dir / "fonts" / "atlas.bin"; }

std::optional<Built> load_cached(const std::filesystem::path& dir, Font ui, Font code, float ppp, const Sources& sources) {
  auto data = base::read_file(cache_file(dir), 256u << 20);
  if (!data) return std::nullopt;
  Reader r(*data);
  auto head = read_head(r);
  if (!head || head->plan.ui != ui || head->plan.code != code || head->plan.ppp != ppp) return std::nullopt;
  std::vector<FileId> now;
  for (const auto& f : head->extra_files) now.push_back(file_id(f.path));
  if (now != head->extra_files || atlas_key(head->plan, sources, now) != head->key) return std::nullopt;
  return read_body(r, std::move(*head));
}

void store_cached(const std::filesystem::path& dir, const Built& b, const Sources& sources) {
  std::error_code ec;
  std::filesystem::create_directories(dir / "fonts", ec);
  const std::string bytes = serialize(b, atlas_key(b.plan, sources, b.extra_files));
  // Several programs may share the folder: each writes a temporary file of its own.
  static std::atomic<unsigned> seq{0};
  const std::string suffix = ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(seq++);
  (void)base::write_file_atomic(cache_file(dir), bytes, {0644, suffix, false});
}

// ------------------------------------------------------- what the GUI holds

struct State {
  bool installed = false;
  Plan plan;  // of the atlas in use
  Sources sources;
  std::array<FontList, FAMILY_COUNT> fonts;
  std::array<FaceSource, FAMILY_COUNT> face_sources;
  std::vector<std::pair<const ImFont*, int>> family_of;  // every installed font's family
  // Noted since the last build started.
  std::array<std::vector<float>, FAMILY_COUNT> want_sizes;
  std::array<std::vector<char32_t>, FAMILY_COUNT> want_glyphs;
  std::vector<std::pair<int, char32_t>> unavailable;  // sorted
  // Every character above U+FFFF met so far and its code point; only ever
  // grows, so text in an open field keeps meaning the same characters.
  wide::Map wide;
  int builds = 0;
  bool from_cache = false;
  FontService::Impl* service = nullptr;
};
State& state() {
  static State s;
  return s;
}

bool has_wants(const State& st) {
  for (std::size_t i = 0; i < kFaces.size(); ++i)
    if (!st.want_sizes[i].empty() || !st.want_glyphs[i].empty()) return true;
  return false;
}

std::size_t pending_count(const State& st) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < kFaces.size(); ++i) n += st.want_sizes[i].size() + st.want_glyphs[i].size();
  return n;
}

// The plan in use with everything noted since, the notes cleared.
Plan next_plan(State& st) {
  Plan p = st.plan;
  p.wide = st.wide.chars();
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    for (float s : st.want_sizes[i])
      if (p.sizes[i].size() < kMaxSizes) insert_sorted(p.sizes[i], s);
    for (char32_t c : st.want_glyphs[i])
      if (p.glyphs[i].size() < kMaxGlyphs) insert_sorted(p.glyphs[i], c);
    // Glyphs are baked into every size of their family; a family asked only
    // for glyphs gets one size to carry them.
    if (p.sizes[i].empty() && !p.glyphs[i].empty()) {
      const FontList& stand_in = st.fonts[static_cast<int>(kStandIn[i])];
      p.sizes[i].push_back(stand_in.empty() ? 13.5f : stand_in.front().first);
    }
    st.want_sizes[i].clear();
    st.want_glyphs[i].clear();
  }
  return p;
}

// Puts a built atlas into the current context; the previous one is dropped.
void adopt(Built&& b) {
  State& st = state();
  ImGuiIO& io = ImGui::GetIO();
  ImGuiContext& ctx = *ImGui::GetCurrentContext();
  ImFontAtlas* old = io.Fonts;
  io.Fonts = b.atlas.release();
  if (old && ctx.FontAtlasOwnedByContext) IM_DELETE(old);
  ctx.FontAtlasOwnedByContext = true;  // the context drops the new atlas with itself
  st.installed = true;
  st.plan = std::move(b.plan);
  // Atlases built in this process carry a prefix of the order; the first one
  // (perhaps read from the cache) starts it.
  if (st.plan.wide.size() > st.wide.size()) st.wide = wide_map(st.plan);
  st.fonts = std::move(b.fonts);
  st.face_sources = std::move(b.sources);
  st.family_of.clear();
  for (std::size_t i = 0; i < kFaces.size(); ++i)
    for (const auto& [s, f] : st.fonts[i]) st.family_of.emplace_back(f, int(i));
  std::sort(st.family_of.begin(), st.family_of.end());
  for (auto m : b.missing) insert_sorted(st.unavailable, m);
  st.from_cache = b.from_cache;
  ++st.builds;
  io.FontDefault = font(TextStyle::Body);
  // Glyphs baked for a denser display are drawn back at their size in points.
  io.FontGlobalScale = st.plan.ppp > 0 ? 1.0f / st.plan.ppp : 1.0f;
  // The renderer makes its font texture with its first frame; replacing it
  // before that would leave that first one behind.
  if (io.BackendRendererUserData != nullptr && ImGui::GetFrameCount() > 0) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    note_textures_changed();
  }
}

void note_size(int family, float size) {
  State& st = state();
  const float want = bake_size(size);
  auto& plan = st.plan.sizes[family];
  if (std::binary_search(plan.begin(), plan.end(), want)) return;
  insert_sorted(st.want_sizes[family], want);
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

// Both Impls hold the file's own types (Sources, Built). Compiled in a
// batch with other files, GCC takes this file for a header and warns that
// the classes could differ between translation units; they cannot, as only
// this file defines and uses them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
struct FontsAhead::Impl {
  Font ui, code;
  float ppp = 1.0f;
  struct Read {
    Sources sources;
    std::optional<Built> cached;
  };
  std::future<Read> read;
};

FontsAhead FontsAhead::start(std::optional<std::filesystem::path> cache_dir, Font ui_font, Font code_font,
                             float pixels_per_point) {
  FontsAhead a;
  a.impl = std::make_shared<Impl>();
  a.impl->ui = ui_font;
  a.impl->code = code_font;
  a.impl->ppp = pixels_per_point;
  a.impl->read = std::async(std::launch::async, [cache_dir = std::move(cache_dir), ui_font, code_font,
                                                 pixels_per_point] {
    Impl::Read r;
    r.sources = resolve_sources(ui_font, code_font);
    if (cache_dir) r.cached = load_cached(*cache_dir, ui_font, code_font, pixels_per_point, r.sources);
    return r;
  });
  return a;
}

struct FontService::Impl {
  std::optional<std::filesystem::path> cache;
  base::Waker wake;
  FontsAhead ahead;  // taken by the first install
  std::mutex mutex;
  std::optional<Built> done;  // under mutex
  bool running = false;       // GUI thread: a build was started and not yet taken
  std::jthread worker;

  void start(Plan plan, Sources sources) {
    running = true;
    if (worker.joinable()) worker.join();
    worker = std::jthread([this, plan = std::move(plan), sources = std::move(sources)] {
      Built b = build_atlas(plan, sources, true);
      if (!b.atlas->IsBuilt()) b = build_atlas(plan, geist_sources(), false);
      if (cache && b.atlas->IsBuilt()) store_cached(*cache, b, sources);
      // Converted here so that the GUI thread only uploads it.
      unsigned char* px = nullptr;
      int w = 0, h = 0;
      b.atlas->GetTexDataAsRGBA32(&px, &w, &h);
      {
        std::lock_guard lock(mutex);
        done = std::move(b);
      }
      wake();
    });
  }

  std::optional<Built> take() {
    std::lock_guard lock(mutex);
    std::optional<Built> b = std::move(done);
    done.reset();
    if (b) running = false;
    return b;
  }
};
#pragma GCC diagnostic pop

FontService::FontService(std::optional<std::filesystem::path> cache_dir, base::Waker wake, FontsAhead ahead)
    : impl_(std::make_unique<Impl>()) {
  impl_->cache = std::move(cache_dir);
  impl_->wake = std::move(wake);
  impl_->ahead = std::move(ahead);
  state().service = impl_.get();
}

FontService::~FontService() {
  if (state().service == impl_.get()) state().service = nullptr;
  if (impl_->worker.joinable()) impl_->worker.join();
}

void install_fonts_with(Font ui_font, Font code_font, float pixels_per_point) {
  State& st = state();
  FontService::Impl* service = st.service;
  // What was read ahead serves the first install of the same faces.
  std::optional<FontsAhead::Impl::Read> ahead;
  if (service && service->ahead.impl) {
    const auto a = std::exchange(service->ahead.impl, nullptr);
    if (!st.installed && a->ui == ui_font && a->code == code_font && a->ppp == pixels_per_point && a->read.valid())
      ahead = a->read.get();
  }
  Sources sources = ahead ? std::move(ahead->sources) : resolve_sources(ui_font, code_font);
  // A later start loads the last atlas instead of baking.
  if (service && service->cache && !st.installed) {
    std::optional<Built> cached = ahead ? std::move(ahead->cached)
                                        : load_cached(*service->cache, ui_font, code_font, pixels_per_point, sources);
    if (cached) {
      st.sources = std::move(sources);
      adopt(std::move(*cached));
      return;
    }
  }
  // What the previous atlas had met is asked for again, off this thread.
  std::array<std::vector<float>, FAMILY_COUNT> again;
  std::array<std::vector<char32_t>, FAMILY_COUNT> glyphs_again;
  if (st.installed && st.plan.ppp == pixels_per_point) {
    again = st.plan.sizes;
    glyphs_again = st.plan.glyphs;
  }
  Plan plan = start_plan(ui_font, code_font, pixels_per_point, service != nullptr);
  plan.wide = st.wide.chars();
  Built b = build_atlas(plan, sources, true);
  if (!b.atlas->IsBuilt()) {
    // A system file FreeType cannot use: fall back to the compiled-in faces.
    sources = geist_sources();
    b = build_atlas(plan, sources, false);
  }
  st.sources = std::move(sources);
  adopt(std::move(b));
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    for (float s : again[i]) note_size(int(i), s);
    for (char32_t c : glyphs_again[i]) insert_sorted(st.want_glyphs[i], c);
  }
}

bool poll_fonts() {
  State& st = state();
  FontService::Impl* service = st.service;
  if (!service || !st.installed) return false;
  bool changed = false;
  if (auto b = service->take()) {
    // A build for another choice of faces (switched meanwhile) is dropped.
    if (b->plan.ui == st.plan.ui && b->plan.code == st.plan.code && b->plan.ppp == st.plan.ppp) {
      adopt(std::move(*b));
      changed = true;
    }
  }
  if (!service->running && has_wants(st)) service->start(next_plan(st), st.sources);
  return changed;
}

bool settle_fonts(int timeout_ms) {
  State& st = state();
  if (!st.service) {  // no builder thread: build here
    if (!st.installed || !has_wants(st)) return false;
    Built b = build_atlas(next_plan(st), st.sources, true);
    if (!b.atlas->IsBuilt()) return false;
    adopt(std::move(b));
    return true;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool changed = false;
  for (;;) {
    changed = poll_fonts() || changed;
    if (!st.service || (!st.service->running && !has_wants(st))) return changed;
    if (std::chrono::steady_clock::now() >= end) return changed;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

FontStatus font_status() {
  const State& st = state();
  FontStatus s;
  s.builds = st.builds;
  s.from_cache = st.from_cache;
  s.building = st.service && st.service->running;
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    s.fonts += st.fonts[i].size();
    s.glyphs += st.plan.glyphs[i].size();
  }
  s.pending = pending_count(st);
  s.unavailable = st.unavailable.size();
  if (ImGui::GetCurrentContext()) {
    s.width = ImGui::GetIO().Fonts->TexWidth;
    s.height = ImGui::GetIO().Fonts->TexHeight;
  }
  return s;
}

float bake_size(float size) {
  if (!(size > kLadder[0])) return kLadder[0];
  for (float s : kLadder)
    if (s >= size) return s;
  return kLadder[std::size(kLadder) - 1];
}

ImFont* font(Family family, float size) {
  State& st = state();
  if (!st.installed) return nullptr;
  if (!(size > 0)) size = 0.5f;
  const int fi = static_cast<int>(family);
  const FontList& list = st.fonts[fi];
  const FontList* from = &list;
  if (list.empty()) {
    note_size(fi, size);
    Family stand_in = kStandIn[fi];
    while (st.fonts[static_cast<int>(stand_in)].empty() && stand_in != Family::Proportional)
      stand_in = kStandIn[static_cast<int>(stand_in)];
    from = &st.fonts[static_cast<int>(stand_in)];
    if (from->empty()) return nullptr;
  }
  const std::pair<float, ImFont*>* best = nullptr;
  for (const auto& e : *from)
    if (e.first >= size) {
      best = &e;
      break;
    }
  if (from == &list && (!best || best->first > size * MAX_SCALE_DOWN)) note_size(fi, size);
  return best ? best->second : from->back().second;
}

ImFont* font(TextStyle style) { return font(text_family(style), text_size(style)); }

FaceSource face_source(Family family) { return state().face_sources[static_cast<int>(family)]; }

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

void note_char(const ImFont* f, char32_t c) {
  if (c < 0x80 || !f) return;
  State& st = state();
  if (c > 0xFFFF && c <= 0x10FFFF && !st.wide.full() && !st.wide.find(c)) st.wide = st.wide.with(c);
  if (has_glyph(st, f, c)) return;
  auto it = std::lower_bound(st.family_of.begin(), st.family_of.end(), std::pair<const ImFont*, int>(f, -1));
  if (it == st.family_of.end() || it->first != f) return;
  const std::pair<int, char32_t> key{it->second, c};
  if (std::binary_search(st.unavailable.begin(), st.unavailable.end(), key)) return;
  // Surrogates are no characters; the kept block's own code points are taken;
  // past the block's size a character above U+FFFF has no place.
  const bool no_place = c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || wide::reserved(c) ||
                        (c > 0xFFFF && st.wide.full() && !st.wide.find(c));
  if (no_place) {
    insert_sorted(st.unavailable, key);
    return;
  }
  insert_sorted(st.want_glyphs[it->second], c);
}

std::size_t missing_chars(const ImFont* f, std::string_view text) {
  if (!f) return 0;
  const State& st = state();
  std::size_t n = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char32_t c = wide::decode(p, end);
    if (c == '\n' || c == '\r' || c == '\t') continue;
    if (!has_glyph(st, f, c)) ++n;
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

const wide::Map& atlas_wide() { return state().wide; }

AtlasText::AtlasText(std::string_view text) : view_(wide::rewrite(state().wide, text, copy_)) {}

std::string field_text(const ImFont* f, std::string_view text) {
  note_text(f, text);  // gives each character above U+FFFF its code point
  return wide::to_field(state().wide, text);
}

std::string stored_text(std::string_view field) { return wide::from_field(state().wide, field); }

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
