/*
 * Runs a terminal in one of two ways. With a pseudo-terminal, its reader thread feeds the emulator
 * through a sink, and pump only collects the same bytes for relaying. Without one, feed parses on
 * the calling thread while relay queues bytes for a worker, and settle keeps the two in order.
 */
#include "term/term.hpp"

#include <algorithm>

#include "term/grid.hpp"

namespace term {

base::Result<Term> Term::spawn_program(const ProgramSpec& program, std::optional<Launch> launch,
                                       std::uint16_t cols, std::uint16_t rows, base::Waker wake,
                                       std::size_t queue_bytes) {
  Emulator emulator(rows, cols);
  // The reader may call the sink before open returns, so the sink has to outlast the emulator's
  // move into `t`. Emulator takes rows first, Pty::open takes cols first.
  auto pty = Pty::open(program, cols, rows, std::move(wake), queue_bytes, emulator.answering_sink());
  if (!pty) return std::unexpected(std::move(pty).error());
  Term t(std::move(emulator));
  t.pty = std::move(*pty);
  t.launch = std::move(launch);
  return t;
}

base::Result<Term> Term::spawn(const Launch& launch, std::uint16_t cols, std::uint16_t rows, base::Waker wake) {
  return spawn_program(launch_program(launch), launch, cols, rows, std::move(wake));
}

base::Result<Term> Term::spawn(const std::string& command, const std::string& cwd, std::uint16_t cols,
                               std::uint16_t rows, base::Waker wake) {
  return spawn(Launch{command, cwd}, cols, rows, std::move(wake));
}

Term Term::screen_only(std::uint16_t cols, std::uint16_t rows) {
  GridSize g = clamp_grid(cols, rows);
  return Term(Emulator(g.rows, g.cols));
}

std::vector<std::uint8_t> Term::pump(const base::Clock& clock) {
  std::vector<std::uint8_t> out;
  // Cleared before the early return, so the flag does not stay set after kill.
  more_pending = false;
  if (!pty) return out;
  const std::size_t cap = pty->capacity();
  while (out.size() < cap) {
    auto chunk = pty->try_recv();
    if (!chunk) break;
    // Chunks waiting together were joined by the queue: mostly one move.
    if (out.empty()) out = std::move(*chunk);
    else out.insert(out.end(), chunk->begin(), chunk->end());
  }
  // Output arriving after an empty try_recv leaves this false; its own delivery wakes the GUI.
  more_pending = out.size() >= cap && pty->queued_bytes() > 0;
  if (!out.empty()) last_output = clock.now();
  return out;
}

void Term::feed(std::span<const std::uint8_t> bytes, const base::Clock& clock) {
  if (bytes.empty()) return;
  // Without this wait, these bytes could overtake relayed ones still queued for the worker.
  settle();
  parser.feed(bytes);
  parser.take_replies();  // the owner's computer answers the program, not this screen
  last_output = clock.now();
}

void Term::relay(std::vector<std::uint8_t> bytes, const base::Clock& clock) {
  if (bytes.empty()) return;
  if (!relay_) relay_ = std::make_unique<Feeder>(parser.output_sink());
  relay_->push(std::move(bytes));
  // The worker may not have parsed these bytes yet; their replies are then dropped by a later
  // call.
  parser.take_replies();  // the owner's computer answers the program, not this screen
  last_output = clock.now();
}

void Term::settle() {
  if (relay_) relay_->drain();
}

void Term::write(std::span<const std::uint8_t> bytes) {
  if (pty) pty->write(bytes);
}

// Output not yet pumped is lost, and exit_code gives nullopt from here on, so read the status
// first.
void Term::kill() { pty.reset(); }

void Term::resize(std::uint16_t cols, std::uint16_t rows) {
  GridSize g = clamp_grid(cols, rows);
  // Compares the clamped size, so an out-of-range request that clamps to the current grid does
  // nothing.
  if (g.cols == parser.cols() && g.rows == parser.rows()) return;
  // The emulator changes first, so what the program redraws on SIGWINCH meets a grid of the new
  // size.
  parser.resize(g.rows, g.cols);
  if (pty) (void)pty->resize(g.cols, g.rows);  // a failure leaves the old size; nothing to report
}

// Empty also while output waits in the queue: keep pumping to see the status.
std::optional<int> Term::exit_code() const { return pty ? pty->exit_code() : std::nullopt; }

}  // namespace term
