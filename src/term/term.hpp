#pragma once
// The terminal of one terminal or agent card: its emulator, and on the
// computer that runs it, the live pseudo-terminal with the launch record.
// Owned and used by the GUI thread. The reader thread behind the
// pseudo-terminal parses output into the emulator as it arrives, writes the
// answers to the program's queries back at once, then hands the same bytes
// over through a bounded queue for relaying to peers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/waker.hpp"
#include "term/emulator.hpp"
#include "term/feeder.hpp"
#include "term/launch.hpp"
#include "term/pty.hpp"

namespace term {

class Term {
 public:
  // Starts the login shell running `command` in `cwd` on a new pseudo-terminal
  // of cols x rows. `wake` asks the GUI to repaint; the reader thread calls it.
  // The error's message says what failed ("folder /x: No such file or directory").
  static base::Result<Term> spawn(const std::string& command, const std::string& cwd, std::uint16_t cols,
                                  std::uint16_t rows, base::Waker wake);
  // The same for a launch record (a restart).
  static base::Result<Term> spawn(const Launch& launch, std::uint16_t cols, std::uint16_t rows,
                                  base::Waker wake);
  // Any program, for tests and special launches.
  static base::Result<Term> spawn_program(const ProgramSpec& program, std::optional<Launch> launch,
                                          std::uint16_t cols, std::uint16_t rows, base::Waker wake,
                                          std::size_t queue_bytes = kQueueBytes);
  // A screen only, fed with relayed output (a card run by another computer).
  // The size, published by that computer, is kept within the grid limits.
  static Term screen_only(std::uint16_t cols, std::uint16_t rows);

  Term(Term&&) noexcept = default;
  Term& operator=(Term&&) noexcept = default;

  // Takes the waiting output, which the reader thread has already shown on
  // the emulator's screen, and returns it for relaying, in the order the
  // program wrote it. Parsing is not the caller's cost, so one pump takes up
  // to the whole queue (plus the part of the chunk that crossed it): a flood
  // moves at the parser's speed, not a frame's slice per frame. Sets
  // more_pending when it stopped at that cap with more waiting. (Answers to
  // the program's queries went back from the reader thread as it parsed.)
  std::vector<std::uint8_t> pump(const base::Clock& clock = base::system_clock());
  // Output for the screen, parsed here and now (a late joiner's snapshot,
  // tests). Output relayed before it is parsed first.
  void feed(std::span<const std::uint8_t> bytes, const base::Clock& clock = base::system_clock());
  // Relayed output from the card's owner, parsed on a worker thread of this
  // screen's, in the order relayed: the GUI thread only hands it over.
  void relay(std::vector<std::uint8_t> bytes, const base::Clock& clock = base::system_clock());
  // Waits until all relayed output is on the screen.
  void settle();
  // Input for the program; nothing without a pseudo-terminal.
  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view bytes) {
    write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // Ends the program's session and drops the pseudo-terminal; the screen and
  // the launch record stay. Nothing without a pseudo-terminal.
  void kill();
  // Screen and pseudo-terminal (when there is one) take the new size, kept
  // within the grid limits. Nothing happens when the size is unchanged.
  void resize(std::uint16_t cols, std::uint16_t rows);
  // The program's exit status (128 + signal number after a signal), once it
  // has ended and all its output has been pumped. Never waits.
  std::optional<int> exit_code() const;
  bool running() const { return pty.has_value(); }

  Emulator parser;
  std::optional<Pty> pty;
  std::optional<Launch> launch;
  std::optional<base::Instant> last_output;
  bool more_pending = false;

 private:
  explicit Term(Emulator emulator) : parser(std::move(emulator)) {}
  std::unique_ptr<Feeder> relay_;  // made with the first relayed output
};

}  // namespace term
