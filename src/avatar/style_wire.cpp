// The binary form of an optional style inside peer messages.
#include "avatar/style.hpp"

namespace avatar::style {
namespace {

// A flag comes first so the reader knows whether an index follows; an absent choice writes the
// flag alone.
template <class E>
void put_choice(wire::Writer& w, const std::optional<E>& v) {
  w.option(v.has_value());
  if (v) w.variant(static_cast<std::uint32_t>(index(*v)));
}

// Reads an optional choice into `out`; the DecodeError when it fails.
template <class E>
std::optional<wire::DecodeError> get_choice(wire::Reader& r, std::optional<E>& out) {
  const auto present = r.option();
  if (!present) return present.error();
  // Absent is a success too: nullopt means no error, and out keeps what it held, which is empty
  // for the fresh Style that decode passes.
  if (!*present) return std::nullopt;
  const auto i = r.variant(static_cast<std::uint32_t>(count<E>()));
  if (!i) return i.error();
  out = from_index<E>(*i);
  return std::nullopt;
}

std::optional<wire::DecodeError> get_color(wire::Reader& r, std::optional<std::string>& out) {
  const auto present = r.option();
  if (!present) return present.error();
  if (!*present) return std::nullopt;
  auto text = r.string();
  if (!text) return text.error();
  out = std::move(*text);
  return std::nullopt;
}

}  // namespace

// Fields carry no names, so their order here is the format and must match decode step by step. A
// style with just a seed is written as true, the seed, then five false flags.
void encode(wire::Writer& w, const std::optional<Style>& style) {
  w.option(style.has_value());
  if (!style) return;
  w.string(style->seed);
  put_choice(w, style->shape);
  w.option(style->color.has_value());
  if (style->color) w.string(*style->color);
  put_choice(w, style->material);
  put_choice(w, style->eyes);
  put_choice(w, style->motion);
}

wire::Decoded<std::optional<Style>> decode(wire::Reader& r) {
  const auto present = r.option();
  if (!present) return std::unexpected(present.error());
  if (!*present) return std::optional<Style>();
  Style s;
  auto seed = r.string();
  if (!seed) return std::unexpected(seed.error());
  s.seed = std::move(*seed);
  // Each later read runs only if the ones before it succeeded, so the first error stops the
  // decoding and is the one returned.
  std::optional<wire::DecodeError> failed = get_choice(r, s.shape);
  if (!failed) failed = get_color(r, s.color);
  if (!failed) failed = get_choice(r, s.material);
  if (!failed) failed = get_choice(r, s.eyes);
  if (!failed) failed = get_choice(r, s.motion);
  if (failed) return std::unexpected(*failed);
  return std::optional<Style>(std::move(s));
}

}  // namespace avatar::style
