/*
 * Wraps a terminal emulator behind an opaque pointer, so includers need no libvterm header: bytes
 * enter through feed, and the resulting state is read back through screen, cursor and modes.
 */
#pragma once
// libvterm behind the same snapshot type as term::Emulator, for comparisons.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "term/screen.hpp"

namespace term::reference {

class LibvtermEmulator {
 public:
  LibvtermEmulator(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback_rows = 5000);
  LibvtermEmulator(LibvtermEmulator&&) noexcept;
  LibvtermEmulator& operator=(LibvtermEmulator&&) noexcept;
  // Must be defined where Impl is complete, since unique_ptr cannot delete an incomplete type;
  // declaring it also suppresses the implicit moves, hence the two above.
  ~LibvtermEmulator();

  void feed(std::string_view bytes);
  void resize(std::uint16_t rows, std::uint16_t cols);
  std::uint16_t rows() const;
  std::uint16_t cols() const;
  Modes modes() const;
  Cursor cursor() const;
  std::size_t scrollback_len() const;
  std::uint32_t scroll_offset() const;
  void set_scroll_offset(std::int64_t lines);
  const Screen& screen();
  std::uint64_t generation() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace term::reference
