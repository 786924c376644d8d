#pragma once
// Internal to doc: an id -> list position table and the bounded ancestor walk.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "doc/lib.hpp"

namespace doc::detail {

// Open-addressing table from card id to a u32 (a list position or a group
// number), with the keyed IdHash so that chosen ids cannot make it slow.
class IdIndex {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  explicit IdIndex(std::size_t expected = 0) { rehash(capacity_for(expected)); }

  // The value stored for `id`, or kNone.
  std::uint32_t find(std::uint64_t id) const {
    for (std::size_t i = IdHash{}(id) & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.value == kNone) return kNone;
      if (s.id == id) return s.value;
    }
  }
  bool contains(std::uint64_t id) const { return find(id) != kNone; }

  // Stores `value` unless `id` is already there; returns the stored value.
  std::uint32_t insert(std::uint64_t id, std::uint32_t value) { return put(id, value, false); }
  // Stores `value` for `id`, replacing what was there.
  void assign(std::uint64_t id, std::uint32_t value) { put(id, value, true); }

  // Every card's id -> its position; of two cards with one id the first wins.
  // `more`: room for that many ids beyond the cards, added later.
  static IdIndex first_positions(std::span<const Node> nodes, std::size_t more = 0) {
    IdIndex index(nodes.size() + more);
    for (std::size_t i = 0; i < nodes.size(); ++i)
      index.insert(nodes[i].id, static_cast<std::uint32_t>(i));
    return index;
  }

 private:
  struct Slot {
    std::uint64_t id = 0;
    std::uint32_t value = kNone;
  };

  static std::size_t capacity_for(std::size_t n) {
    std::size_t cap = 16;
    while (cap < n * 2) cap *= 2;
    return cap;
  }

  void rehash(std::size_t cap) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(cap, Slot{});
    mask_ = cap - 1;
    size_ = 0;
    for (const Slot& s : old)
      if (s.value != kNone) put(s.id, s.value, true);
  }

  std::uint32_t put(std::uint64_t id, std::uint32_t value, bool replace) {
    if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
    for (std::size_t i = IdHash{}(id) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.value == kNone) {
        s = Slot{id, value};
        ++size_;
        return value;
      }
      if (s.id == id) {
        if (replace) s.value = value;
        return s.value;
      }
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

// Calls `visit(ancestor)` for each ancestor of `node`, nearest first, until
// it returns true (then returns true) or the walk ends (then returns false).
template <class Visit>
bool walk_ancestors(std::span<const Node> nodes, const IdIndex& index, const Node& node,
                    Visit&& visit) {
  const Node* cur = &node;
  for (int i = 0; i < kMaxAncestors; ++i) {
    if (!cur->parent) return false;
    std::uint32_t at = index.find(*cur->parent);
    if (at == IdIndex::kNone) return false;
    cur = &nodes[at];
    if (visit(*cur)) return true;
  }
  return false;
}

// Whether `node` has an ancestor with id `ancestor`.
inline bool is_under(std::span<const Node> nodes, const IdIndex& index, const Node& node,
                     std::uint64_t ancestor) {
  return walk_ancestors(nodes, index, node, [&](const Node& a) { return a.id == ancestor; });
}

}  // namespace doc::detail
