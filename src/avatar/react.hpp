#pragma once
// Painted avatars notice the pointer: they lean towards it, stretch when it is
// above and squash when below, turn their eyes to it, and play a short
// reaction when poked. This is the GUI-free arithmetic; the painter keeps the
// attention, pointer and pokes and draws the transforms computed here.
#include <cstdint>
#include <optional>

#include "avatar/geometry.hpp"
#include "avatar/motion.hpp"
#include "avatar/resolve.hpp"

namespace avatar::react {

// How long one poke plays, in seconds of input time.
inline constexpr double kPokeSeconds = 0.9;
inline constexpr std::uint8_t kReactionCount = 6;

struct Poke {
  double start = 0;          // input time when it began
  std::uint8_t reaction = 0; // 0 spin, 1 hop, 2 wobble, 3 jelly, 4 shake, 5 jumping back-spin
};

// The reaction of a poke taken at input time t, given the key's stored
// reaction (none when the key has no poke): never the previous one, and a
// key's first reaction is never 0.
std::uint8_t choose_reaction(double t, std::optional<std::uint8_t> previous);

struct Input {
  double t = 0;                   // input time, seconds
  double attention = 0;           // 0 to 1
  std::optional<Point> pointer;  // screen position, same units as the square
  double left = 0, top = 0;       // drawing square's top-left corner
  double side = 100;              // drawing square's side (2.6 x size)
  std::optional<Poke> poke{};
};

struct Output {
  Transform floor;
  Transform body;
  Transform eyes;
  double floor_opacity = 0.5;
  bool poke_playing = false;
};

// The floor, body and eyes transforms in box units and the floor opacity.
Output transforms(const Avatar& a, const Input& in);

}  // namespace avatar::react
