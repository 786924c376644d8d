#pragma once
// The card painter's decisions that need no GUI toolkit: the font size rule,
// the status chip, subtitles, and the language a file card is coloured as.
#include <optional>
#include <string>
#include <string_view>

#include "doc/lib.hpp"

namespace ui::canvas {

// A font size derived from the zoom: rounded to half a point, kept in 0.5..64.
float font_size(float s);

// The header's status chip.
enum class ChipTone : std::uint8_t { Faint, Accent, Green, Red, Amber };
struct Chip {
  std::string_view label;
  ChipTone tone = ChipTone::Faint;
  friend bool operator==(const Chip&, const Chip&) = default;
};
// `owner_present`: the owner is this computer or in the session; `active`:
// running with terminal output in the last 1.2 s.
std::optional<Chip> status_chip(const doc::Node& card, bool owner_present, bool active);

// HOME's prefix shown as "~" (`home` empty or null: unchanged).
std::string short_path_full(std::string_view path, const char* home);
// The same, cut to "…" and the last 40 characters when longer than 42.
std::string short_path(std::string_view path, const char* home);
// A file card's subtitle: its folder with a trailing "/", or nothing.
std::string file_folder(std::string_view path);
// The language name a file card is coloured as: the text after the last "."
// when it is shorter than 8 bytes (possibly empty), else "txt".
std::string language_for(std::string_view path);

}  // namespace ui::canvas
