/*
 * Derives a six-digit code that both ends of an encrypted channel compute alike, from the
 * handshake hash and one random number from each end. The numbers are exchanged over the channel's
 * own two halves, before handshake hands these to its caller.
 */
#include "net/secure/code.hpp"

#include <cstdio>

#include "net/io.hpp"

namespace net::secure {

namespace {
ByteView label_bytes() { return {reinterpret_cast<const std::uint8_t*>(CODE_LABEL.data()), CODE_LABEL.size()}; }
}  // namespace

// The numbers are ordered by role, so both ends hash the same input. The first eight digest bytes
// are read little-endian: 40 E2 01 and five zeros give 123456.
std::uint32_t code_of(const Hash32& handshake_hash, const Key32& r_i, const Key32& r_r) {
  Hash32 d = sha256({label_bytes(), handshake_hash, r_i, r_r});
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | d[i];
  return static_cast<std::uint32_t>(v % 1'000'000);
}

base::Result<std::uint32_t> short_code(SecureReader& reader, SecureWriter& writer, const Hash32& handshake_hash,
                                       bool initiator) {
  Key32 mine;
  QM_TRY(random_bytes(mine));
  Key32 theirs;
  if (initiator) {
    // The hash binds the initiator to its number before it sees the responder's, so it cannot pick
    // one to steer the code.
    QM_TRY(write_all(writer, sha256({mine})));
    QM_TRY(read_exact(reader, theirs));
    QM_TRY(write_all(writer, mine));
    return code_of(handshake_hash, mine, theirs);
  }
  Hash32 commitment;
  QM_TRY(read_exact(reader, commitment));
  QM_TRY(write_all(writer, mine));
  QM_TRY(read_exact(reader, theirs));
  if (sha256({theirs}) != commitment) return std::unexpected(bad("the other side changed its number"));
  return code_of(handshake_hash, theirs, mine);
}

base::Result<Secure> handshake(int sock, const DeviceKey& key, ByteView prologue) {
  auto ch = noise(sock, key.private_key, true, prologue);
  if (!ch) return std::unexpected(ch.error());
  auto code = short_code(ch->reader, ch->writer, ch->hash, true);
  if (!code) return std::unexpected(code.error());  // the halves go with ch
  return Secure{std::move(ch->reader), std::move(ch->writer), ch->remote, *code};
}

// 1234 becomes "001 234"; the remainder keeps the text at seven characters, which fills the buffer
// with its terminator.
std::string format_code(std::uint32_t code) {
  code %= 1'000'000;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03u %03u", code / 1000, code % 1000);
  return buf;
}

}  // namespace net::secure
