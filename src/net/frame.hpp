#pragma once
// One message in one frame: a little-endian u32 payload length, then the
// encoded message. Readers check the length against their limit before they
// read the payload, and read a large payload as it arrives (the buffer grows
// with the bytes received, never from the declared length alone).
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "net/io.hpp"
#include "net/message.hpp"

namespace net {

using Bytes = std::vector<std::uint8_t>;

// A participant's limit on frames from the host, and the host's limit on an
// admitted connection.
inline constexpr std::uint32_t MAX_FRAME = 1u << 28;
// The host's limit on a connection that is not admitted yet.
inline constexpr std::uint32_t MAX_FRAME_BEFORE_ADMISSION = 4096;

// Encodes one message into a frame, in one pass (the length slot is
// reserved first and patched). Fails only for a payload beyond 4 GiB.
base::Result<Bytes> frame(const ToServer& m);
base::Result<Bytes> frame(const ToClient& m);

// Frames the message and writes all of it.
base::Status send(Writer& w, const ToServer& m);
base::Status send(Writer& w, const ToClient& m);

// Reads one frame's payload. A length above the limit fails with "frame too
// large" (kind other) without reading further; the end of the stream inside
// the frame is an unexpected end of stream.
base::Result<Bytes> read_frame(Reader& r, std::uint32_t limit);

// Decodes one message from the start of a payload; bytes after it are ignored.
// A decoding failure is an error of kind other naming the reason.
base::Result<ToServer> decode_to_server(std::span<const std::uint8_t> payload);
base::Result<ToClient> decode_to_client(std::span<const std::uint8_t> payload);

// Reads one frame and decodes the expected message.
base::Result<ToClient> recv(Reader& r, std::uint32_t limit = MAX_FRAME);
base::Result<ToServer> recv_to_server(Reader& r, std::uint32_t limit);

}  // namespace net
