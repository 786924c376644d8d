#pragma once
// The version hello that both ends exchange in the clear before the
// handshake: "QMESH" and the protocol version as a little-endian u16.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/error.hpp"

namespace net::secure {

inline constexpr std::uint16_t PROTOCOL_VERSION = 6;
using Hello = std::array<std::uint8_t, 7>;
inline constexpr Hello HELLO = {'Q', 'M', 'E', 'S', 'H', PROTOCOL_VERSION & 0xff, PROTOCOL_VERSION >> 8};
// The handshake's prologue: the client's hello then the host's, which are
// equal whenever the handshake runs.
using Prologue = std::array<std::uint8_t, 14>;
Prologue prologue();

// What the joining side tells its user about a host whose hello differs
// from ours: the whole sentence "This canvas is hosted by {}.".
std::string hosted_by(const Hello& theirs);

// The client's side: write our hello, read the host's 7 bytes, compare. A
// difference fails with hosted_by's sentence (kind unsupported).
base::Status client_hello(int sock);
// The host's side: read the client's 7 bytes, answer with our hello in any
// case (so an older or newer client learns our version), then compare. A
// difference fails with "protocol mismatch" (kind unsupported).
base::Status host_hello(int sock);

}  // namespace net::secure
