#include "term/byte_queue.hpp"

#include <algorithm>

namespace term {

bool ByteQueue::push(Bytes chunk) {
  std::unique_lock lock(mu_);
  has_room_.wait(lock, [&] { return closed_ || bytes_ < capacity_; });
  if (closed_) return false;
  bytes_ += chunk.size();
  if (!chunks_.empty() && chunks_.back().size() + chunk.size() <= capacity_) {
    Bytes& back = chunks_.back();
    // Room grows by doubling, so a run of joins copies each byte about
    // twice, and a trickle of small output never reserves the whole bound.
    const std::size_t need = back.size() + chunk.size();
    if (back.capacity() < need) back.reserve(std::min(capacity_, std::max<std::size_t>(2 * need, 256u << 10)));
    back.insert(back.end(), chunk.begin(), chunk.end());
  } else {
    chunks_.push_back(std::move(chunk));
  }
  return true;
}

std::optional<Bytes> ByteQueue::try_pop() {
  std::lock_guard lock(mu_);
  if (chunks_.empty()) return std::nullopt;
  Bytes chunk = std::move(chunks_.front());
  chunks_.pop_front();
  bytes_ -= chunk.size();
  has_room_.notify_one();
  return chunk;
}

void ByteQueue::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  has_room_.notify_all();
}

bool ByteQueue::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

bool ByteQueue::finished() const {
  std::lock_guard lock(mu_);
  return closed_ && chunks_.empty();
}

std::size_t ByteQueue::bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

}  // namespace term
