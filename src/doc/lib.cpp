/*
 * Names card kinds and statuses, hashes card ids with a key drawn once per process, and finds a
 * page's card by walking its list.
 */
#include "doc/lib.hpp"

#include <random>

#include "base/siphash.hpp"

namespace doc {

std::string_view kind_name(Kind k) {
  switch (k) {
    case Kind::Zone: return "Zone";
    case Kind::Note: return "Note";
    case Kind::Terminal: return "Terminal";
    case Kind::Agent: return "Agent";
    case Kind::File: return "File";
  }
  // Reached only by a value that is no enumerator.
  return "Note";
}

std::string_view status_name(Status::Variant v) {
  switch (v) {
    case Status::Idle: return "Idle";
    case Status::Running: return "Running";
    case Status::Exited: return "Exited";
    case Status::Offline: return "Offline";
    case Status::Modified: return "Modified";
  }
  return "Idle";
}

namespace {

struct HashKey {
  std::uint64_t k0 = 0x736f6d6570736575ull;
  std::uint64_t k1 = 0x646f72616e646f6dull;
};

HashKey draw_key() {
  HashKey key;
  try {
    std::random_device rd;
    // Two 32-bit draws fill the high and low halves. If a later draw throws, k1 alone keeps its
    // fixed value.
    key.k0 = (std::uint64_t(rd()) << 32) ^ rd();
    key.k1 = (std::uint64_t(rd()) << 32) ^ rd();
  } catch (...) {
    // No random source: keep the fixed key; lookups stay correct.
  }
  return key;
}

}  // namespace

std::size_t IdHash::operator()(std::uint64_t id) const noexcept {
  static const base::SipHasher13 keyed = [] {
    HashKey key = draw_key();
    return base::SipHasher13(key.k0, key.k1);
  }();
  // Hashing changes the hasher's state, so each call works on a copy and equal ids keep giving
  // equal hashes.
  base::SipHasher13 h = keyed;
  h.write_pod(id);
  return static_cast<std::size_t>(h.finish());
}

Node* Page::find(std::uint64_t node_id) {
  for (Node& n : nodes)
    if (n.id == node_id) return &n;
  return nullptr;
}

const Node* Page::find(std::uint64_t node_id) const {
  // The other overload only reads, so casting const away modifies nothing.
  return const_cast<Page*>(this)->find(node_id);
}

}  // namespace doc
