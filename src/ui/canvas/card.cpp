// The card painter's decisions.
#include "ui/canvas/card.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/term/not_found.hpp"

namespace ui::canvas {

// The size is doubled, rounded and halved again: 13.3 becomes 26.6, then 27, then 13.5. NaN and
// both infinities give the smallest size, since a NaN would pass through the clamp unchanged.
float font_size(float s) {
  if (!std::isfinite(s)) return 0.5f;
  return std::clamp(std::round(2 * s) / 2, 0.5f, 64.0f);
}

std::optional<Chip> status_chip(const doc::Node& card, bool owner_present, bool active) {
  const bool term = doc::is_terminal(card.kind);
  using V = doc::Status::Variant;
  // This comes before the activity and status tests: the stored status of an absent owner's
  // terminal says nothing about now. Other cards don't depend on their owner.
  if (term && !owner_present) return Chip{"Offline", ChipTone::Faint};
  if (active) return Chip{"Working", ChipTone::Accent};
  switch (card.status.variant) {
    case V::Running: return Chip{term ? "Idle" : "Running", ChipTone::Green};
    case V::Exited:
      // Tested before the exit code, which would otherwise label the card a plain "Exited".
      if (terminal::command_not_found(card.status)) return Chip{terminal::kNotFoundWord, ChipTone::Red};
      return card.status.code == 0 ? Chip{"Done", ChipTone::Faint} : Chip{"Exited", ChipTone::Red};
    case V::Offline: return Chip{"Offline", ChipTone::Faint};
    case V::Modified: return Chip{"Unsaved", ChipTone::Amber};
    case V::Idle:
      if (card.kind == doc::Kind::File) return Chip{"Saved", ChipTone::Faint};
      return std::nullopt;
  }
  return std::nullopt;
}

namespace {
// Where the home folder that `path` lies in ends: this computer's `home`, or
// one of the usual home folders of another account or computer (a host's
// folder as its guests see it), whose owner's name tells the reader nothing.
std::optional<std::size_t> home_end(std::string_view path, std::string_view home) {
  // The prefix must end at a path separator, so "/home/al" does not claim "/home/alice/x".
  auto under = [&](std::string_view folder) {
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
  };
  if (!home.empty() && home != "/" && under(home)) return home.size();
  for (std::string_view top : {std::string_view("/home/"), std::string_view("/Users/")}) {
    if (!path.starts_with(top)) continue;
    // For "/home/ann/src" the search starts after "/home/" and finds the slash at 9, which leaves
    // "~/src". Without a further slash the whole path is the home; a bare "/home/" names no one
    // and is passed over.
    const std::size_t end = std::min(path.find('/', top.size()), path.size());
    if (end > top.size()) return end;
  }
  if (under("/root")) return std::size_t(5);
  return std::nullopt;
}
}  // namespace

std::string short_path_full(std::string_view path, const char* home) {
  if (auto end = home_end(path, home ? std::string_view(home) : std::string_view()))
    return "~" + std::string(path.substr(*end));
  return std::string(path);
}

std::string short_path(std::string_view path, const char* home) {
  std::string s = short_path_full(path, home);
  std::size_t chars = 0;
  // Continuation bytes are skipped, so characters are counted rather than bytes.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++chars;
  // A cut text has 41 characters with its ellipsis, so cutting always shortens it.
  if (chars <= 42) return s;
  // Keep the last 40 scalar values: walk back from the end over 40 starts.
  std::size_t at = s.size(), seen = 0;
  // The walk stops on a character's first byte, so the cut never splits a UTF-8 sequence.
  while (at > 0 && seen < 40) {
    --at;
    if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80) ++seen;
  }
  return "\xE2\x80\xA6" + s.substr(at);
}

std::string file_folder(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash)) + "/";
}

std::string language_for(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "txt";
  const std::string_view ext = path.substr(dot + 1);
  // The limit counts bytes: "markdown" has 8 and becomes "txt".
  return ext.size() < 8 ? std::string(ext) : "txt";
}

}  // namespace ui::canvas
