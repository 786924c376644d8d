#pragma once
// Two small guards of the host: a watchdog that shuts a socket down when a
// phase takes too long, and the per-address budget of short-code exchanges
// for unknown devices.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "net/socket.hpp"

namespace net {

// Shuts its own duplicate of a socket down once the time is up, unless the
// handle is dropped first. Either way its thread then closes the duplicate.
// The handle owns that thread and joins it when dropped: the thread only
// waits on a condition the drop signals, so the join never waits long.
class Deadline {
 public:
  Deadline(Deadline&&) noexcept = default;
  Deadline& operator=(Deadline&& o) noexcept;
  ~Deadline() { end(); }

 private:
  friend base::Result<Deadline> deadline(int sock, std::chrono::steady_clock::duration d);
  struct State;
  Deadline(std::shared_ptr<State> s, std::thread t) : state_(std::move(s)), thread_(std::move(t)) {}
  // Cancels the watchdog and joins its thread.
  void end() noexcept;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// Starts a watchdog; fails only when the descriptor cannot be duplicated.
base::Result<Deadline> deadline(int sock, std::chrono::steady_clock::duration d);

// At most 5 short-code exchanges per address within any 600 s.
class CodeBudget {
 public:
  static constexpr std::size_t LIMIT = 5;
  static constexpr std::chrono::seconds WINDOW{600};

  explicit CodeBudget(const base::Clock& clock = base::system_clock()) : clock_(&clock) {}
  // Whether this address may run an exchange now; a yes is counted.
  bool allow(const IpAddr& ip);

 private:
  const base::Clock* clock_;
  std::mutex mu_;
  std::map<IpAddr, std::vector<base::Instant>> seen_;
};

}  // namespace net
