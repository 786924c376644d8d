#pragma once
// The canvas writes of one window land in the order they were started. A
// write started while an earlier one still runs (the final one on closing or
// on leaving a folder) waits for its turn on its own thread, so the GUI
// thread never waits, an older snapshot never replaces a newer one, and two
// writes never share the file's temporary file.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

namespace ui::store {

class WriteTurns {
  struct Shared {
    std::mutex mu;
    std::condition_variable moved;
    std::uint64_t next = 0;     // the next ticket handed out
    std::uint64_t serving = 0;  // the ticket whose turn it is
    std::set<std::uint64_t> ended;
  };

 public:
  // One write's place in the order. Its turn ends with `end()` or when it is
  // destroyed, whether the write ran, failed, threw or never started.
  class Ticket {
   public:
    Ticket(Ticket&& o) noexcept = default;
    Ticket& operator=(Ticket&&) = delete;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { end(); }
    // Blocks (off the GUI thread) until every earlier write has ended.
    void wait() const {
      std::unique_lock lock(s_->mu);
      s_->moved.wait(lock, [&] { return s_->serving == n_; });
    }
    void end() {
      if (!s_) return;
      {
        std::lock_guard lock(s_->mu);
        s_->ended.insert(n_);
        while (s_->ended.erase(s_->serving)) ++s_->serving;
      }
      s_->moved.notify_all();
      s_.reset();
    }

   private:
    friend class WriteTurns;
    Ticket(std::shared_ptr<Shared> s, std::uint64_t n) : s_(std::move(s)), n_(n) {}
    std::shared_ptr<Shared> s_;
    std::uint64_t n_ = 0;
  };

  // Taken on the GUI thread as a write starts.
  Ticket ticket() {
    std::lock_guard lock(s_->mu);
    return Ticket(s_, s_->next++);
  }

 private:
  std::shared_ptr<Shared> s_ = std::make_shared<Shared>();
};

}  // namespace ui::store
