#pragma once
// The cryptographic primitives of the secure channel, on OpenSSL 3: X25519,
// ChaCha20-Poly1305 with the Noise nonce layout, BLAKE2s-256 and HMAC over it,
// SHA-256 and HMAC-SHA-256, and the system's random source.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace net::secure {

using Key32 = std::array<std::uint8_t, 32>;
using Hash32 = std::array<std::uint8_t, 32>;
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t TAG_LEN = 16;

// Fills buf from the system's random source; fails with kind invalid data.
base::Status random_bytes(std::span<std::uint8_t> buf);

// The public key of an X25519 private key (clamping is X25519's own).
std::optional<Key32> x25519_public(const Key32& private_key);
// X25519 agreement; nothing when the peer key is of low order (the result
// would be all zeros) or the library refuses it.
std::optional<Key32> x25519(const Key32& private_key, const Key32& peer_public);

// An X25519 private key held in the library's own form, so that repeated
// agreements with it skip the key's set-up (a scalar multiplication).
class X25519Key {
 public:
  // Derives the public half once, here.
  static std::optional<X25519Key> from_private(const Key32& private_key);
  ~X25519Key();
  X25519Key(X25519Key&&) noexcept;
  X25519Key& operator=(X25519Key&&) noexcept;

  const Key32& public_key() const { return public_; }
  // Another holder of the same key, for a handshake that borrows a key loaded
  // once: no scalar multiplication. The key is never changed after it is
  // made, so holders on several threads may use it at once.
  X25519Key share() const;
  // As x25519(): nothing for a low-order peer key.
  std::optional<Key32> agree(const Key32& peer_public) const;

 private:
  X25519Key() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Key32 public_{};
};

// Hashes of the concatenation of the parts.
Hash32 blake2s(std::initializer_list<ByteView> parts);
Hash32 hmac_blake2s(ByteView key, std::initializer_list<ByteView> parts);
Hash32 sha256(std::initializer_list<ByteView> parts);
Hash32 hmac_sha256_parts(ByteView key, std::initializer_list<ByteView> parts);

// ChaCha20-Poly1305 under one key. The 12-byte nonce is four zero bytes then
// the 64-bit counter in little-endian, as Noise prescribes. Both calls may
// work in place (out may equal in).
class Aead {
 public:
  explicit Aead(const Key32& key);
  ~Aead();
  Aead(Aead&&) noexcept;
  Aead& operator=(Aead&&) noexcept;
  Aead(const Aead&) = delete;
  Aead& operator=(const Aead&) = delete;

  // Writes in.size() + TAG_LEN bytes to out.
  void seal(std::uint64_t nonce, ByteView ad, ByteView in, std::uint8_t* out);
  // Reads in (ciphertext and tag), writes in.size() - TAG_LEN bytes; false
  // when in is shorter than a tag or does not authenticate.
  bool open(std::uint64_t nonce, ByteView ad, ByteView in, std::uint8_t* out);

  // The same in steps, for a reader that learns where the rest of the
  // plaintext goes from its first bytes: open_part decrypts the next bytes
  // of the ciphertext (without the tag) in order, each part to its own place
  // (in place allowed); nothing it wrote may be used unless open_end then
  // accepts the tag.
  bool open_begin(std::uint64_t nonce);
  bool open_part(ByteView in, std::uint8_t* out);
  bool open_end(const std::uint8_t (&tag)[TAG_LEN]);

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

// Overwrites secret bytes so they do not linger in freed memory.
void wipe(std::span<std::uint8_t> secret);

}  // namespace net::secure
