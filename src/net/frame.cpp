#include "net/frame.hpp"

#include <algorithm>

#include "net/error.hpp"

namespace net {

namespace {

template <class M>
base::Result<Bytes> frame_of(const M& m) {
  Bytes buf(4, 0);
  wire::Writer w(buf);
  encode(w, m);
  std::size_t len = buf.size() - 4;
  if (len > UINT32_MAX) return std::unexpected(other("frame too large"));
  for (int i = 0; i < 4; ++i) buf[i] = static_cast<std::uint8_t>(len >> (8 * i));
  return buf;
}

template <class M>
base::Status send_of(Writer& w, const M& m) {
  auto f = frame_of(m);
  if (!f) return std::unexpected(f.error());
  return write_all(w, *f);
}

template <class M, class Decode>
base::Result<M> decode_of(std::span<const std::uint8_t> payload, Decode decode) {
  wire::Reader r(payload);
  auto m = decode(r);
  if (!m) return std::unexpected(wire::to_error(m.error()));
  return std::move(*m);
}

// The first read of a payload takes at most this much; each later step at
// most doubles what has arrived, so memory follows the bytes actually sent.
constexpr std::size_t kFirstChunk = 64 * 1024;

}  // namespace

base::Result<Bytes> frame(const ToServer& m) { return frame_of(m); }
base::Result<Bytes> frame(const ToClient& m) { return frame_of(m); }
base::Status send(Writer& w, const ToServer& m) { return send_of(w, m); }
base::Status send(Writer& w, const ToClient& m) { return send_of(w, m); }

base::Result<Bytes> read_frame(Reader& r, std::uint32_t limit) {
  auto length = [](std::span<const std::uint8_t> b) {
    return b[0] | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
  };
  std::uint8_t len_bytes[4];
  Bytes buf;
  // The first chunk of the payload may come with the length (a record that
  // holds both is then opened straight into the frame); nothing comes for a
  // length over the limit.
  QM_TRY(r.read_head(
      len_bytes,
      [&](std::span<const std::uint8_t> head) -> std::size_t {
        const std::uint32_t n = length(head);
        return n > limit ? 0 : std::min<std::size_t>(n, kFirstChunk);
      },
      buf));
  const std::uint32_t len = length(len_bytes);
  if (len > limit) return std::unexpected(other("frame too large"));
  while (buf.size() < len) {
    std::size_t next = std::min<std::size_t>(len, std::max(kFirstChunk, 2 * buf.size()));
    buf.reserve(next);
    QM_TRY(r.read_append(buf, next - buf.size()));
  }
  return buf;
}

base::Result<ToServer> decode_to_server(std::span<const std::uint8_t> payload) {
  return decode_of<ToServer>(payload, [](wire::Reader& r) { return net::decode_to_server(r); });
}

base::Result<ToClient> decode_to_client(std::span<const std::uint8_t> payload) {
  return decode_of<ToClient>(payload, [](wire::Reader& r) { return net::decode_to_client(r); });
}

base::Result<ToClient> recv(Reader& r, std::uint32_t limit) {
  auto payload = read_frame(r, limit);
  if (!payload) return std::unexpected(payload.error());
  return decode_to_client(*payload);
}

base::Result<ToServer> recv_to_server(Reader& r, std::uint32_t limit) {
  auto payload = read_frame(r, limit);
  if (!payload) return std::unexpected(payload.error());
  return decode_to_server(*payload);
}

}  // namespace net
