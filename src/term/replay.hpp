#pragma once
// Terminal bytes that rebuild a screen in another emulator: what a late
// joiner of a shared canvas receives before the live output.
#include <string>

#include "term/screen.hpp"

namespace term {

// The drawing attributes new text gets.
struct Pen {
  std::uint8_t attrs = 0;  // Attr bits
  Color fg, bg;
  friend bool operator==(const Pen&, const Pen&) = default;
};

// "ESC [ 0 ; ... m" selecting exactly this pen.
std::string sgr_bytes(const Pen& pen);

// Input modes (cursor keys, bracketed paste, cursor visibility) as the
// private-mode sequences that set them.
std::string mode_bytes(const Modes& modes);

// Clears the target and redraws `live` (a snapshot of the live screen, not a
// scrolled view): the alternate screen when it is active, every cell with its
// attributes, then the cursor, the pen and the input modes.
std::string replay_bytes(const Screen& live, const Pen& pen);

}  // namespace term
