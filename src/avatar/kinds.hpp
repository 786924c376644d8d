#pragma once
// The avatar's choices: every variant has an index (its position), a serial
// name (lower case, written in JSON) and a display name (shown by the editor).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace avatar {

enum class Shape : std::uint8_t {
  Egg, Arch, Lens, Crest, Tile, Shield, Diamond, Octagon, Gem, Flower, Cookie
};
enum class Material : std::uint8_t { Satin, Gloss, Chrome, Grain, Holo, Velvet };
enum class EyeStyle : std::uint8_t { Dot, Big, Ring, Happy, Sleepy, Half, Line, Wink, Pixel };
enum class MotionType : std::uint8_t { Float, Sway, Breathe, Bounce, Jelly, Hop, Pulse, Orbit };

// Four gaze patterns, indexes 0 to 3 (their keyframes live in motion).
enum class GazeMode : std::uint8_t { Mode0, Mode1, Mode2, Mode3 };

// The separately drawn parts of an avatar document; All is the still picture.
enum class Layer : std::uint8_t { All, Background, Floor, Body, Eyes };

template <class E> struct Names;

template <> struct Names<Shape> {
  static constexpr std::array<std::string_view, 11> serial{
      "egg", "arch", "lens", "crest", "tile", "shield", "diamond", "octagon", "gem", "flower", "cookie"};
  static constexpr std::array<std::string_view, 11> display{
      "Egg", "Arch", "Lens", "Crest", "Tile", "Shield", "Diamond", "Octagon", "Gem", "Flower", "Cookie"};
};
template <> struct Names<Material> {
  static constexpr std::array<std::string_view, 6> serial{"satin", "gloss", "chrome", "grain", "holo", "velvet"};
  static constexpr std::array<std::string_view, 6> display{"Satin", "Gloss", "Chrome", "Grain", "Holo", "Velvet"};
};
template <> struct Names<EyeStyle> {
  static constexpr std::array<std::string_view, 9> serial{
      "dot", "big", "ring", "happy", "sleepy", "half", "line", "wink", "pixel"};
  static constexpr std::array<std::string_view, 9> display{
      "Dot", "Big", "Ring", "Happy", "Sleepy", "Half", "Line", "Wink", "Pixel"};
};
template <> struct Names<MotionType> {
  static constexpr std::array<std::string_view, 8> serial{
      "float", "sway", "breathe", "bounce", "jelly", "hop", "pulse", "orbit"};
  static constexpr std::array<std::string_view, 8> display{
      "Float", "Sway", "Breathe", "Bounce", "Jelly", "Hop", "Pulse", "Orbit"};
};
template <> struct Names<Layer> {
  static constexpr std::array<std::string_view, 5> serial{"all", "background", "floor", "body", "eyes"};
  static constexpr std::array<std::string_view, 5> display{"All", "Background", "Floor", "Body", "Eyes"};
};

// Number of variants of a choice.
template <class E> constexpr std::size_t count() { return Names<E>::serial.size(); }

template <class E> constexpr std::size_t index(E e) { return static_cast<std::size_t>(e); }

// The variant at an index, or none beyond the last one.
template <class E> constexpr std::optional<E> from_index(std::uint64_t i) {
  if (i >= count<E>()) return std::nullopt;
  return static_cast<E>(i);
}

template <class E> constexpr std::string_view serial_name(E e) { return Names<E>::serial[index(e)]; }
template <class E> constexpr std::string_view display_name(E e) { return Names<E>::display[index(e)]; }

// Exactly a serial name (lower case, no surrounding space), else none.
template <class E> constexpr std::optional<E> from_serial(std::string_view name) {
  for (std::size_t i = 0; i < count<E>(); ++i)
    if (Names<E>::serial[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

// Every variant in index order (for editors and tests).
template <class E> constexpr std::array<E, count<E>()> all() {
  std::array<E, count<E>()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<E>(i);
  return out;
}

}  // namespace avatar
