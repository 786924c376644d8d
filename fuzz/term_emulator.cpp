// The terminal emulator over output from any program or peer: the bytes cut
// at points the input chooses, with resizes, scrolling, snapshots and replay
// snapshots in between. Any crash, sanitizer report or broken invariant is a
// finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "term/emulator.hpp"

namespace {

void check(const term::Screen& s) {
  if (s.cells.size() != std::size_t(s.rows) * s.cols) std::abort();
  if (s.cursor.row >= s.rows || s.cursor.col >= s.cols) std::abort();
  for (const term::Cell& c : s.cells)
    if (c.len > term::Cell::kMaxText) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  term::Emulator e(std::uint16_t(1 + data[0] % 40), std::uint16_t(1 + data[1] % 90), 64);
  const auto answer = e.answering_sink();  // as a terminal's reader feeds it
  std::size_t pos = 2;
  while (pos < size) {
    const std::uint8_t op = data[pos++];
    if (op < 0xF0) {
      // A chunk of output of 1..64 bytes (low bits of the op), as a read would bring it.
      const std::size_t n = std::min<std::size_t>(1 + op % 64, size - pos);
      if (op & 0x80) (void)answer(std::span(data + pos, n));
      else e.feed(std::string_view(reinterpret_cast<const char*>(data + pos), n));
      pos += n;
    } else if (op < 0xF8 && pos + 2 <= size) {
      e.resize(std::uint16_t(data[pos] % 60), std::uint16_t(data[pos + 1] % 140));
      pos += 2;
    } else if (op < 0xFC && pos < size) {
      e.set_scroll_offset(std::int64_t(data[pos++]) - 8);
    } else if (op == 0xFC) {
      (void)e.text_between(-1, -1, e.rows() + 1, e.cols() + 1);
    } else if (op == 0xFD) {
      term::Emulator copy(e.rows(), e.cols(), 64);
      copy.feed(e.screen_bytes());
      check(copy.screen());
    }
    check(e.screen());
  }
  (void)e.take_replies();
  return 0;
}
