/*
 * Linear scans over small fixed sets: mode words convert both ways, and a built-in theme is found
 * by its mode flag plus a name match.
 */
#include "appearance/theme.hpp"

namespace appearance {

std::string_view mode_name(Mode m) {
  switch (m) {
    case Mode::Light: return "light";
    case Mode::Dark: return "dark";
    case Mode::System: return "system";
  }
  // Reached only by a value outside the enumerators, such as a cast stored index of 7.
  return "dark";
}

std::optional<Mode> mode_from_name(std::string_view s) {
  if (s == "light") return Mode::Light;
  if (s == "dark") return Mode::Dark;
  if (s == "system") return Mode::System;
  return std::nullopt;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Bytes outside A to Z compare unchanged, so the é of "Rosé Pine" must match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

const BuiltinTheme* find_builtin(std::string_view name, bool dark) {
  for (const auto& t : BUILTIN_THEMES)
    if (t.theme.dark == dark && same_name(t.name, name)) return &t;
  return nullptr;
}

}  // namespace appearance
