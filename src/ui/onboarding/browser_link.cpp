/*
 * Keeps the link of the latest sign-in whose opener failed, in one process-wide record under a
 * mutex. Each new watch raises the generation and clears the link.
 */
#include "ui/onboarding/browser_link.hpp"

#include <cstdint>
#include <mutex>
#include <utility>

namespace ui::onboarding {

namespace {
// Shared with the opener's reaper thread; only the latest sign-in counts.
struct Watch {
  std::mutex mu;
  std::uint64_t generation = 0;
  std::optional<std::string> link;
};
Watch& watch() {
  static Watch w;
  return w;
}
}  // namespace

std::function<void(bool)> watch_browser(std::string url, base::Waker wake) {
  Watch& w = watch();
  std::uint64_t gen = 0;
  {
    std::lock_guard lock(w.mu);
    gen = ++w.generation;
    w.link.reset();
  }
  return [gen, url = std::move(url), wake = std::move(wake)](bool opened) {
    if (opened) return;
    Watch& w = watch();
    {
      std::lock_guard lock(w.mu);
      // A callback from an earlier sign-in finds a newer generation and must not overwrite its
      // state.
      if (w.generation != gen) return;
      w.link = url;
    }
    // Called after the lock is released, so a woken thread can read the link at once.
    wake.wake();
  };
}

std::optional<std::string> unopened_link() {
  Watch& w = watch();
  std::lock_guard lock(w.mu);
  return w.link;
}

}  // namespace ui::onboarding
