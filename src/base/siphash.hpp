#pragma once
// SipHash-1-3 with a 64-bit result. The program's fixed hash uses both keys 0:
// it names canvas files and fingerprints pages, so its value must never change.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace base {

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::byte> data);

// Incremental form, for fingerprints built from many fields without a copy.
class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void write(const void* data, std::size_t len);
  void write(std::string_view s) { write(s.data(), s.size()); }
  template <class T>
  void write_pod(const T& v) { write(&v, sizeof v); }
  std::uint64_t finish() const;

 private:
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::size_t ntail_ = 0;
  std::uint64_t length_ = 0;
};

// The fixed hash: SipHash-1-3 with both keys 0.
inline std::uint64_t fixed_hash(std::span<const std::byte> data) { return siphash13(0, 0, data); }
inline std::uint64_t fixed_hash(std::string_view s) {
  return siphash13(0, 0, std::as_bytes(std::span(s.data(), s.size())));
}

}  // namespace base
