// The reader of the encrypted record stream. The input describes a stream:
// the first byte picks raw mode (the rest is the stream as it arrives) or
// built mode, where the rest is a list of records
//   [u16 plaintext length][flag byte][plaintext]
// that the harness seals with the shared key, then breaks as the flag says
// (flip a bit, replay the previous record, skip a nonce, cut the stream).
// Reads use sizes taken from the input too. Whatever is read back must be a
// prefix of the plaintexts written in order, and nothing may crash or hang.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/secure/channel.hpp"

using namespace net::secure;

namespace {
Key32 the_key() {
  Key32 k;
  for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(i * 3 + 1);
  return k;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::uint8_t mode = data[0];
  std::uint8_t read_size_seed = data[1];
  const std::uint8_t* p = data + 2;
  const std::uint8_t* end = data + size;

  std::vector<std::uint8_t> stream, expected;
  bool exact = true;  // the stream is well-formed up to its end
  if (mode & 1) {
    Cipher sealer(the_key());
    std::vector<std::uint8_t> last;
    while (end - p >= 3) {
      std::size_t len = p[0] | std::size_t(p[1]) << 8;
      std::uint8_t flag = p[2];
      p += 3;
      len = std::min<std::size_t>({len, MAX_RECORD_PLAINTEXT, std::size_t(end - p)});
      if (len == 0) continue;
      std::vector<std::uint8_t> rec(2 + len + TAG_LEN);
      rec[0] = static_cast<std::uint8_t>(len + TAG_LEN);
      rec[1] = static_cast<std::uint8_t>((len + TAG_LEN) >> 8);
      if (flag % 11 == 3) sealer.set_nonce_for_testing_only(sealer.nonce() + 1), exact = false;
      if (!sealer.seal({p, len}, rec.data() + 2)) std::abort();
      if (flag % 13 == 5) rec[2 + (flag % (len + TAG_LEN))] ^= 1, exact = false;
      if (flag % 17 == 7 && !last.empty()) {
        stream.insert(stream.end(), last.begin(), last.end());
        exact = false;
      }
      if (exact) expected.insert(expected.end(), p, p + len);
      stream.insert(stream.end(), rec.begin(), rec.end());
      last = rec;
      p += len;
    }
    if (mode & 2 && !stream.empty()) stream.pop_back(), exact = false;
  } else {
    stream.assign(p, end);
    exact = false;
  }

  int fd = ::memfd_create("records", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (!stream.empty() && ::write(fd, stream.data(), stream.size()) != static_cast<ssize_t>(stream.size())) std::abort();
  ::lseek(fd, 0, SEEK_SET);
  SecureReader reader(net::Fd(fd), the_key());
  static std::vector<std::uint8_t> buf(70'000);
  std::vector<std::uint8_t> got;
  std::size_t step = 1 + read_size_seed * 257u;
  for (;;) {
    auto n = reader.read(std::span(buf).first(std::min(step, buf.size())));
    if (!n || *n == 0) {
      if (n && exact && got != expected) std::abort();  // a clean end must deliver everything
      if (!n && reader.read(buf)) std::abort();         // a failed reader stays failed
      break;
    }
    got.insert(got.end(), buf.begin(), buf.begin() + *n);
    step = step * 5 % 70'001 + 1;
  }
  if (got.size() > expected.size() && exact) std::abort();
  if (exact && !std::equal(got.begin(), got.end(), expected.begin())) std::abort();
  return 0;
}
