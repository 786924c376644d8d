#pragma once
// Where each family's face comes from: the system's font through fontconfig
// for the "system" choice, the compiled-in files otherwise, and the system
// fonts behind them for the keyboard symbols.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <fontconfig/fontconfig.h>

#include "ui/kit/assets.hpp"
#include "ui/kit/fonts.hpp"

namespace ui::theme::font_kit {

using appearance::custom::Font;
using assets::FontFile;

struct FaceSpec {
  Family family;
  const char* face;       // the face's name
  bool code;              // from the code font choice
  int fc_weight;          // fontconfig weight asked of a system font
  FontFile geist;         // the compiled-in file
};

// wght 400/510/590/540/400 and 400/600 map to the nearest static weights.
inline constexpr std::array<FaceSpec, FAMILY_COUNT> kFaces = {{
    {Family::Proportional, "sans", false, FC_WEIGHT_REGULAR, FontFile::GeistRegular},
    {Family::Monospace, "mono", true, FC_WEIGHT_REGULAR, FontFile::GeistMonoRegular},
    {Family::MonoBold, "mono-bold", true, FC_WEIGHT_DEMIBOLD, FontFile::GeistMonoSemiBold},
    {Family::Medium, "sans-medium", false, FC_WEIGHT_MEDIUM, FontFile::GeistMedium},
    {Family::Semibold, "sans-semibold", false, FC_WEIGHT_DEMIBOLD, FontFile::GeistSemiBold},
    {Family::Display, "sans-display", false, FC_WEIGHT_MEDIUM, FontFile::GeistMedium},
    {Family::DisplayRegular, "sans-display-regular", false, FC_WEIGHT_REGULAR, FontFile::GeistRegular},
}};

inline constexpr std::array<std::string_view, assets::FONT_FILE_COUNT> kGeistNames = {
    "geist:Geist-Regular.ttf", "geist:Geist-Medium.ttf", "geist:Geist-SemiBold.ttf",
    "geist:GeistMono-Regular.ttf", "geist:GeistMono-SemiBold.ttf"};

// The process's fontconfig set-up, loaded once; null when it failed.
FcConfig* fc_config();

struct Source {
  std::span<const std::uint8_t> bytes;
  int index = 0;
  bool embolden = false;
  FaceSource info;
};

// The faces of one (interface, code) choice, and the system fonts behind
// them for the keyboard symbols of menus and hints.
struct Sources {
  std::array<Source, FAMILY_COUNT> faces;
  Source symbols_text, symbols_code;
};

Sources resolve_sources(Font ui, Font code);
// The compiled-in faces only, for a system file FreeType cannot use.
Sources geist_sources();

// A file's identity for the cache key: its path, length and change time.
struct FileId {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  bool operator==(const FileId&) const = default;
};

FileId file_id(const std::string& path);

}  // namespace ui::theme::font_kit
