#pragma once
// The encrypted byte stream of a connection, split into a writing half and a
// reading half that two threads may use at once. Each half holds its own
// duplicate of the socket and its own nonce counter; shutting the socket down
// through any holder ends both. A record is a little-endian u16 length L
// (17..65535) and L bytes of ChaCha20-Poly1305 output; after any failure a
// half refuses further use.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "net/io.hpp"
#include "net/secure/crypto.hpp"
#include "net/secure/device_key.hpp"
#include "net/secure/noise.hpp"

namespace net::secure {

inline constexpr std::size_t MAX_RECORD_PLAINTEXT = 65519;
inline constexpr std::size_t MAX_RECORD = MAX_RECORD_PLAINTEXT + TAG_LEN;

// An error of kind invalid data from a reason.
base::Error bad(std::string reason);

class SecureWriter final : public Writer {
 public:
  SecureWriter(Fd fd, const Key32& send_key);
  SecureWriter(SecureWriter&&) noexcept = default;
  SecureWriter& operator=(SecureWriter&&) noexcept = default;

  // Seals up to 65519 bytes as one record, sends it whole and returns how
  // many bytes it took; 0 bytes send nothing.
  base::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override;
  // Sends every byte as the same records that calls of write would make,
  // sealing up to kBatch of them into one buffer sent with one call.
  base::Status write_all(std::span<const std::uint8_t> bytes) override;
  static constexpr std::size_t kBatch = 4;

  int fd() const { return fd_.get(); }
  // Ends the connection both ways (a blocked reader sees end of stream).
  void shutdown() const { fd_.shutdown_both(); }
  // Until cleared, every write fails with a time-out once this instant has
  // passed, however slowly the other side reads.
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> d) { deadline_ = d; }
  Cipher& cipher_for_testing_only() { return cipher_; }

 private:
  // Seals up to `most` records of the bytes into the buffer and sends them.
  base::Result<std::size_t> send_records(std::span<const std::uint8_t> bytes, std::size_t most);

  Fd fd_;
  Cipher cipher_;
  Bytes buf_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool broken_ = false;
};

class SecureReader final : public Reader {
 public:
  SecureReader(Fd fd, const Key32& recv_key);
  SecureReader(SecureReader&&) noexcept = default;
  SecureReader& operator=(SecureReader&&) noexcept = default;

  // Returns buffered plaintext, opening the next record first when none is
  // left; 0 only at a clean end of stream between records.
  base::Result<std::size_t> read(std::span<std::uint8_t> buf) override;
  // Copies buffered plaintext onto the end of `out` and opens every record
  // that `out` takes whole straight into it, so the room is never cleared
  // before the cipher writes it.
  base::Status read_append(std::vector<std::uint8_t>& out, std::size_t n) override;
  // When the head opens a record longer than itself, opens that record in
  // one pass: the head, then up to want(head) bytes straight onto `out`, the
  // rest in place here for later reads.
  base::Result<std::size_t> read_head(std::span<std::uint8_t> head,
                                      const std::function<std::size_t(std::span<const std::uint8_t>)>& want,
                                      std::vector<std::uint8_t>& out) override;

  int fd() const { return fd_.get(); }
  void shutdown() const { fd_.shutdown_both(); }
  // Whether bytes already read from the socket wait here (a poll of the
  // socket would not show them).
  bool buffered() const { return plain_ < plain_end_ || start_ < end_; }
  Cipher& cipher_for_testing_only() { return cipher_; }

 private:
  // With nothing buffered, reads what the socket has; false at a clean end
  // of stream (between records), which does not break the reader.
  base::Result<bool> refill();
  base::Status fill(std::size_t need);
  // The plaintext length of the next record, reading its length if needed.
  base::Result<std::size_t> next_plain_len();
  // Opens the next record: into `direct` when it fits whole (returning its
  // length), else into the buffer (returning 0).
  base::Result<std::size_t> next_record(std::span<std::uint8_t> direct);

  Fd fd_;
  Cipher cipher_;
  // Raw bytes read ahead live in [start_, end_); the opened plaintext of the
  // current record in [plain_, plain_end_).
  Bytes buf_;
  std::size_t start_ = 0, end_ = 0, plain_ = 0, plain_end_ = 0;
  std::optional<base::Error> broken_;
};

// The two halves of a finished handshake, the peer's static key and the
// handshake hash.
struct Channel {
  SecureReader reader;
  SecureWriter writer;
  Key32 remote{};
  Hash32 hash{};
};

// Runs the XX handshake on a connected blocking socket: the initiator writes
// messages 1 and 3, the responder message 2, all with empty payloads, each
// framed as a little-endian u16 length (at most 1024) and the message.
base::Result<Channel> noise(int sock, const Key32& private_key, bool initiator, ByteView prologue);
// The same with the static key loaded once by the caller, so a handshake
// costs no scalar multiplication for it (a host's connections share one).
base::Result<Channel> noise(int sock, const X25519Key& static_key, bool initiator, ByteView prologue);

// The same with the handshake state given (tests drive forged keys through it).
base::Result<Channel> noise_with(int sock, HandshakeState& hs);

// One handshake message on the wire, as above.
base::Status write_handshake_message(int sock, ByteView msg);
base::Result<Bytes> read_handshake_message(int sock);

}  // namespace net::secure
