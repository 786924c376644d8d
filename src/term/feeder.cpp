/*
 * Chunks queue under one mutex and a single worker hands them to the sink in order, so `push`
 * never waits for parsing.
 */
#include "term/feeder.hpp"

namespace term {

Feeder::Feeder(Sink sink) : sink_(std::move(sink)), worker_([this] { run(); }) {}

Feeder::~Feeder() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  worker_.join();
}

void Feeder::push(std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return;
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(bytes));
  }
  wake_.notify_one();
}

void Feeder::drain() {
  std::unique_lock lock(mu_);
  // An empty queue is not enough: the chunk being parsed has already left it, so `busy_` must be
  // clear too.
  idle_.wait(lock, [&] { return stop_ || (queue_.empty() && !busy_); });
}

void Feeder::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) break;
    std::vector<std::uint8_t> bytes = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // The sink runs unlocked, so pushes go on meanwhile.
    lock.unlock();
    sink_(bytes);
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
  idle_.notify_all();
}

}  // namespace term
