#pragma once
// The terminal emulator of one card: the engine (parser, screens, history),
// the scrollback view offset, and plain snapshots for the renderer and for
// late joiners. Output may be fed from another thread (the pty's reader,
// through output_sink()) while the GUI thread takes snapshots: every call
// holds the emulator's lock, and screen() copies only the rows changed
// since the last snapshot.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "term/screen.hpp"

namespace term {

inline constexpr std::size_t kScrollbackRows = 5000;

class Emulator {
 public:
  Emulator(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback_rows = kScrollbackRows);
  Emulator(Emulator&&) noexcept;
  Emulator& operator=(Emulator&&) noexcept;
  ~Emulator();

  // Parses program output. Sequences may be split anywhere across calls.
  void feed(std::string_view bytes);
  void feed(std::span<const std::uint8_t> bytes) {
    feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  // feed() for another thread, holding the emulator alive while it runs:
  // the pty's reader parses each chunk as it arrives. Feeds in slices, so a
  // snapshot waits for at most one slice.
  std::function<void(std::span<const std::uint8_t>)> output_sink();
  // output_sink() for a program's own terminal: returns the answers to the
  // queries each chunk held (device attributes, status and cursor position
  // reports), in order, taken in the same hold of the lock as the parse,
  // for the reader to write back at once rather than at the next frame.
  std::function<std::string(std::span<const std::uint8_t>)> answering_sink();

  // Both the primary and the alternate screen take the new size (at least
  // one row and two columns).
  void resize(std::uint16_t rows, std::uint16_t cols);
  std::uint16_t rows() const;
  std::uint16_t cols() const;

  Modes modes() const;
  Cursor cursor() const;
  // The window title the program last set (OSC 0 or 2).
  std::string title() const;

  // Lines of history the current screen holds (none on the alternate screen).
  std::size_t scrollback_len() const;
  std::uint32_t scroll_offset() const;
  // Clamped to 0 .. scrollback_len().
  void set_scroll_offset(std::int64_t lines);

  // The rows of the current view (live screen, or scrolled into history),
  // cursor and modes. Rebuilt only after something changed, so calling it
  // every frame is cheap while the terminal is quiet.
  const Screen& screen();

  // Text of the view from (row0, col0) to (row1, col1), end column excluded;
  // trailing spaces of each line dropped, lines joined with '\n'.
  std::string text_between(int row0, int col0, int row1, int col1);

  // Bytes the terminal answers to the program's queries (device attributes,
  // cursor position reports) since the last take; answering_sink() takes
  // them as it parses.
  std::string take_replies();

  // Late joiners: bytes that, fed to a fresh emulator of the same size,
  // redraw the live screen (cells, attributes, cursor, current pen) and set
  // the input modes. `mode_bytes` is the input-mode part alone.
  std::string screen_bytes();
  std::string mode_bytes() const;

  // Any change to what screen() shows moves this on.
  std::uint64_t generation() const;

 private:
  struct Impl;
  explicit Emulator(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  template <class F>
  friend auto locked(const std::shared_ptr<Impl>& m, F f);
  std::shared_ptr<Impl> impl_;
};

}  // namespace term
