#pragma once
// A live pseudo-terminal: the program on its slave side, the master here, and
// one reader thread that moves output into a byte-bounded queue and asks the
// GUI to repaint after each delivery. The reader also notices the program's
// end (it reaps it), so the exit status arrives after the last output.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "base/error.hpp"
#include "base/waker.hpp"
#include "term/byte_queue.hpp"
#include "term/launch.hpp"

namespace term {

inline constexpr std::size_t kReadChunk = 65536;         // one read, one chunk
inline constexpr std::size_t kQueueBytes = 4u << 20;     // per terminal
inline constexpr std::size_t kPendingInputCap = 16u << 20;  // typed/pasted bytes not yet taken

// Called on the reader thread with each chunk of output before it is queued
// (the terminal's emulator parses it there, off the GUI thread). Returns the
// bytes to write back to the program at once: the terminal's answers to the
// queries the chunk held, which a program may wait for with a short timeout.
using OutputHook = std::function<std::string(std::span<const std::uint8_t>)>;

class Pty {
 public:
  // Opens a pseudo-terminal of rows x cols, starts the program on it and the
  // reader thread. Fails (releasing everything) when the terminal cannot be
  // opened or the program cannot be started in its folder.
  static base::Result<Pty> open(const ProgramSpec& program, std::uint16_t cols, std::uint16_t rows,
                                base::Waker wake, std::size_t queue_bytes = kQueueBytes,
                                OutputHook on_output = {});

  Pty(Pty&&) noexcept;
  Pty& operator=(Pty&&) noexcept;
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  // Ends the program's whole session and reaps it.
  ~Pty();

  // Sends input without ever blocking: what the program has not taken yet is
  // kept (up to kPendingInputCap) and written by the reader thread as room
  // appears. Errors are ignored (the program may have ended).
  void write(std::span<const std::uint8_t> bytes);
  // Sets the terminal size; the kernel tells the foreground program (SIGWINCH).
  base::Status resize(std::uint16_t cols, std::uint16_t rows);
  // The next chunk of output (1..kReadChunk bytes), never waiting.
  std::optional<Bytes> try_recv();
  // The program's exit status (128 + signal for a signal death), once it has
  // ended and every chunk of its output has been taken.
  std::optional<int> exit_code() const;
  // Nothing more will come: the reader has ended and its queue is drained.
  bool finished() const;
  pid_t pid() const;
  std::size_t queued_bytes() const;
  // The queue's bound: the reader waits while this much output is queued.
  std::size_t capacity() const;

 private:
  struct Io;
  explicit Pty(std::shared_ptr<Io> io);
  void close();

  std::shared_ptr<Io> io_;
  std::thread reader_;
};

}  // namespace term
