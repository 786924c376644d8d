#include "ui/kit/font_plan.hpp"

#include <iterator>
#include <span>
#include <string_view>

namespace ui::theme {

namespace font_kit {

namespace {

// Steps of baked sizes (points): each at most MAX_SCALE_DOWN above the one
// before, so text drawn from the step at or above is never shrunk further.
constexpr float kLadder[] = {4.0f, 4.5f, 5.0f, 5.5f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f, 13.5f,
                             15.0f, 17.0f, 19.0f, 22.0f, 25.0f, 29.0f, 33.0f, 38.0f, 44.0f, 50.0f, 57.0f, 64.0f};

constexpr std::array<std::string_view, FAMILY_COUNT> kFamilyNames = {
    "sans", "mono", "mono-bold", "medium", "semibold", "display", "display-regular"};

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

}  // namespace

wide::Map wide_map(const Plan& p) { return wide::Map(p.wide); }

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

}  // namespace font_kit

std::string_view family_name(Family f) { return font_kit::kFamilyNames[static_cast<int>(f)]; }

std::optional<Family> family_by_name(std::string_view name) {
  for (int i = 0; i < FAMILY_COUNT; ++i)
    if (font_kit::kFamilyNames[i] == name) return static_cast<Family>(i);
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

float bake_size(float size) {
  if (!(size > font_kit::kLadder[0])) return font_kit::kLadder[0];
  for (float s : font_kit::kLadder)
    if (s >= size) return s;
  return font_kit::kLadder[std::size(font_kit::kLadder) - 1];
}

}  // namespace ui::theme
