#pragma once
// The six-digit short code that both screens show. Right after the
// handshake, inside the channel, the initiator commits to a random number
// (SHA-256 of it), the responder answers with its own, the initiator reveals
// its number and the responder checks it against the commitment. The code is
// SHA-256(label || handshake hash || r_i || r_r), first 8 bytes as a
// little-endian u64, modulo 1,000,000: equal on both ends only when both
// completed the same handshake.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "net/secure/channel.hpp"
#include "net/secure/device_key.hpp"

namespace net::secure {

// The 17 bytes hashed first, identical in every copy of the program.
inline constexpr std::string_view CODE_LABEL = "quillmesh-code-v1";

// The client's result of a finished secure set-up.
struct Secure {
  SecureReader reader;
  SecureWriter writer;
  Key32 key{};        // the host's device public key
  std::uint32_t code = 0;
};

// The code from its inputs.
std::uint32_t code_of(const Hash32& handshake_hash, const Key32& r_i, const Key32& r_r);

// Runs the exchange as initiator or responder; the responder fails with
// "the other side changed its number" (kind invalid data) on a broken commitment.
base::Result<std::uint32_t> short_code(SecureReader& reader, SecureWriter& writer, const Hash32& handshake_hash,
                                       bool initiator);

// The client's whole secure set-up on a connected socket: the handshake as
// initiator with the device key, then the short code. On failure both halves
// are released (their socket duplicates closed).
base::Result<Secure> handshake(int sock, const DeviceKey& key, ByteView prologue);

// The display form: zero-padded to six digits, "123 456". Taken modulo
// 1,000,000 first.
std::string format_code(std::uint32_t code);

}  // namespace net::secure
