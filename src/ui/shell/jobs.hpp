#pragma once
// ui::Jobs: the one way the interface runs work off the GUI thread.
//
// `run(work)` starts `work` on a thread of its own and returns a Job whose
// result the GUI thread takes with `take()` in a later frame; the window is
// woken when a job ends, so nobody polls on a timer. Work gets copies of what
// it needs and never touches the interface's state. A job that can give up
// early takes a std::stop_token; `Job::cancel()` and the runner's shutdown
// ask it to.
//
// The runner owns every thread it starts. `running()` counts the jobs not yet
// ended (the test harness's "nothing more will happen"). Its destructor asks
// every job to stop and waits for the ones marked `Must::finish` (a canvas
// write); the rest get a short grace and are then left to end with the
// process, so that a network call that hangs cannot hold the window open.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/waker.hpp"

namespace ui {

template <class T>
class Job;

class Jobs {
 public:
  // Whether shutdown waits for a job.
  enum class Must { finish, may_abandon };

  explicit Jobs(base::Waker wake = {}, std::chrono::milliseconds grace = std::chrono::milliseconds(500))
      : shared_(std::make_shared<Shared>()), wake_(std::move(wake)), grace_(grace) {}
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;
  ~Jobs() { shutdown(); }

  // Starts `work` (callable with no argument or with a std::stop_token).
  template <class F>
  auto run(F work, Must must = Must::may_abandon);

  // Jobs started and not yet ended.
  std::size_t running() const {
    std::lock_guard lock(shared_->mu);
    return shared_->running;
  }

  // Asks every job to stop, waits for the ones that must finish (and for the
  // others up to the grace), joins what ended. Called by the destructor; the
  // runner starts nothing afterwards.
  void shutdown();

 private:
  struct Shared {
    mutable std::mutex mu;
    std::condition_variable ended;
    std::size_t running = 0;
    std::size_t must_finish = 0;
  };
  struct Entry {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
    Must must;
  };
  // Joins the threads of jobs that have ended.
  void reap();

  std::shared_ptr<Shared> shared_;
  base::Waker wake_;
  std::chrono::milliseconds grace_;
  std::list<Entry> threads_;
  bool closed_ = false;
};

// A job's handle on the GUI thread. Empty (`!*this`) when default-made, after
// its result was taken, or when the runner had shut down.
template <class T>
class Job {
 public:
  Job() = default;
  explicit operator bool() const { return state_ != nullptr; }
  // Ended (with a result, or by an exception, which leaves none).
  bool done() const { return state_ && state_->done.load(std::memory_order_acquire); }
  // The result once the job has ended; the handle is empty afterwards. Never
  // waits.
  std::optional<T> take() {
    if (!done()) return std::nullopt;
    auto state = std::move(state_);
    return std::move(state->value);
  }
  // Asks the work to stop (it sees its stop_token); the result, if any, can
  // still be taken.
  void cancel() {
    if (state_) state_->stop.request_stop();
  }
  // Forgets the job: its result is dropped when it ends.
  void reset() { state_.reset(); }

 private:
  friend class Jobs;
  struct State {
    std::atomic<bool> done{false};
    std::optional<T> value;
    std::stop_source stop;
  };
  std::shared_ptr<State> state_;
};

// A job with no result gives `std::monostate`-like `true` when taken.
struct Done {};

template <class F>
auto Jobs::run(F work, Must must) {
  using R0 = std::conditional_t<std::is_invocable_v<F&, std::stop_token>,
                                std::invoke_result<F&, std::stop_token>, std::invoke_result<F&>>;
  using R = std::conditional_t<std::is_void_v<typename R0::type>, Done, typename R0::type>;
  Job<R> job;
  reap();
  if (closed_) return job;
  auto state = std::make_shared<typename Job<R>::State>();
  job.state_ = state;
  auto done = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(shared_->mu);
    ++shared_->running;
    if (must == Must::finish) ++shared_->must_finish;
  }
  auto body = [work = std::move(work), state, done, shared = shared_, wake = wake_, must](
                  std::stop_token own) mutable {
    // Either stop request reaches the work: the job's own or the runner's.
    std::stop_source merged;
    std::stop_callback from_job(state->stop.get_token(), [&] { merged.request_stop(); });
    std::stop_callback from_runner(own, [&] { merged.request_stop(); });
    try {
      if constexpr (std::is_invocable_v<F&, std::stop_token>) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, std::stop_token>>) {
          work(merged.get_token());
          state->value.emplace();
        } else {
          state->value.emplace(work(merged.get_token()));
        }
      } else {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
          work();
          state->value.emplace();
        } else {
          state->value.emplace(work());
        }
      }
    } catch (...) {
      // A failed job ends without a result; the caller sees done() and an
      // empty take().
    }
    state->done.store(true, std::memory_order_release);
    wake.wake();
    // Counted as running until the window was woken: a count of zero means
    // every ended job has been announced.
    {
      std::lock_guard lock(shared->mu);
      --shared->running;
      if (must == Must::finish) --shared->must_finish;
    }
    done->store(true, std::memory_order_release);
    shared->ended.notify_all();
  };
  try {
    threads_.push_back(Entry{std::jthread(std::move(body)), done, must});
  } catch (const std::system_error&) {
    // No thread could be made: the job ends at once without a result, as one
    // that failed would, and is counted no more.
    {
      std::lock_guard lock(shared_->mu);
      --shared_->running;
      if (must == Must::finish) --shared_->must_finish;
    }
    state->done.store(true, std::memory_order_release);
    wake_.wake();
  }
  return job;
}

inline void Jobs::reap() {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->done->load(std::memory_order_acquire)) {
      it->thread.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

inline void Jobs::shutdown() {
  if (closed_) return;
  closed_ = true;
  for (auto& e : threads_) e.thread.request_stop();
  {
    std::unique_lock lock(shared_->mu);
    shared_->ended.wait(lock, [&] { return shared_->must_finish == 0; });
    shared_->ended.wait_for(lock, grace_, [&] { return shared_->running == 0; });
  }
  for (auto& e : threads_) {
    if (e.done->load(std::memory_order_acquire))
      e.thread.join();
    else
      e.thread.detach();  // still in a blocking call; it ends with the process
  }
  threads_.clear();
}

}  // namespace ui
