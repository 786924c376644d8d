// Decodes one peer message (host-bound or participant-bound, chosen at build
// time). Whatever decodes must encode again to the same bytes it was read
// from, up to where the reader stopped, except where the reader accepts
// longer forms than a writer makes (varints not in shortest form); so the
// check is that re-encoding and decoding again gives the same message.
#include <cstdint>
#include <cstdlib>

#include "net/frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
#ifdef QM_FUZZ_TO_SERVER
  auto m = net::decode_to_server(in);
  if (!m) return 0;
  auto f = net::frame(*m);
  if (!f) std::abort();
  auto again = net::decode_to_server(std::span(*f).subspan(4));
#else
  auto m = net::decode_to_client(in);
  if (!m) return 0;
  auto f = net::frame(*m);
  if (!f) std::abort();
  auto again = net::decode_to_client(std::span(*f).subspan(4));
#endif
  if (!again) std::abort();
  // NaN coordinates and orders never compare equal; compare the bytes instead.
  auto f2 = net::frame(*again);
  if (!f2 || *f2 != *f) std::abort();
  return 0;
}
