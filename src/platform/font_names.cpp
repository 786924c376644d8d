/*
 * Asks fontconfig which installed family stands in for a generic name, and remembers each answer,
 * under one mutex, for the life of the process.
 */
#include "platform/font_names.hpp"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>

namespace platform::fonts {

std::string resolved_family(std::string_view generic) {
  static std::mutex lock;
  static std::map<std::string, std::string, std::less<>> known;
  static FcConfig* config = nullptr;
  std::lock_guard hold(lock);
  if (auto it = known.find(generic); it != known.end()) return it->second;
  if (!config) config = FcInitLoadConfigAndFonts();
  std::string family;
  if (config) {
    FcPattern* pat = FcPatternCreate();
    std::string g(generic);
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(g.c_str()));
    // FcFontMatch expects a pattern that has been through both substitutions, so these two calls
    // come first.
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pat, &result);
    FcPatternDestroy(pat);
    if (match) {
      FcChar8* name = nullptr;
      // The name points into the match, so it is copied out before the match is destroyed.
      if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
        family = reinterpret_cast<const char*>(name);
      FcPatternDestroy(match);
    }
  }
  // An empty answer is kept too, so a failed lookup isn't repeated.
  known.emplace(std::string(generic), family);
  return family;
}

std::string system_label(std::string_view family) {
  if (family.empty()) return "System";
  return "System (" + std::string(family) + ")";
}

}  // namespace platform::fonts
