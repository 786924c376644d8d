#pragma once
// The compact binary value encoding of the peer protocol.
//
// Values carry no names, tags or padding: a reader knows the type it expects
// and reads fields in declaration order. The rules, per kind of value:
//
//   u8, bool          one byte (bool: 0 false, 1 true)
//   u16, u32, u64,    base-128 varint, least significant group first, bit 7
//   lengths, counts   set on every byte but the last; at most 3 / 5 / 10 bytes
//   i32, i64          zigzag-mapped (0, -1, 1, -2 -> 0, 1, 2, 3), then varint
//   f32, f64          IEEE 754 bits, 4 or 8 bytes, little-endian
//   string            byte length, then UTF-8 bytes (checked when read)
//   byte string       byte length, then the raw bytes
//   32-byte array     the 32 bytes, no length
//   optional value    tag byte 0 (absent) or 1 followed by the value
//   enumeration       variant index as a u32 varint, then the variant's fields
//   list              element count, then the elements
//
// Writer appends to a caller's byte buffer and never fails. Reader walks a
// span and returns every value as Decoded<T>: the value or the DecodeError
// that fails the whole message. A Reader never allocates from a declared
// length or count before the bytes are there: `string`, `bytes` and `count`
// check the declared size against the bytes left first.
//
//   std::vector<std::uint8_t> buf;
//   wire::Writer w(buf);
//   w.variant(3); w.u64(page); w.string(name);
//
//   wire::Reader r(buf);
//   auto index = QM_TRY_VALUE(r.variant(4));   // in a function returning Decoded
//   auto n = QM_TRY_VALUE(r.count(3));         // each element takes >= 3 bytes
//
// Everything here is inline: encoding and decoding sit on the hot path of
// every frame that a peer sends.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace wire {

// Why a message failed to decode. Nobody sees these but tests and logs of
// the connection that is then closed.
enum class DecodeError : std::uint8_t {
  EndOfData,       // the input ended inside a value, or a length or count
                   // declared more than the bytes left
  BadVarint,       // too many bytes for the type, or bits beyond its width
  BadBool,         // a bool byte other than 0 or 1
  BadUtf8,         // a string that is not valid UTF-8
  BadOptionTag,    // an optional-value tag other than 0 or 1
  UnknownVariant,  // an enumeration index beyond the type's last variant
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

// "end of data", "bad variable-length integer", ...
std::string_view describe(DecodeError e);
// The error value a caller passes on: kind Other with describe()'s text.
base::Error to_error(DecodeError e);

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool valid_utf8(std::span<const std::uint8_t> bytes);

class Writer {
 public:
  // Appends to `out`, which must outlive the writer.
  explicit Writer(std::vector<std::uint8_t>& out) : out_(&out) {}

  void u8(std::uint8_t v) { out_->push_back(v); }
  void boolean(bool v) { out_->push_back(v ? 1 : 0); }
  void u16(std::uint16_t v) { varint(v); }
  void u32(std::uint32_t v) { varint(v); }
  void u64(std::uint64_t v) { varint(v); }
  void length(std::size_t n) { varint(n); }
  void count(std::size_t n) { varint(n); }
  void i32(std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    varint((u << 1) ^ static_cast<std::uint32_t>(v >> 31));
  }
  void i64(std::int64_t v) {
    auto u = static_cast<std::uint64_t>(v);
    varint((u << 1) ^ static_cast<std::uint64_t>(v >> 63));
  }
  void f32(float v) { le(std::bit_cast<std::uint32_t>(v)); }
  void f64(double v) { le(std::bit_cast<std::uint64_t>(v)); }
  void string(std::string_view s) {
    length(s.size());
    append(s.data(), s.size());
  }
  void bytes(std::span<const std::uint8_t> b) {
    length(b.size());
    append(b.data(), b.size());
  }
  void array32(std::span<const std::uint8_t, 32> b) { append(b.data(), 32); }
  // The tag of an optional value; write the value after it when present.
  void option(bool present) { out_->push_back(present ? 1 : 0); }
  // The index of an enumeration's variant; write the variant's fields after it.
  void variant(std::uint32_t index) { varint(index); }

  std::vector<std::uint8_t>& buffer() { return *out_; }

 private:
  void varint(std::uint64_t v) {
    std::uint8_t tmp[10];
    std::size_t n = 0;
    while (v >= 0x80) {
      tmp[n++] = static_cast<std::uint8_t>(v) | 0x80;
      v >>= 7;
    }
    tmp[n++] = static_cast<std::uint8_t>(v);
    append(tmp, n);
  }
  template <class U>
  void le(U v) {
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    append(&v, sizeof v);
  }
  void append(const void* p, std::size_t n) {
    if (n == 0) return;
    std::size_t at = out_->size();
    out_->resize(at + n);
    std::memcpy(out_->data() + at, p, n);
  }

  std::vector<std::uint8_t>* out_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data)
      : p_(data.data()), end_(data.data() + data.size()) {}

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  bool at_end() const { return p_ == end_; }

  Decoded<std::uint8_t> u8() {
    if (p_ == end_) return std::unexpected(DecodeError::EndOfData);
    return *p_++;
  }
  Decoded<bool> boolean() { return flag(DecodeError::BadBool); }
  Decoded<std::uint16_t> u16() {
    auto v = varint(3, 3);
    if (!v) return std::unexpected(v.error());
    return static_cast<std::uint16_t>(*v);
  }
  Decoded<std::uint32_t> u32() {
    auto v = varint(5, 15);
    if (!v) return std::unexpected(v.error());
    return static_cast<std::uint32_t>(*v);
  }
  Decoded<std::uint64_t> u64() { return varint(10, 1); }
  Decoded<std::size_t> length() {
    auto v = varint(10, 1);
    if (!v) return std::unexpected(v.error());
    return static_cast<std::size_t>(*v);
  }
  // A list's element count. It fails as end of data when even elements of
  // `min_element_bytes` each could not fit in what is left, so a caller may
  // reserve for min(count, a small cap) and let real elements grow the rest.
  Decoded<std::size_t> count(std::size_t min_element_bytes = 1) {
    auto n = length();
    if (!n) return n;
    if (min_element_bytes > 0 && *n > remaining() / min_element_bytes)
      return std::unexpected(DecodeError::EndOfData);
    return n;
  }
  Decoded<std::int32_t> i32() {
    auto z = u32();
    if (!z) return std::unexpected(z.error());
    return static_cast<std::int32_t>((*z >> 1) ^ (0u - (*z & 1u)));
  }
  Decoded<std::int64_t> i64() {
    auto z = u64();
    if (!z) return std::unexpected(z.error());
    return static_cast<std::int64_t>((*z >> 1) ^ (0ull - (*z & 1ull)));
  }
  Decoded<float> f32() {
    auto v = le<std::uint32_t>();
    if (!v) return std::unexpected(v.error());
    return std::bit_cast<float>(*v);
  }
  Decoded<double> f64() {
    auto v = le<std::uint64_t>();
    if (!v) return std::unexpected(v.error());
    return std::bit_cast<double>(*v);
  }
  // A view of the next string's bytes inside the input, checked as UTF-8.
  Decoded<std::string_view> string_view() {
    auto b = bytes_view();
    if (!b) return std::unexpected(b.error());
    if (!valid_utf8(*b)) return std::unexpected(DecodeError::BadUtf8);
    return std::string_view(reinterpret_cast<const char*>(b->data()), b->size());
  }
  Decoded<std::string> string() {
    auto s = string_view();
    if (!s) return std::unexpected(s.error());
    return std::string(*s);
  }
  // A view of the next byte string inside the input (valid while it lives).
  Decoded<std::span<const std::uint8_t>> bytes_view() {
    auto n = length();
    if (!n) return std::unexpected(n.error());
    if (*n > remaining()) return std::unexpected(DecodeError::EndOfData);
    std::span<const std::uint8_t> out(p_, *n);
    p_ += *n;
    return out;
  }
  Decoded<std::vector<std::uint8_t>> bytes() {
    auto b = bytes_view();
    if (!b) return std::unexpected(b.error());
    return std::vector<std::uint8_t>(b->begin(), b->end());
  }
  Decoded<std::array<std::uint8_t, 32>> array32() {
    if (remaining() < 32) return std::unexpected(DecodeError::EndOfData);
    std::array<std::uint8_t, 32> out;
    std::memcpy(out.data(), p_, 32);
    p_ += 32;
    return out;
  }
  // The tag of an optional value: true when a value follows.
  Decoded<bool> option() { return flag(DecodeError::BadOptionTag); }
  // The variant index of an enumeration with `variants` variants.
  Decoded<std::uint32_t> variant(std::uint32_t variants) {
    auto i = u32();
    if (!i) return i;
    if (*i >= variants) return std::unexpected(DecodeError::UnknownVariant);
    return i;
  }

 private:
  Decoded<bool> flag(DecodeError bad) {
    if (p_ == end_) return std::unexpected(DecodeError::EndOfData);
    std::uint8_t b = *p_++;
    if (b > 1) return std::unexpected(bad);
    return b == 1;
  }

  // Reads at most `max_bytes`; the last allowed byte may not exceed
  // `last_max` (which leaves it no continuation bit). Shortest form is not
  // required: 80 00 reads as 0.
  Decoded<std::uint64_t> varint(int max_bytes, std::uint8_t last_max) {
    if (p_ != end_ && *p_ < 0x80) return *p_++;  // one-byte values dominate
    std::uint64_t v = 0;
    const std::uint8_t* p = p_;
    for (int i = 0; i < max_bytes; ++i) {
      if (p == end_) return std::unexpected(DecodeError::EndOfData);
      std::uint8_t b = *p++;
      if (i == max_bytes - 1 && b > last_max) return std::unexpected(DecodeError::BadVarint);
      v |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
      if (b < 0x80) {
        p_ = p;
        return v;
      }
    }
    return std::unexpected(DecodeError::BadVarint);  // unreachable: last byte checked
  }

  template <class U>
  Decoded<U> le() {
    if (remaining() < sizeof(U)) return std::unexpected(DecodeError::EndOfData);
    U v;
    std::memcpy(&v, p_, sizeof v);
    p_ += sizeof v;
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

}  // namespace wire
