// A responder and an initiator reading whatever a peer sends as handshake
// messages: after a valid first message the input is taken as the peer's
// second or third message. Nothing may crash; a failed state stays failed.
#include <cstdint>
#include <cstdlib>

#include "net/secure/noise.hpp"

using namespace net::secure;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const DeviceKey key = [] {
    DeviceKey k;
    for (int i = 0; i < 32; ++i) k.private_key[i] = static_cast<std::uint8_t>(i + 7);
    k.public_key = *x25519_public(k.private_key);
    return k;
  }();
  ByteView in(data, size);
  // As responder: the input holds message 1 (its length in the first byte),
  // then message 3.
  if (size == 0) return 0;
  ByteView m1 = in.subspan(1, std::min<std::size_t>(data[0] % 80, size - 1));
  ByteView m3 = in.subspan(1 + m1.size());
  {
    HandshakeState resp(false, key, {});
    if (resp.read_message(m1) && resp.write_message({})) (void)resp.read_message(m3);
    if (resp.failed() && resp.read_message(m3)) std::abort();
  }
  // As initiator: a real first message, then the input as message 2.
  {
    HandshakeState init(true, key, {});
    if (!init.write_message({})) std::abort();
    if (init.read_message(in)) (void)init.write_message({});
    if (init.failed() && init.read_message(in)) std::abort();
  }
  return 0;
}
