/*
 * Runs a watchdog thread that shuts a socket down at a set time, and counts recent exchanges per
 * address. The handle and its thread share one flag under a mutex: the handle sets it and signals,
 * the wait ends, and the join follows. The budget works without a thread, dropping expired times
 * under its lock on each call.
 */
#include "net/guard.hpp"

#include <pthread.h>

#include <condition_variable>
#include <thread>

namespace net {

struct Deadline::State {
  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;
};

Deadline& Deadline::operator=(Deadline&& o) noexcept {
  if (this != &o) {
    // The running watchdog must end first, because assigning over a joinable std::thread
    // terminates the program.
    end();
    state_ = std::move(o.state_);
    thread_ = std::move(o.thread_);
  }
  return *this;
}

// A moved-from handle has neither state nor a joinable thread, so ending it does nothing.
void Deadline::end() noexcept {
  if (state_) {
    {
      std::lock_guard lock(state_->mu);
      state_->cancelled = true;
    }
    state_->cv.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

base::Result<Deadline> deadline(int sock, std::chrono::steady_clock::duration d) {
  auto dup = dup_fd(sock);
  if (!dup) return std::unexpected(dup.error());
  auto state = std::make_shared<Deadline::State>();
  auto now = std::chrono::steady_clock::now();
  // A duration too large to add to the clock waits without limit.
  auto until = d > std::chrono::steady_clock::time_point::max() - now ? std::chrono::steady_clock::time_point::max()
                                                                         : now + d;
  // The thread owns its duplicate, so the caller may close its own descriptor without this one
  // ending up on a reused number.
  std::thread watch([state, fd = std::move(*dup), until] {
    std::unique_lock lock(state->mu);
    // The predicate is tested before waiting, so a cancellation that arrives before the thread
    // gets here is not lost.
    bool cancelled = until == std::chrono::steady_clock::time_point::max()
                         ? (state->cv.wait(lock, [&] { return state->cancelled; }), true)
                         : state->cv.wait_until(lock, until, [&] { return state->cancelled; });
    if (!cancelled) fd.shutdown_both();
  });
  // Its own name, not the one it would inherit from the thread it guards.
  ::pthread_setname_np(watch.native_handle(), "qm-deadline");
  return Deadline(std::move(state), std::move(watch));
}

bool CodeBudget::allow(const IpAddr& ip) {
  std::lock_guard lock(mu_);
  auto now = clock_->now();
  // The sweep covers every address, so ones that never return do not stay in the map.
  for (auto it = seen_.begin(); it != seen_.end();) {
    auto& v = it->second;
    std::erase_if(v, [&](base::Instant t) { return now - t >= WINDOW; });
    it = v.empty() ? seen_.erase(it) : std::next(it);
  }
  auto& mine = seen_[ip];
  // A refusal is not recorded and so does not lengthen the wait: with five exchanges at 0 to 40 s,
  // a try at 100 s fails and one at 600 s passes.
  if (mine.size() >= LIMIT) return false;
  mine.push_back(now);
  return true;
}

}  // namespace net
