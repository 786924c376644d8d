#pragma once
// Noise_XX_25519_ChaChaPoly_BLAKE2s as three objects, as the Noise framework
// names them: CipherState (key and nonce), SymmetricState (chaining key,
// handshake hash) and HandshakeState, which walks the XX pattern as data.
// Any failure moves the handshake to a failed state for good; the transport
// keys can only be taken from a finished handshake. Sockets and framing are
// the caller's.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "net/secure/crypto.hpp"
#include "net/secure/device_key.hpp"

namespace net::secure {

inline constexpr std::string_view PROTOCOL_NAME = "Noise_XX_25519_ChaChaPoly_BLAKE2s";
// The longest handshake message that either side reads or writes.
inline constexpr std::size_t MAX_HANDSHAKE_MESSAGE = 1024;

struct Params {
  std::string pattern, dh, cipher, hash;
  friend bool operator==(const Params&, const Params&) = default;
};
// The parameters of a protocol name; only the one suite above is supported.
base::Result<Params> parse_params(std::string_view name);
// The parameters of PROTOCOL_NAME.
base::Result<Params> params();

// Refuses a peer's static key that is not a canonical encoding of a point of
// large order: top bit set, at least p = 2^255 - 19, 0, 1, p - 1, or one of
// the two points of order 8.
bool is_canonical_key(const Key32& key);

// One direction of a finished channel: a key and its nonce counter. The last
// counter value (2^64 - 1) is never used: the call fails instead.
class Cipher {
 public:
  explicit Cipher(const Key32& key) : aead_(key) {}
  // Seals in into out (in.size() + 16 bytes; may be the same memory).
  base::Status seal(ByteView in, std::uint8_t* out);
  // Opens in into out (in.size() - 16 bytes). A failure leaves the counter.
  base::Status open(ByteView in, std::uint8_t* out);
  // Opens in like open(), its plaintext in three places: the first
  // head.size() bytes into head, the next into the room that place(head)
  // gives (cut to what the record holds), the rest over its own ciphertext
  // in place. place sees bytes not yet authenticated: it may only choose
  // where bytes go; after a failure nothing written may be used.
  template <class Place>
  base::Status open_split(std::span<std::uint8_t> in, std::span<std::uint8_t> head, Place&& place) {
    if (in.size() < TAG_LEN + head.size()) return std::unexpected(split_error("record shorter than its head"));
    if (n_ == UINT64_MAX) return std::unexpected(split_error("nonce exhausted"));
    const std::size_t body = in.size() - TAG_LEN;
    std::uint8_t tag[TAG_LEN];
    std::copy_n(in.data() + body, TAG_LEN, tag);
    bool ok = aead_.open_begin(n_) && aead_.open_part(in.first(head.size()), head.data());
    if (ok) {
      std::span<std::uint8_t> room = place(ByteView(head));
      const std::size_t k = std::min(room.size(), body - head.size());
      ok = aead_.open_part(in.subspan(head.size(), k), room.data()) &&
           aead_.open_part(in.subspan(head.size() + k, body - head.size() - k), in.data() + head.size() + k) &&
           aead_.open_end(tag);
    }
    if (!ok) return std::unexpected(split_error("record failed authentication"));
    ++n_;
    return {};
  }
  std::uint64_t nonce() const { return n_; }
  // Test hook: places the counter, to reach its end without 2^64 records.
  void set_nonce_for_testing_only(std::uint64_t n) { n_ = n; }

 private:
  static base::Error split_error(const char* reason);
  Aead aead_;
  std::uint64_t n_ = 0;
};

// The two transport keys that a finished handshake splits off, already in
// this side's order (the initiator sends with the first).
struct TransportKeys {
  Key32 send{};
  Key32 recv{};
  ~TransportKeys() {
    wipe(send);
    wipe(recv);
  }
};

class HandshakeState {
 public:
  HandshakeState(bool initiator, const DeviceKey& static_key, ByteView prologue);
  // The same with a static key loaded once (its public half derived then),
  // as a host keeps it for all its connections.
  HandshakeState(bool initiator, const X25519Key& static_key, ByteView prologue);
  ~HandshakeState();
  HandshakeState(const HandshakeState&) = delete;
  HandshakeState& operator=(const HandshakeState&) = delete;

  // Test hook for the published vectors: the ephemeral private key that the
  // "e" token uses instead of a random one.
  void fixed_ephemeral_for_testing_only(const Key32& private_key);

  bool is_initiator() const { return initiator_; }
  // True when this side writes the next message.
  bool my_turn() const;
  bool finished() const { return step_ == 3; }
  bool failed() const { return failed_; }

  // Writes the next message with the payload; fails unless it is our turn.
  base::Result<Bytes> write_message(ByteView payload);
  // Reads the peer's next message and returns its payload.
  base::Result<Bytes> read_message(ByteView message);

  // The peer's static public key, once received.
  const std::optional<Key32>& remote_static() const { return rs_; }
  // h: after the last message, the handshake hash.
  const Hash32& handshake_hash() const { return h_; }
  // The transport keys of a finished handshake (fails otherwise).
  base::Result<TransportKeys> split() const;

 private:
  struct CipherState {
    std::optional<Key32> k;
    std::uint64_t n = 0;
  };
  void mix_hash(ByteView data);
  void mix_key(ByteView ikm);
  base::Status encrypt_and_hash(ByteView plain, Bytes& out);
  base::Result<Bytes> decrypt_and_hash(ByteView cipher);
  base::Status dh_into_key(const std::optional<X25519Key>& mine, const std::optional<Key32>& theirs);
  base::Status new_ephemeral(const Key32& private_key);
  base::Status mix_dh(int token);
  base::Error fail_with(base::Error e);
  void start(ByteView prologue);

  bool initiator_;
  // Both private keys are set up when the state is made, so that their costly
  // part runs before the peer's first message arrives.
  std::optional<X25519Key> s_, e_;
  Key32 s_pub_{};
  std::optional<Key32> re_, rs_;
  Hash32 ck_{}, h_{};
  CipherState cs_;
  int step_ = 0;
  bool failed_ = false;
};

}  // namespace net::secure
