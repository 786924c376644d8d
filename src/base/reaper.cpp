/*
 * Runs one thread that polls an eventfd and one pidfd per child, and reaps children as they end.
 * watch queues a child under the lock and writes to the eventfd; run moves the queue into its
 * private list, so polling and callbacks need no lock. watching_ counts children from queueing
 * until after their callbacks, and wait_idle sleeps until it reaches zero.
 */
#include "base/reaper.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace base {

namespace {

int pidfd_of(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// The child's wait status once it has ended and been reaped here.
bool reaped(pid_t pid, int& status) {
  pid_t r;
  do {
    // Zero means the child still runs; WNOHANG keeps one child from holding up the others.
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // Gone without a status (reaped elsewhere): nothing more to wait for.
  if (r < 0) status = -1;
  return r == pid || r < 0;
}

}  // namespace

Reaper::Reaper(const char* thread_name) : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), thread_([this] { run(); }) {
  ::pthread_setname_np(thread_.native_handle(), thread_name);
}

Reaper::~Reaper() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
  thread_.join();
  // The thread is gone, so no lock is needed; these children were queued but never taken.
  for (auto& c : added_)
    if (c.pidfd >= 0) ::close(c.pidfd);
  if (wake_ >= 0) ::close(wake_);
}

void Reaper::watch(pid_t pid, std::function<void(int)> ended) {
  {
    std::lock_guard lock(mu_);
    added_.push_back({pid, pidfd_of(pid), std::move(ended)});
    ++watching_;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

void Reaper::wait_idle() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return watching_ == 0; });
}

void Reaper::run() {
  std::vector<Child> watched;
  std::vector<pollfd> fds;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stop_) break;
      for (auto& c : added_) watched.push_back(std::move(c));
      added_.clear();
    }
    bool beat = wake_ < 0;  // without a wake, the stop is only seen on the beat
    fds.assign(1, pollfd{wake_, POLLIN, 0});
    for (const auto& c : watched) {
      fds.push_back(pollfd{c.pidfd, POLLIN, 0});  // a negative descriptor is skipped by poll
      beat = beat || c.pidfd < 0;
    }
    if (::poll(fds.data(), fds.size(), beat ? 200 : -1) < 0 && errno != EINTR) beat = true;
    if (fds[0].revents) {
      std::uint64_t count;
      // Resets the eventfd's counter; otherwise poll would return at once on every pass.
      [[maybe_unused]] auto n = ::read(wake_, &count, sizeof count);
    }
    std::size_t done = 0;
    for (std::size_t i = 0; i < watched.size();) {
      Child& c = watched[i];
      int status = 0;
      // fds[0] is the eventfd, so child i sits at i + 1; both lists are erased together to keep
      // that true.
      if ((fds[i + 1].revents || c.pidfd < 0 || beat) && reaped(c.pid, status)) {
        // Runs without mu_ held, so the callback may call watch; wait_idle here would never
        // return, as this child is still counted.
        if (c.ended) c.ended(status);
        if (c.pidfd >= 0) ::close(c.pidfd);
        watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i + 1));
        ++done;
      } else {
        ++i;
      }
    }
    if (done) {
      std::lock_guard lock(mu_);
      watching_ -= done;
      if (watching_ == 0) idle_.notify_all();
    }
  }
  for (auto& c : watched)
    if (c.pidfd >= 0) ::close(c.pidfd);
}

}  // namespace base
