#pragma once
// What a font atlas is asked to hold: the base character ranges of each kind
// of face, the ladder of baked sizes and the plan of one atlas (the faces
// chosen, the sizes and the extra characters of each family).
#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include <imgui.h>

#include "ui/kit/fonts.hpp"
#include "ui/kit/wide_glyphs.hpp"

namespace ui::theme::font_kit {

using appearance::custom::Font;

// Latin and the punctuation of typeset text. Codepoints a face lacks are
// skipped by the builder.
inline constexpr ImWchar kTextRanges[] = {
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
inline constexpr ImWchar kCodeRanges[] = {
    0x0020, 0x017F, 0x0400, 0x045F, 0x2000, 0x206F, 0x20AC, 0x20AC, 0x2190, 0x21FF, 0x2212, 0x2212, 0x2318, 0x2318,
    0x2325, 0x2325, 0x23CE, 0x23CE, 0x2500, 0x25FF, 0x2713, 0x2713, 0,
};

// Symbols that the faces may lack (Geist has no command key), taken from the
// system's own fonts behind each face.
inline constexpr ImWchar kSymbolRanges[] = {0x2190, 0x2199, 0x21B5, 0x21B5, 0x21E7, 0x21E7, 0x2212, 0x2212, 0x2318,
                                            0x2318, 0x2325, 0x2325, 0x23CE, 0x23CE, 0x2713, 0x2713, 0};

// Bounds on what notes may add to one family.
inline constexpr std::size_t kMaxSizes = 40;
inline constexpr std::size_t kMaxGlyphs = 8000;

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
wide::Map wide_map(const Plan& p);

// The plan of the first atlas: the interface's text styles, and with no
// builder thread to ask for more later (`on_demand` false) the sizes every
// family commonly draws.
Plan start_plan(Font ui, Font code, float ppp, bool on_demand);

// A family with no baked size yet borrows the nearest one that has.
inline constexpr std::array<Family, FAMILY_COUNT> kStandIn = {
    Family::Proportional, Family::Proportional, Family::Monospace, Family::Proportional,
    Family::Medium, Family::Semibold, Family::Proportional};

}  // namespace ui::theme::font_kit
