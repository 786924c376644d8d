/*
 * Runs the three-message XX handshake and yields the keys for the two transport directions.
 * write_message and read_message walk the same token table, and each token updates shared state:
 * h_ hashes everything sent so far, ck_ gathers the agreements, and cs_ holds the current key.
 * Both ends must make the same updates in the same order, or the next decryption fails. Messages
 * alternate, starting with the initiator; after the third, split() derives the transport keys,
 * which Cipher then uses with a counter as nonce.
 */
#include "net/secure/noise.hpp"

#include <algorithm>
#include <cstring>

#include "net/error.hpp"

namespace net::secure {

namespace {

ByteView text_bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

enum class Token { E, S, EE, ES, SE, SS };

// The XX pattern: -> e; <- e, ee, s, es; -> s, se.
constexpr Token kMsg1[] = {Token::E};
constexpr Token kMsg2[] = {Token::E, Token::EE, Token::S, Token::ES};
constexpr Token kMsg3[] = {Token::S, Token::SE};
// Indexed by step_, so the row is the message number and the row count must match the 3 in
// finished().
constexpr std::span<const Token> kXX[3] = {kMsg1, kMsg2, kMsg3};

constexpr std::size_t DH_LEN = 32;

// HKDF with HMAC-BLAKE2s, two outputs.
std::pair<Hash32, Hash32> hkdf2(const Hash32& ck, ByteView ikm) {
  // The first call condenses ck and ikm into a temporary key; the outputs are then chained, the
  // second covering the first plus the byte 2. An empty ikm is allowed, as split() uses it.
  Hash32 temp = hmac_blake2s(ck, {ikm});
  const std::uint8_t one = 1, two = 2;
  Hash32 out1 = hmac_blake2s(temp, {ByteView(&one, 1)});
  Hash32 out2 = hmac_blake2s(temp, {out1, ByteView(&two, 1)});
  wipe(temp);
  return {out1, out2};
}

base::Error noise_error(std::string what) { return invalid_data(std::move(what)); }

}  // namespace

base::Result<Params> parse_params(std::string_view name) {
  Params p;
  std::string parts[5];
  std::size_t i = 0, start = 0;
  // Runs one position past the end so that the last part is closed without a trailing underscore.
  for (std::size_t pos = 0; pos <= name.size(); ++pos) {
    if (pos == name.size() || name[pos] == '_') {
      // A sixth part is refused before it could be written past the array.
      if (i == 5) return std::unexpected(noise_error("unknown protocol name"));
      parts[i++] = std::string(name.substr(start, pos - start));
      start = pos + 1;
    }
  }
  if (i != 5 || parts[0] != "Noise") return std::unexpected(noise_error("unknown protocol name"));
  p = {parts[1], parts[2], parts[3], parts[4]};
  if (p.pattern != "XX" || p.dh != "25519" || p.cipher != "ChaChaPoly" || p.hash != "BLAKE2s")
    return std::unexpected(noise_error("unsupported protocol " + std::string(name)));
  return p;
}

base::Result<Params> params() { return parse_params(PROTOCOL_NAME); }

bool is_canonical_key(const Key32& key) {
  // X25519 ignores this bit, so a key with it set would be a second spelling of the same point.
  if (key[31] & 0x80) return false;
  // p = 2^255 - 19 in little-endian: ed ff ... ff 7f. Anything at or above p
  // (ed..ff in byte 0 with all-ff middle and 7f last) is a second encoding.
  bool middle_ff = std::all_of(key.begin() + 1, key.begin() + 31, [](std::uint8_t b) { return b == 0xff; });
  // With the middle all ff and 7f last, a first byte of 0xeb still passes and 0xec, which is p -
  // 1, is the first refused.
  if (middle_ff && key[31] == 0x7f && key[0] >= 0xec) return false;  // p - 1, p, p + 1 ... 2^255 - 1
  bool high_zero = std::all_of(key.begin() + 1, key.end(), [](std::uint8_t b) { return b == 0; });
  if (high_zero && key[0] <= 1) return false;  // 0 and 1
  static constexpr Key32 kOrder8a = {0xe0, 0xeb, 0x7a, 0x7c, 0x3b, 0x41, 0xb8, 0xae, 0x16, 0x56, 0xe3,
                                     0xfa, 0xf1, 0x9f, 0xc4, 0x6a, 0xda, 0x09, 0x8d, 0xeb, 0x9c, 0x32,
                                     0xb1, 0xfd, 0x86, 0x62, 0x05, 0x16, 0x5f, 0x49, 0xb8, 0x00};
  static constexpr Key32 kOrder8b = {0x5f, 0x9c, 0x95, 0xbc, 0xa3, 0x50, 0x8c, 0x24, 0xb1, 0xd0, 0xb1,
                                     0x55, 0x9c, 0x83, 0xef, 0x5b, 0x04, 0x44, 0x5c, 0xc4, 0x58, 0x1c,
                                     0x8e, 0x86, 0xd8, 0x22, 0x4e, 0xdd, 0xd0, 0x9f, 0x11, 0x57};
  return key != kOrder8a && key != kOrder8b;
}

base::Status Cipher::seal(ByteView in, std::uint8_t* out) {
  // The counter must never wrap, since a repeated nonce under the same key would break the
  // encryption.
  if (n_ == UINT64_MAX) return std::unexpected(noise_error("nonce exhausted"));
  aead_.seal(n_, {}, in, out);
  ++n_;
  return {};
}

// Defined here because open_split is a template in the header, which doesn't include
// net/error.hpp.
base::Error Cipher::split_error(const char* reason) { return noise_error(reason); }

base::Status Cipher::open(ByteView in, std::uint8_t* out) {
  if (n_ == UINT64_MAX) return std::unexpected(noise_error("nonce exhausted"));
  // The counter moves only on success, so it keeps counting accepted records and stays in step
  // with the sender's.
  if (!aead_.open(n_, {}, in, out)) return std::unexpected(noise_error("record failed authentication"));
  ++n_;
  return {};
}

HandshakeState::HandshakeState(bool initiator, const DeviceKey& static_key, ByteView prologue)
    : initiator_(initiator), s_(X25519Key::from_private(static_key.private_key)), s_pub_(static_key.public_key) {
  start(prologue);
}

HandshakeState::HandshakeState(bool initiator, const X25519Key& static_key, ByteView prologue)
    : initiator_(initiator), s_(static_key.share()), s_pub_(static_key.public_key()) {
  start(prologue);
}

void HandshakeState::start(ByteView prologue) {
  // The name is longer than a hash, so it is hashed rather than padded.
  h_ = blake2s({text_bytes(PROTOCOL_NAME)});
  // The chaining key starts as the hash of the name alone; the prologue goes into h_ only.
  // Differing prologues therefore show up as a failed authentication, not as different agreements.
  ck_ = h_;
  mix_hash(prologue);
  Key32 e;
  // A constructor can't return an error, so a failure is kept in failed_ and reported by the first
  // read or write. It also means e_ holds a key whenever failed_ is false, which write_message
  // relies on.
  if (!s_ || !random_bytes(e) || !new_ephemeral(e)) failed_ = true;
  wipe(e);
}

HandshakeState::~HandshakeState() {
  if (cs_.k) wipe(*cs_.k);
  wipe(ck_);
}

base::Status HandshakeState::new_ephemeral(const Key32& private_key) {
  e_ = X25519Key::from_private(private_key);
  if (!e_) return std::unexpected(noise_error("unexpected key size"));
  return {};
}

void HandshakeState::fixed_ephemeral_for_testing_only(const Key32& private_key) {
  if (!new_ephemeral(private_key)) failed_ = true;
}

// Steps 0 and 2 belong to the initiator and step 1 to the responder. It is false for both once
// finished.
bool HandshakeState::my_turn() const { return !finished() && ((step_ % 2 == 0) == initiator_); }

void HandshakeState::mix_hash(ByteView data) { h_ = blake2s({h_, data}); }

// Each new key restarts the nonce at 0, which is allowed only because the key has just changed.
void HandshakeState::mix_key(ByteView ikm) {
  auto [ck, k] = hkdf2(ck_, ikm);
  ck_ = ck;
  cs_.k = k;
  cs_.n = 0;
}

base::Status HandshakeState::encrypt_and_hash(ByteView plain, Bytes& out) {
  std::size_t at = out.size();
  if (!cs_.k) {
    // Before the first key, the plaintext goes as it is (and is still hashed).
    out.insert(out.end(), plain.begin(), plain.end());
  } else {
    out.resize(at + plain.size() + TAG_LEN);
    // The transcript hash is the associated data, so a message opens only if both sides saw the
    // same bytes before it.
    Aead(*cs_.k).seal(cs_.n, h_, plain, out.data() + at);
    ++cs_.n;
  }
  // Hashes what was appended, tag included, because that is what the peer sees and hashes. Bytes
  // already in out from earlier tokens were hashed when they were added.
  mix_hash(ByteView(out).subspan(at));
  return {};
}

base::Result<Bytes> HandshakeState::decrypt_and_hash(ByteView cipher) {
  Bytes plain;
  if (!cs_.k) {
    plain.assign(cipher.begin(), cipher.end());
  } else {
    if (cipher.size() < TAG_LEN) return std::unexpected(noise_error("handshake message too short"));
    plain.resize(cipher.size() - TAG_LEN);
    if (!Aead(*cs_.k).open(cs_.n, h_, cipher, plain.data()))
      return std::unexpected(noise_error("handshake message failed authentication"));
    ++cs_.n;
  }
  // Must follow the opening, which needs the hash as it was before this message, and takes the
  // ciphertext to match encrypt_and_hash.
  mix_hash(cipher);
  return plain;
}

base::Status HandshakeState::dh_into_key(const std::optional<X25519Key>& mine, const std::optional<Key32>& theirs) {
  // Either key may be absent, since the peer's are filled in only as its messages arrive.
  if (!mine || !theirs) return std::unexpected(noise_error("key agreement failed"));
  auto shared = mine->agree(*theirs);
  if (!shared) return std::unexpected(noise_error("key agreement failed"));
  mix_key(*shared);
  wipe(*shared);
  return {};
}

// The agreement tokens; "es" and "se" name the initiator's key first, so
// each role picks its own half.
base::Status HandshakeState::mix_dh(int token) {
  switch (static_cast<Token>(token)) {
    case Token::EE:
      return dh_into_key(e_, re_);
    case Token::ES:
      return initiator_ ? dh_into_key(e_, rs_) : dh_into_key(s_, re_);
    case Token::SE:
      return initiator_ ? dh_into_key(s_, re_) : dh_into_key(e_, rs_);
    case Token::SS:
      return dh_into_key(s_, rs_);
    default:
      return std::unexpected(noise_error("not an agreement token"));
  }
}

// Marks the handshake as dead and hands the error back, so a call site can do both in one return.
// Afterwards reads, writes and split() all refuse.
base::Error HandshakeState::fail_with(base::Error e) {
  failed_ = true;
  return e;
}

base::Result<Bytes> HandshakeState::write_message(ByteView payload) {
  if (failed_) return std::unexpected(noise_error("handshake already failed"));
  if (!my_turn()) return std::unexpected(fail_with(noise_error("not this side's turn to write")));
  Bytes out;
  // With an empty payload the messages are 32, 96 and 64 bytes. The second is a 32-byte ephemeral
  // key, a 48-byte sealed static key and the 16-byte tag of the empty payload.
  for (Token t : kXX[step_]) {
    base::Status st;
    switch (t) {
      case Token::E:
        out.insert(out.end(), e_->public_key().begin(), e_->public_key().end());
        mix_hash(e_->public_key());
        break;
      case Token::S:
        st = encrypt_and_hash(s_pub_, out);
        break;
      default:
        st = mix_dh(static_cast<int>(t));
        break;
    }
    if (!st) return std::unexpected(fail_with(st.error()));
  }
  // The payload goes last, under the newest key. In the first message no key exists yet, so its
  // payload travels in the clear.
  if (auto st = encrypt_and_hash(payload, out); !st) return std::unexpected(fail_with(st.error()));
  if (out.size() > MAX_HANDSHAKE_MESSAGE) return std::unexpected(fail_with(noise_error("handshake message too large")));
  ++step_;
  return out;
}

base::Result<Bytes> HandshakeState::read_message(ByteView message) {
  if (failed_) return std::unexpected(noise_error("handshake already failed"));
  // my_turn() is also false after the last message, so finished() has to be asked separately. A
  // call out of turn fails the handshake for good, even a finished one.
  if (finished() || my_turn()) return std::unexpected(fail_with(noise_error("not this side's turn to read")));
  if (message.size() > MAX_HANDSHAKE_MESSAGE) return std::unexpected(fail_with(noise_error("handshake message too large")));
  ByteView rest = message;
  for (Token t : kXX[step_]) {
    base::Status st;
    switch (t) {
      case Token::E: {
        if (rest.size() < DH_LEN) return std::unexpected(fail_with(noise_error("handshake message too short")));
        Key32 re;
        std::copy_n(rest.begin(), DH_LEN, re.begin());
        rest = rest.subspan(DH_LEN);
        re_ = re;
        mix_hash(re);
        break;
      }
      case Token::S: {
        // 48 bytes once a key is set, 32 before that. The length must be known here because the
        // payload follows without a separator.
        std::size_t len = DH_LEN + (cs_.k ? TAG_LEN : 0);
        if (rest.size() < len) return std::unexpected(fail_with(noise_error("handshake message too short")));
        auto plain = decrypt_and_hash(rest.first(len));
        if (!plain) return std::unexpected(fail_with(plain.error()));
        rest = rest.subspan(len);
        if (plain->size() != DH_LEN) return std::unexpected(fail_with(noise_error("unexpected key size")));
        Key32 rs;
        std::copy(plain->begin(), plain->end(), rs.begin());
        // Refused here, before any agreement with it, so a bad key always
        // reads as such rather than as a failed agreement.
        if (!is_canonical_key(rs)) return std::unexpected(fail_with(noise_error("non-canonical key")));
        rs_ = rs;
        break;
      }
      default:
        st = mix_dh(static_cast<int>(t));
        break;
    }
    if (!st) return std::unexpected(fail_with(st.error()));
  }
  // Whatever the tokens left over is the payload. Once a key is set it must hold at least a tag,
  // so a message cut short fails here.
  auto payload = decrypt_and_hash(rest);
  if (!payload) return std::unexpected(fail_with(payload.error()));
  ++step_;
  return payload;
}

base::Result<TransportKeys> HandshakeState::split() const {
  // A failure after the third message also blocks the keys.
  if (!finished() || failed_) return std::unexpected(noise_error("handshake not finished"));
  auto [k1, k2] = hkdf2(ck_, {});
  TransportKeys t;
  // One side's sending key is the other's receiving key: the initiator sends with k1 and the
  // responder receives with it.
  t.send = initiator_ ? k1 : k2;
  t.recv = initiator_ ? k2 : k1;
  wipe(k1);
  wipe(k2);
  return t;
}

}  // namespace net::secure
