/*
 * Computes a keyed 64-bit hash over bytes that may arrive in pieces. write mixes whole eight-byte
 * words into the four state words and keeps up to seven spare bytes in tail_ for the next call, so
 * the way input is split doesn't change the result. finish mixes in the tail and the length.
 */
#include "base/siphash.hpp"

#include <bit>
#include <cstring>

namespace base {
namespace {

inline void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
  v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
  v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
  v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
}

inline std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  // Assembles the word byte by byte, so the value is the same on any host byte order.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::write(const void* data, std::size_t len) {
  auto p = static_cast<const unsigned char*>(data);
  length_ += len;
  while (ntail_ != 0 && len > 0) {
    tail_ |= std::uint64_t(*p++) << (8 * ntail_);
    --len;
    if (++ntail_ == 8) {
      v3_ ^= tail_; round(v0_, v1_, v2_, v3_); v0_ ^= tail_;
      tail_ = 0; ntail_ = 0;
    }
  }
  while (len >= 8) {
    std::uint64_t m = load_le64(p);
    v3_ ^= m; round(v0_, v1_, v2_, v3_); v0_ ^= m;
    p += 8; len -= 8;
  }
  while (len > 0) {
    tail_ |= std::uint64_t(*p++) << (8 * ntail_++);
    --len;
  }
}

std::uint64_t SipHasher13::finish() const {
  // Works on copies, so more can be written after finish.
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // The tail holds at most seven bytes, leaving the top byte for the length modulo 256.
  std::uint64_t b = (length_ << 56) | tail_;
  v3 ^= b; round(v0, v1, v2, v3); v0 ^= b;
  v2 ^= 0xff;
  round(v0, v1, v2, v3); round(v0, v1, v2, v3); round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::byte> data) {
  SipHasher13 h(k0, k1);
  h.write(data.data(), data.size());
  return h.finish();
}

}  // namespace base
