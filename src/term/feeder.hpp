#pragma once
// Feeds an emulator on a worker thread of its own, in the order bytes were
// handed over: a screen fed by output relayed from another computer is
// parsed off the GUI thread, as a local terminal's is on its reader thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace term {

class Feeder {
 public:
  using Sink = std::function<void(std::span<const std::uint8_t>)>;
  explicit Feeder(Sink sink);
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;
  // Drops what has not been parsed yet and ends the worker.
  ~Feeder();

  // Never waits.
  void push(std::vector<std::uint8_t> bytes);
  // Waits until everything pushed so far has been parsed.
  void drain();

 private:
  void run();

  Sink sink_;
  std::mutex mu_;
  std::condition_variable wake_, idle_;
  std::deque<std::vector<std::uint8_t>> queue_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread worker_;  // last: started once the rest is in place
};

}  // namespace term
