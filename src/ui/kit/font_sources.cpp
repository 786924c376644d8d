/*
 * Finds the font bytes behind each family, either a system font matched through fontconfig or a
 * Geist face from the assets. A system choice goes from match_system to system_font, and falls
 * back to Geist when either yields nothing. The fontconfig handle and the file cache are shared by
 * the whole process and set up on first use, the cache behind a mutex.
 */
#include "ui/kit/font_sources.hpp"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/file.hpp"

namespace ui::theme {

namespace font_kit {

namespace {

// The weight is that of the font matched, which may differ from the one asked for.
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
  // FcFontMatch expects a pattern that has been through both substitutions: the configuration's
  // rules first, then defaults for whatever is still unset.
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pat, &result);
  FcPatternDestroy(pat);
  if (!match) return std::nullopt;
  std::optional<SystemFace> out;
  FcChar8* file = nullptr;
  FcBool scalable = FcFalse;
  // Matching returns the nearest font, so scalable is checked again here. The file string belongs
  // to the match and is copied before that is destroyed.
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file &&
      FcPatternGetBool(match, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable) {
    SystemFace f;
    f.path = reinterpret_cast<const char*>(file);
    // A property the match lacks leaves its field at 0.
    FcPatternGetInteger(match, FC_INDEX, 0, &f.index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &f.weight);
    out = f;
  }
  FcPatternDestroy(match);
  return out;
}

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
        // For example, a request for demibold (180) answered with a regular face (80, below medium
        // at 100) is emboldened, while a bold answer (200) is used as it is.
        return Source{bytes, face->index, embolden, FaceSource{face->path, true}};
      }
    }
  }
  return geist_source(spec.geist);
}

}  // namespace

// A failed load is not tried again: the null stays, and match_system then finds nothing.
FcConfig* fc_config() {
  static std::once_flag init;
  static FcConfig* config = nullptr;
  std::call_once(init, [] { config = FcInitLoadConfigAndFonts(); });
  return config;
}

// The symbol fonts are looked up whatever the choice of faces. A slot without a match keeps empty
// bytes, which build_atlas takes as nothing to merge.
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

// The time is in nanoseconds, so 2 s and 5 ns give 2000000005. If stat fails, size and time stay
// 0.
FileId file_id(const std::string& path) {
  FileId id{path, 0, 0};
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return id;
}

namespace {
// Entries are never erased and map nodes do not move, so spans into the files outlive the lock.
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

}  // namespace font_kit

// The lock is held during the read, so two threads asking for one path cannot both read it.
std::span<const std::uint8_t> system_font(const std::string& path) {
  font_kit::FontCache& c = font_kit::font_cache();
  std::lock_guard lock(c.mutex);
  if (auto it = c.files.find(path); it != c.files.end()) return it->second;
  ++c.reads;
  std::vector<std::uint8_t> bytes;
  if (auto text = base::read_file(path, 64u << 20)) bytes.assign(text->begin(), text->end());
  // Kept even when empty: a file is read once per process whatever happened.
  return c.files.emplace(path, std::move(bytes)).first->second;
}

// Counts attempts, failed ones included, but not answers from the cache.
int system_font_reads() {
  font_kit::FontCache& c = font_kit::font_cache();
  std::lock_guard lock(c.mutex);
  return c.reads;
}

}  // namespace ui::theme
