/*
 * Makes, stores and uses the device's key pair. The pair travels as one hex text, private half
 * first, which to_hex writes and from_hex reads back. prove() agrees on a secret with another
 * public key and uses it to key a MAC over a labelled message. The free functions are thin
 * wrappers over the base hex code and the HMAC in crypto.cpp.
 */
#include "net/secure/device_key.hpp"

#include <algorithm>

#include "base/hex.hpp"
#include "net/error.hpp"

namespace net::secure {

base::Result<DeviceKey> DeviceKey::generate() {
  DeviceKey k;
  QM_TRY(random_bytes(k.private_key));
  auto pub = x25519_public(k.private_key);
  if (!pub) return std::unexpected(invalid_data("unexpected key size"));
  k.public_key = *pub;
  return k;
}

std::optional<DeviceKey> DeviceKey::from_hex(std::string_view text) {
  auto bytes = unhex(text);
  // 128 hex digits make 64 bytes; any other length gives nothing, so the two copies below stay in
  // bounds.
  if (!bytes || bytes->size() != 64) return std::nullopt;
  DeviceKey k;
  std::copy_n(bytes->begin(), 32, k.private_key.begin());
  std::copy_n(bytes->begin() + 32, 32, k.public_key.begin());
  // The decoded buffer holds the private key and is about to be freed.
  wipe(*bytes);
  return k;
}

std::string DeviceKey::to_hex() const { return hex(private_key) + hex(public_key); }

std::string DeviceKey::fingerprint() const { return hex(public_key); }

std::optional<std::string> DeviceKey::prove(const Key32& their_public, std::string_view text,
                                            std::uint64_t number) const {
  auto shared = x25519(private_key, their_public);
  if (!shared) return std::nullopt;
  std::string msg;
  // The 100 covers three line feeds, 64 hex digits and at most 20 decimal digits, 87 in all, so
  // the string doesn't grow while it is built.
  msg.reserve(DEVICE_PROOF_LABEL.size() + text.size() + 100);
  msg += DEVICE_PROOF_LABEL;
  msg += '\n';
  msg += text;
  msg += '\n';
  msg += fingerprint();
  msg += '\n';
  msg += std::to_string(number);
  auto mac = hmac_sha256(*shared, {reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size()});
  wipe(*shared);
  return hex(mac);
}

std::string hex(std::span<const std::uint8_t> bytes) { return base::to_hex(bytes); }

std::optional<std::vector<std::uint8_t>> unhex(std::string_view text) { return base::from_hex(text); }

std::optional<Key32> key_from_hex(std::string_view text) {
  auto bytes = unhex(text);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  Key32 k;
  std::copy(bytes->begin(), bytes->end(), k.begin());
  return k;
}

Hash32 hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  return hmac_sha256_parts(key, {message});
}

}  // namespace net::secure
