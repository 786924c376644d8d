#pragma once
// The queue between a terminal's reader thread and the GUI thread, bounded by
// bytes rather than by chunks: a program that floods its terminal makes the
// reader wait (and so the program, once the pty buffer fills) instead of
// growing memory while no frame drains it.
//
// Chunks pushed while the consumer is away are joined into one (up to the
// capacity), so that a consumer taking a flood's output per frame moves one
// vector rather than copying many.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace term {

using Bytes = std::vector<std::uint8_t>;

class ByteQueue {
 public:
  explicit ByteQueue(std::size_t capacity_bytes) : capacity_(capacity_bytes) {}
  ByteQueue(const ByteQueue&) = delete;
  ByteQueue& operator=(const ByteQueue&) = delete;

  // Waits while the queue holds capacity bytes or more. False once closed.
  bool push(Bytes chunk);
  // Never waits. A chunk joined from several pushes holds at most the
  // capacity.
  std::optional<Bytes> try_pop();
  // Ends the stream: a waiting push returns false; pops take what is left.
  void close();
  bool closed() const;
  // Closed and empty: nothing more will ever come.
  bool finished() const;
  std::size_t bytes() const;
  std::size_t capacity() const { return capacity_; }

 private:
  mutable std::mutex mu_;
  std::condition_variable has_room_;
  std::deque<Bytes> chunks_;
  std::size_t bytes_ = 0;
  std::size_t capacity_;
  bool closed_ = false;
};

}  // namespace term
