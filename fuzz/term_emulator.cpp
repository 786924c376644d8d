// The emulator's whole input path: output as a pseudo-terminal or a peer
// delivers it, cut at arbitrary points, with resizes, scrolling and reads of
// the screen in between. Nothing may crash, the snapshot keeps its shape, and
// a late joiner's replay of the live screen lands the cursor where it is.
//
// The input is the output stream itself, so recorded terminal sessions make
// good seeds; its last four bytes (when there are more than four) steer the
// cuts and the resizes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "term/emulator.hpp"

namespace {

struct Steer {
  std::uint64_t state;
  std::uint32_t next() {  // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return std::uint32_t((z ^ (z >> 31)) >> 32);
  }
  std::uint16_t below(std::uint32_t n) { return std::uint16_t(next() % n); }
};

void check(term::Emulator& e) {
  const term::Screen& s = e.screen();
  if (s.rows != e.rows() || s.cols != e.cols()) __builtin_trap();
  if (s.cells.size() != std::size_t(s.rows) * s.cols) __builtin_trap();
  if (s.cursor.row >= s.rows || s.cursor.col >= s.cols) __builtin_trap();
  if (s.scroll_offset > s.scrollback) __builtin_trap();
  for (const term::Cell& c : s.cells)
    if (c.len > term::Cell::kMaxText) __builtin_trap();
}

}  // namespace

// libvterm 0.1.4 answers a status request (DECRQSS) it does not know with a
// format that names a string of precision 0 and passes the request's length
// in its place. The C library never reads that argument; the sanitizer's
// printf checker does, and takes the length for an address. Our code formats
// with fmt, not printf, so the checker has nothing else to look at here.
extern "C" const char* __asan_default_options() { return "check_printf=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t seed = 0;
  if (size > 4) {
    std::memcpy(&seed, data + size - 4, 4);
    size -= 4;
  }
  Steer steer{seed};
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Small screens: reading them back is most of the cost, and the faults of
  // size live at the edges (one column, one row) more than in the middle.
  term::Emulator e(std::uint16_t(1 + steer.below(40)), std::uint16_t(1 + steer.below(120)), steer.below(300));
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Mostly short reads, now and then a long one, as a pseudo-terminal gives them.
    const std::uint32_t pick = steer.below(8);
    std::size_t n = pick < 4 ? 1 + steer.below(8) : pick < 7 ? 1 + steer.below(256) : 1 + steer.below(65536);
    n = std::min(n, bytes.size() - at);
    e.feed(bytes.substr(at, n));
    at += n;
    switch (steer.below(16)) {
      case 0: e.resize(std::uint16_t(steer.below(60)), std::uint16_t(steer.below(200))); break;
      case 1: e.set_scroll_offset(std::int64_t(steer.below(400)) - 50); break;
      case 2:
        (void)e.text_between(int(steer.below(70)) - 5, int(steer.below(210)) - 5, int(steer.below(70)) - 5,
                             int(steer.below(210)) - 5);
        break;
      case 3: check(e); break;
      default: break;
    }
  }
  (void)e.take_replies();
  check(e);

  // A late joiner's replay of the live screen.
  e.set_scroll_offset(0);
  term::Emulator copy(e.rows(), e.cols(), 0);
  copy.feed(e.screen_bytes());
  check(copy);
  if (!(copy.screen().cursor == e.screen().cursor)) __builtin_trap();
  return 0;
}
