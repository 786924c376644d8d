#pragma once
// This computer's long-lived X25519 key pair and the small services around
// it: the hex text forms, HMAC-SHA-256 and the proof of possession sent to the
// backend. No sockets here: the account module includes this header alone.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "net/secure/crypto.hpp"

namespace net::secure {

// The 19 bytes that open a proof of possession; the backend checks the same.
inline constexpr std::string_view DEVICE_PROOF_LABEL = "quillmesh-device-v1";

struct DeviceKey {
  Key32 private_key{};
  Key32 public_key{};

  // A new key pair from the system's random source.
  static base::Result<DeviceKey> generate();
  // The text form back: exactly 64 bytes in hex, private half first;
  // anything else gives nothing (the caller then generates a new key).
  static std::optional<DeviceKey> from_hex(std::string_view text);

  // 128 lower-case hex digits: the private key's 64, then the public key's.
  std::string to_hex() const;
  // The public key as 64 lower-case hex digits, as shown and stored.
  std::string fingerprint() const;

  // Proof of possession for the backend: HMAC-SHA-256, keyed with the X25519
  // agreement between this key and theirs, of
  // label LF text LF own public key in hex LF number in decimal; as 64 hex
  // digits. Nothing when the agreement fails or yields zeros.
  std::optional<std::string> prove(const Key32& their_public, std::string_view text, std::uint64_t number) const;

  friend bool operator==(const DeviceKey&, const DeviceKey&) = default;
};

// Lower-case hex, two digits a byte.
std::string hex(std::span<const std::uint8_t> bytes);
// Nothing for odd length or any pair that is not a hex number (either case).
std::optional<std::vector<std::uint8_t>> unhex(std::string_view text);
// A 32-byte key from 64 hex digits, or nothing.
std::optional<Key32> key_from_hex(std::string_view text);
// HMAC-SHA-256 (RFC 2104; a key longer than 64 bytes is hashed first).
Hash32 hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

}  // namespace net::secure
