// The secure channel: published Noise vectors, key checks, records, hello,
// short code and the device key's services.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "net/error.hpp"
#include "net/secure.hpp"

using namespace net::secure;
using net::Fd;

namespace {

// This and key_of take the value out without checking it, so they are for well-formed hex
// constants; malformed text is tested through unhex itself.
Bytes from_hex(std::string_view s) { return *unhex(s); }
Key32 key_of(std::string_view s) { return *key_from_hex(s); }
// The view borrows the characters, so the string behind it has to outlive the call; the literals
// passed in this suite live for the whole program.
ByteView text(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

struct Pair {
  Fd a, b;
};
// Two connected stream ends in one process. Each descriptor goes straight into an Fd, and the
// tests pass get() values on, so the Pair has to outlive the calls that use them.
Pair socket_pair() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {Fd(fds[0]), Fd(fds[1])};
}

// The vector files give private keys, so the public half is computed here and the two halves
// always belong together.
DeviceKey key_from_private(const Key32& priv) { return {priv, *x25519_public(priv)}; }

// ---------------------------------------------------------------- vectors

struct VectorFile {
  // File name below QM_VECTORS_DIR/noise/.
  const char* file;
  const char* hash_override;  // for files published without the hash
};

class NoiseVectors : public testing::TestWithParam<VectorFile> {};

// Both ends run in this process. Messages 0 to 2 are the handshake and the rest are transport
// messages; each ciphertext is compared with the published one and then fed to the other end, so
// an error on either side shows.
TEST_P(NoiseVectors, ReproducesEveryCiphertextAndTheHandshakeHash) {
  std::ifstream in(std::string(QM_VECTORS_DIR) + "/noise/" + GetParam().file);
  ASSERT_TRUE(in) << GetParam().file;
  auto doc = nlohmann::json::parse(in);
  for (const auto& v : doc["vectors"]) {
    // The files disagree on which field holds the protocol name, so both are accepted.
    std::string name = v.contains("protocol_name") ? v["protocol_name"] : v["name"];
    ASSERT_EQ(name, PROTOCOL_NAME);
    ASSERT_TRUE(parse_params(name));
    HandshakeState init(true, key_from_private(key_of(v["init_static"].get<std::string>())),
                        from_hex(v["init_prologue"].get<std::string>()));
    HandshakeState resp(false, key_from_private(key_of(v["resp_static"].get<std::string>())),
                        from_hex(v["resp_prologue"].get<std::string>()));
    // Ephemerals are normally random, which would make the ciphertexts differ on each run. They
    // have to be fixed before the first message, because the XX pattern sends the initiator's in
    // message 0 and the responder's in message 1.
    init.fixed_ephemeral_for_testing_only(key_of(v["init_ephemeral"].get<std::string>()));
    resp.fixed_ephemeral_for_testing_only(key_of(v["resp_ephemeral"].get<std::string>()));

    const auto& msgs = v["messages"];
    ASSERT_GE(msgs.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      auto payload = from_hex(msgs[i]["payload"].get<std::string>());
      auto expected = from_hex(msgs[i]["ciphertext"].get<std::string>());
      // The initiator writes messages 0 and 2 and the responder writes message 1; the other state
      // reads.
      HandshakeState& w = i % 2 == 0 ? init : resp;
      HandshakeState& r = i % 2 == 0 ? resp : init;
      auto ct = w.write_message(payload);
      ASSERT_TRUE(ct) << ct.error().message;
      EXPECT_EQ(hex(*ct), hex(expected)) << "handshake message " << i;
      // Reading is more than a check: it moves the reader's state on, and without it that side
      // could not write the next message.
      auto pt = r.read_message(*ct);
      ASSERT_TRUE(pt) << pt.error().message;
      EXPECT_EQ(*pt, payload);
    }
    ASSERT_TRUE(init.finished() && resp.finished());
    EXPECT_EQ(init.handshake_hash(), resp.handshake_hash());
    // A null override means the vector file has the hash itself; the field is looked up only in
    // that case.
    std::string want_hash = GetParam().hash_override ? GetParam().hash_override : v["handshake_hash"].get<std::string>();
    EXPECT_EQ(hex(init.handshake_hash()), want_hash);
    // Neither state was given the other's static key, so the values compared here were learned
    // from the handshake messages.
    EXPECT_EQ(*init.remote_static(), *x25519_public(key_of(v["resp_static"].get<std::string>())));
    EXPECT_EQ(*resp.remote_static(), *x25519_public(key_of(v["init_static"].get<std::string>())));

    auto ik = init.split();
    auto rk = resp.split();
    ASSERT_TRUE(ik && rk);
    // One cipher for each direction at each end: what init_send seals, resp_recv opens, and the
    // reverse for the other two. Each keeps its own nonce counter, so transport messages have to
    // be handled in file order.
    Cipher init_send(ik->send), init_recv(ik->recv), resp_send(rk->send), resp_recv(rk->recv);
    for (std::size_t i = 3; i < msgs.size(); ++i) {
      auto payload = from_hex(msgs[i]["payload"].get<std::string>());
      auto expected = from_hex(msgs[i]["ciphertext"].get<std::string>());
      // The turns carry on from the handshake: message 3 comes from the responder, message 4 from
      // the initiator.
      bool from_init = i % 2 == 0;
      Bytes ct(payload.size() + TAG_LEN);
      ASSERT_TRUE((from_init ? init_send : resp_send).seal(payload, ct.data()));
      EXPECT_EQ(hex(ct), hex(expected)) << "transport message " << i;
      Bytes pt(payload.size());
      ASSERT_TRUE((from_init ? resp_recv : init_recv).open(ct, pt.data()));
      EXPECT_EQ(pt, payload);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Published, NoiseVectors,
    testing::Values(VectorFile{"cacophony_XX_25519_ChaChaPoly_BLAKE2s.json", nullptr},
                    VectorFile{"noise-c-basic_XX_25519_ChaChaPoly_BLAKE2s.json", nullptr},
                    VectorFile{"snow_XX_25519_ChaChaPoly_BLAKE2s.json",
                               "e527fe840452eccf5f21342929d2fbb5135c9ae6e66ce677388ae87943d67e5f"}));

// The refused names each differ in one way: another cipher, another pattern, a missing hash, an
// extra suffix, a misspelled prefix and the empty name.
TEST(NoiseParams, OnlyTheOneSuiteParses) {
  auto p = params();
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (Params{"XX", "25519", "ChaChaPoly", "BLAKE2s"}));
  for (auto name : {"Noise_XX_25519_AESGCM_BLAKE2s", "Noise_NN_25519_ChaChaPoly_BLAKE2s", "Noise_XX_25519_ChaChaPoly",
                    "Noise_XX_25519_ChaChaPoly_BLAKE2s_x", "Nois_XX_25519_ChaChaPoly_BLAKE2s", ""})
    EXPECT_FALSE(parse_params(name)) << name;
}

TEST(Handshake, FailedStateStaysFailedAndTurnsAreEnforced) {
  auto a = DeviceKey::generate();
  ASSERT_TRUE(a);
  HandshakeState resp(false, *a, {});
  EXPECT_FALSE(resp.write_message({}));  // the initiator speaks first
  EXPECT_TRUE(resp.failed());
  // 32 bytes is long enough for a first message, so what refuses it is the failure left by the
  // write out of turn.
  EXPECT_FALSE(resp.read_message(Bytes(32)));
  // A new state is needed here, since the first one now fails whatever it is given.
  HandshakeState r2(false, *a, {});
  EXPECT_FALSE(r2.read_message(Bytes(31)));  // shorter than an ephemeral key
  EXPECT_FALSE(r2.split());
}

// ---------------------------------------------------------------- keys

TEST(KeyChecks, NonCanonicalAndLowOrderKeysAreRefused) {
  // The field prime 2^255 - 19 in little-endian order: 0xed first, then 0xff bytes, and 0x7f last.
  Key32 p{};
  p.fill(0xff);
  p[0] = 0xed;
  p[31] = 0x7f;
  // Changing the lowest byte steps around the prime: 0xec gives p - 1, 0xee gives p + 1 and 0xeb
  // gives p - 2, which is the largest value accepted here.
  auto with_first = [&](std::uint8_t b) {
    Key32 k = p;
    k[0] = b;
    return k;
  };
  Key32 zero{}, one{}, nine{}, top{};
  one[0] = 1;
  nine[0] = 9;
  top = nine;
  // X25519 ignores the top bit, so this key would act as a second spelling of 9. Refusing it keeps
  // one encoding for each key.
  top[31] = 0x80;
  // This and the next are the known u-coordinates of points of order 8. Both are below the prime,
  // so a range check alone would let them through.
  Key32 order8a = key_of("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");
  Key32 order8b = key_of("5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157");
  for (const Key32& k : {zero, one, with_first(0xec), p, with_first(0xee), top, order8a, order8b})
    EXPECT_FALSE(is_canonical_key(k)) << hex(k);
  EXPECT_TRUE(is_canonical_key(nine));
  EXPECT_TRUE(is_canonical_key(with_first(0xeb)));  // p - 2
  EXPECT_TRUE(is_canonical_key(DeviceKey::generate()->public_key));
}

// One side runs noise() honestly; the other presents a forged static key.
base::Error forged_peer(bool forger_is_initiator, const Key32& forged_public) {
  auto [a, b] = socket_pair();
  // Each side blocks until the other's message arrives, so the honest one needs its own thread.
  auto honest = std::async(std::launch::async, [&, fd = a.get()] {
    auto k = DeviceKey::generate();
    auto r = noise(fd, k->private_key, !forger_is_initiator, prologue());
    ::shutdown(fd, SHUT_RDWR);  // as the caller's close would
    return r;
  });
  DeviceKey forged = *DeviceKey::generate();
  // Only the public half is replaced. The private half stays usable, so the handshake gets as far
  // as presenting the forged key.
  forged.public_key = forged_public;
  HandshakeState hs(forger_is_initiator, forged, prologue());
  auto mine = noise_with(b.get(), hs);
  // If the honest side is still waiting for bytes, this ends its read; it has to come before
  // get(), which would otherwise wait with it.
  b.shutdown_both();
  auto r = honest.get();
  EXPECT_FALSE(r);
  // An unexpected success has already been recorded above; the empty error then fails the caller's
  // comparisons too.
  return r ? base::Error() : r.error();
}

// In the XX pattern the responder presents its static key in message 2 and the initiator in
// message 3, so trying both roles covers the check at both places.
TEST(KeyChecks, APeerPresentingABadStaticKeyIsRefusedByEitherRole) {
  Key32 zero{};
  Key32 pminus1{};
  pminus1.fill(0xff);
  pminus1[0] = 0xec;
  pminus1[31] = 0x7f;
  for (bool initiator : {true, false})
    for (const Key32& k : {zero, pminus1}) {
      auto e = forged_peer(initiator, k);
      EXPECT_EQ(e.message, "non-canonical key");
      EXPECT_EQ(e.kind, base::ErrorKind::Invalid);
    }
}

// ---------------------------------------------------------------- channel over a socket

struct Ends {
  Channel client, server;
  Key32 client_pub, server_pub;
};

// Runs both roles over the pair, the server on its own thread because the two wait for each other.
// The public keys are returned beside the channels so that a test can compare them with what each
// end learned.
Ends connected_channel(Pair& p) {
  auto ck = *DeviceKey::generate();
  auto sk = *DeviceKey::generate();
  auto srv = std::async(std::launch::async, [&] { return noise(p.b.get(), sk.private_key, false, prologue()); });
  auto cli = noise(p.a.get(), ck.private_key, true, prologue());
  auto s = srv.get();
  EXPECT_TRUE(cli) << cli.error().message;
  EXPECT_TRUE(s) << s.error().message;
  return {std::move(*cli), std::move(*s), ck.public_key, sk.public_key};
}

TEST(Channel, HandshakeOverASocketAuthenticatesBothKeysAndCarriesBytes) {
  auto p = socket_pair();
  auto e = connected_channel(p);
  EXPECT_EQ(e.client.remote, e.server_pub);
  EXPECT_EQ(e.server.remote, e.client_pub);
  EXPECT_EQ(e.client.hash, e.server.hash);

  // 100,000 bytes go as two records of 65,519 and 34,481 plaintext bytes.
  Bytes big(100'000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  // The reader has to run while the writes happen: with nobody draining the socket, a write of
  // this size could fill its buffer and block.
  auto reader = std::async(std::launch::async, [&] {
    Bytes got(big.size());
    EXPECT_TRUE(net::read_exact(e.server.reader, got));
    return got;
  });
  // One call sends at most one record and returns the plaintext bytes it took. The two-byte length
  // reaches 65,535 and the tag takes 16 of that, which leaves 65,519.
  auto w1 = e.client.writer.write(big);
  ASSERT_TRUE(w1);
  EXPECT_EQ(*w1, 65'519u);
  auto w2 = e.client.writer.write(ByteView(big).subspan(*w1));
  ASSERT_TRUE(w2);
  EXPECT_EQ(*w2, 34'481u);
  EXPECT_EQ(reader.get(), big);
  // The counter moves once for each record, not for each byte.
  EXPECT_EQ(e.client.writer.cipher_for_testing_only().nonce(), 2u);

  // Zero bytes send nothing: the nonce does not move.
  EXPECT_EQ(*e.client.writer.write({}), 0u);
  EXPECT_EQ(e.client.writer.cipher_for_testing_only().nonce(), 2u);

  // The other direction, and end of stream through a shutdown.
  ASSERT_TRUE(net::write_all(e.server.writer, text("pong")));
  std::uint8_t four[4];
  ASSERT_TRUE(net::read_exact(e.client.reader, four));
  EXPECT_EQ(std::string(four, four + 4), "pong");
  e.server.writer.shutdown();
  // A stream that ends between records reads as 0 and not as an error; one that ends inside a
  // record fails, as the truncated case below shows.
  EXPECT_EQ(*e.client.reader.read(four), 0u);
}

// Records written by hand into one end of a socket pair, read by a
// SecureReader with the same key on the other end.
struct RecordRig {
  // Members are initialised in the order declared: the pair and the key have to come before the
  // sealer and the reader, which are built from them.
  Pair p = socket_pair();
  Key32 key = key_of("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  Cipher sealer{key};
  // The reader takes over the descriptor it is given, so it gets a duplicate and the pair keeps
  // its own.
  SecureReader reader{*net::dup_fd(p.b.get()), key};

  // Length in little-endian order, then ciphertext and tag; the length counts the tag but not
  // itself. One plaintext byte gives 17, sent as 0x11 0x00. Each call uses up a nonce of the
  // sealer, so records open only in the order they were made.
  Bytes record(ByteView plain) {
    Bytes r(2 + plain.size() + TAG_LEN);
    r[0] = static_cast<std::uint8_t>(plain.size() + TAG_LEN);
    r[1] = static_cast<std::uint8_t>((plain.size() + TAG_LEN) >> 8);
    EXPECT_TRUE(sealer.seal(plain, r.data() + 2));
    return r;
  }
  // A failed assertion returns from this helper alone: the test is marked as failed but carries
  // on.
  void send(ByteView raw) { ASSERT_TRUE(net::write_all(p.a.get(), raw)); }
  base::Result<std::string> read_all(std::size_t n) {
    std::string s(n, '\0');
    auto st = net::read_exact(reader, {reinterpret_cast<std::uint8_t*>(s.data()), n});
    if (!st) return std::unexpected(st.error());
    return s;
  }
};

TEST(Records, OneByteRecordsAndSplitReads) {
  RecordRig r;
  r.send(r.record(text("x")));  // L = 17: one plaintext byte
  auto rec = r.record(text("hello world"));
  r.send(ByteView(rec).first(5));  // a record arriving in pieces
  // The first five bytes hold the length and three bytes of ciphertext, so the reader has to keep
  // them and wait for the rest.
  std::thread late([&] { r.send(ByteView(rec).subspan(5)); });
  // 12 is 1 + 11 bytes, so a single request runs over both records.
  auto s = r.read_all(12);
  // Joined before the assertions, because one that returned early would destroy a running thread
  // and end the process.
  late.join();
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, "xhello world");
}

TEST(Records, BrokenStreamsFailAndTheReaderStaysFailed) {
  struct Case {
    const char* name;
    std::function<Bytes(RecordRig&)> make;
    std::string message;
  };
  // Offsets in these cases count from the length: bytes 0 and 1 hold it and the ciphertext starts
  // at 2. The empty record announces 16 bytes, which is a tag with no plaintext.
  std::vector<Case> cases = {
      {"empty record", [](RecordRig&) { return Bytes{16, 0}; }, "empty record"},
      {"tampered", [](RecordRig& r) { auto b = r.record(text("abc")); b[3] ^= 1; return b; },
       "record failed authentication"},
      {"tampered tag", [](RecordRig& r) { auto b = r.record(text("abc")); b.back() ^= 0x80; return b; },
       "record failed authentication"},
      {"replayed",
       [](RecordRig& r) {
         // The copy was sealed with nonce 0, but the reader has moved on to 1 after the original,
         // so it fails to authenticate.
         auto a = r.record(text("abc"));
         Bytes b = a;
         b.insert(b.end(), a.begin(), a.end());
         return b;
       },
       "record failed authentication"},
      {"reordered",
       [](RecordRig& r) {
         // The second record, sealed with nonce 1, now arrives while the reader expects 0, so the
         // very first read fails.
         auto a = r.record(text("one"));
         auto b = r.record(text("two"));
         b.insert(b.end(), a.begin(), a.end());
         return b;
       },
       "record failed authentication"},
      {"truncated", [](RecordRig& r) { auto b = r.record(text("abcdef")); b.pop_back(); return b; },
       "unexpected end of stream"},
      {"half a length", [](RecordRig&) { return Bytes{40}; }, "unexpected end of stream"},
  };
  for (auto& c : cases) {
    // A new rig for each case, because a failed reader does not recover and both counters have to
    // start at 0.
    RecordRig r;
    r.send(c.make(r));
    // Ends the stream, so that the cut records meet its end and do not leave the reader waiting
    // for more.
    r.p.a.shutdown_both();
    std::uint8_t buf[64];
    base::Error first;
    for (;;) {  // read until the failure (a replay first delivers the original)
      auto n = r.reader.read(buf);
      if (!n) {
        first = n.error();
        break;
      }
      // A 0 would mean an orderly end, which none of these streams should give; stopping on it
      // also keeps the loop from running for ever.
      ASSERT_GT(*n, 0u) << c.name;
    }
    EXPECT_EQ(first.message, c.message) << c.name;
    auto again = r.reader.read(buf);
    ASSERT_FALSE(again) << c.name;
    // The whole error is compared, kind included: the later read repeats the first failure.
    EXPECT_EQ(again.error(), first) << c.name;
  }
}

TEST(Records, AFailedOpenLeavesTheCounterAndTheLastNonceIsNeverUsed) {
  RecordRig r;
  auto good = r.record(text("abc"));
  Bytes bad_rec = good;
  bad_rec[2] ^= 1;
  Bytes out(3);
  Cipher c(r.key);
  // The cipher works on ciphertext and tag, so the two length bytes are skipped.
  EXPECT_FALSE(c.open(ByteView(bad_rec).subspan(2), out.data()));
  EXPECT_EQ(c.nonce(), 0u);
  // The good record needs nonce 0, so it opens only because the failed attempt did not move the
  // counter.
  EXPECT_TRUE(c.open(ByteView(good).subspan(2), out.data()));
  EXPECT_EQ(c.nonce(), 1u);

  // Noise reserves the nonce 2^64 - 1, so a cipher that has reached it refuses to work.
  Cipher last(r.key);
  last.set_nonce_for_testing_only(UINT64_MAX);
  Bytes sealed(3 + TAG_LEN);
  EXPECT_FALSE(last.seal(text("abc"), sealed.data()));
  EXPECT_FALSE(last.open(ByteView(good).subspan(2), out.data()));
  // The last usable value: one seal succeeds and moves the counter to the reserved nonce, and the
  // next is refused.
  last.set_nonce_for_testing_only(UINT64_MAX - 1);
  EXPECT_TRUE(last.seal(text("abc"), sealed.data()));
  EXPECT_FALSE(last.seal(text("abc"), sealed.data()));
}

TEST(HandshakeFraming, LengthsUpTo1024AreReadAndLongerRefused) {
  for (std::size_t len : {std::size_t(1024), std::size_t(1025), std::size_t(65535)}) {
    auto p = socket_pair();
    // At most 1024 bytes follow the length, even when it announces 65,535. The refusal therefore
    // has to come from the length alone; a reader that first waited for the body would hang here.
    Bytes raw(2 + std::min<std::size_t>(len, 1024), 0xaa);
    raw[0] = static_cast<std::uint8_t>(len);
    raw[1] = static_cast<std::uint8_t>(len >> 8);
    ASSERT_TRUE(net::write_all(p.a.get(), raw));
    auto m = read_handshake_message(p.b.get());
    if (len == 1024) {
      ASSERT_TRUE(m);
      EXPECT_EQ(m->size(), 1024u);
    } else {
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error().message, "handshake message too large");
      EXPECT_EQ(m.error().kind, base::ErrorKind::Invalid);
    }
  }
}

TEST(HandshakeFraming, GarbageInsteadOfAHandshakeFailsAsInvalidData) {
  auto p = socket_pair();
  auto srv = std::async(std::launch::async, [&] {
    return noise(p.b.get(), DeviceKey::generate()->private_key, false, prologue());
  });
  // A first message of the right size: the responder then answers, and the
  // second read of the responder meets garbage that fails authentication.
  ASSERT_TRUE(write_handshake_message(p.a.get(), Bytes(32, 9)));
  auto m2 = read_handshake_message(p.a.get());
  ASSERT_TRUE(m2);
  // The ephemeral key takes 32 bytes, the encrypted static key 32 + 16 and the tag of the empty
  // payload 16, together 96.
  EXPECT_EQ(m2->size(), 96u);
  // 64 bytes is the right size for the third message, a sealed static key of 48 and a tag of 16,
  // so the failure comes from authentication and not from the length.
  ASSERT_TRUE(write_handshake_message(p.a.get(), Bytes(64, 1)));
  auto r = srv.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, base::ErrorKind::Invalid);
}

// ---------------------------------------------------------------- hello

TEST(Hello, SevenBytesAndTheSentencesOfAMismatch) {
  EXPECT_EQ(hex(HELLO), "514d4553480600");
  // The prologue is the hello twice over, 14 bytes in all. It is mixed into the handshake hash, so
  // two ends with different prologues cannot complete a handshake.
  EXPECT_EQ(hex(prologue()), "514d4553480600514d4553480600");
  // Takes 14 hex digits, enough to fill the seven bytes of a Hello. Byte 5 is the version, 6 at
  // present: 5 reads as older, 7 as newer, and a different beginning as something else altogether.
  auto with = [](std::string_view hx) {
    Hello h;
    auto b = from_hex(hx);
    std::copy(b.begin(), b.end(), h.begin());
    return hosted_by(h);
  };
  EXPECT_EQ(with("514d4553480500"), "This canvas is hosted by an older version of quillmesh. Ask the host to update.");
  EXPECT_EQ(with("514d4553480700"), "This canvas is hosted by a newer version of quillmesh. Update to join.");
  EXPECT_EQ(with("485454502f312e"), "This canvas is hosted by something that isn't a quillmesh canvas.");
}

TEST(Hello, BothSidesAnswerAndCompare) {
  {
    auto p = socket_pair();
    auto host = std::async(std::launch::async, [&] { return host_hello(p.b.get()); });
    EXPECT_TRUE(client_hello(p.a.get()));
    EXPECT_TRUE(host.get());
  }
  {
    // A client of version 7: the host still answers with its hello, then fails.
    auto p = socket_pair();
    auto host = std::async(std::launch::async, [&] { return host_hello(p.b.get()); });
    Hello newer = HELLO;
    newer[5] = 7;
    // Written raw, since client_hello would send the current version.
    ASSERT_TRUE(net::write_all(p.a.get(), newer));
    Hello answer;
    ASSERT_TRUE(net::read_exact(p.a.get(), answer));
    EXPECT_EQ(answer, HELLO);
    auto r = host.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), base::Error(base::ErrorKind::Unsupported, "protocol mismatch"));
  }
  {
    auto p = socket_pair();
    Hello older = HELLO;
    older[5] = 5;
    // The hello waits in the socket buffer before the client starts, so this case needs no second
    // thread.
    ASSERT_TRUE(net::write_all(p.b.get(), older));
    auto r = client_hello(p.a.get());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, base::ErrorKind::Unsupported);
    EXPECT_EQ(r.error().message, "This canvas is hosted by an older version of quillmesh. Ask the host to update.");
  }
}

// ---------------------------------------------------------------- short code

TEST(ShortCode, DisplayForm) {
  struct {
    std::uint32_t code;
    const char* text;
  } cases[] = {{42'917, "042 917"}, {0, "000 000"}, {999'999, "999 999"}, {1'000'005, "000 005"}, {4'294'967'295u, "967 295"}};
  // The code is taken modulo 1,000,000, padded to six digits and split in the middle: 1,000,005
  // becomes 5 and shows as 000 005.
  for (auto c : cases) EXPECT_EQ(format_code(c.code), c.text);
}

TEST(ShortCode, KnownAnswerUsesTheLabelAndLittleEndianDigest) {
  Hash32 h;
  for (int i = 0; i < 32; ++i) h[i] = static_cast<std::uint8_t>(i);
  Key32 ri, rr;
  // The two numbers are filled differently, so swapping them would change the digest and the test
  // would notice.
  ri.fill(1);
  rr.fill(2);
  // sha256("quillmesh-code-v1" || h || ri || rr) = bd72fbd6b5573ad3...
  // 0xd33a57b5d6fb72bd mod 1,000,000 = 512765
  EXPECT_EQ(code_of(h, ri, rr), 512'765u);
  // The exact length shows that the terminating zero of the text is not hashed along with it.
  EXPECT_EQ(CODE_LABEL.size(), 17u);
}

TEST(ShortCode, BothEndsAgreeAfterAHandshake) {
  auto p = socket_pair();
  auto host_key = *DeviceKey::generate();
  auto client_key = *DeviceKey::generate();
  // The host takes the steps one by one: hello, Noise, short code. On the other end client_hello
  // and handshake cover the same steps, and the order has to match because each step waits for the
  // other side's bytes.
  auto host = std::async(std::launch::async, [&]() -> base::Result<std::pair<std::uint32_t, Key32>> {
    QM_TRY(host_hello(p.b.get()));
    auto ch = QM_TRY_VALUE(noise(p.b.get(), host_key.private_key, false, prologue()));
    auto code = QM_TRY_VALUE(short_code(ch.reader, ch.writer, ch.hash, false));
    return std::pair{code, ch.remote};
  });
  ASSERT_TRUE(client_hello(p.a.get()));
  auto s = handshake(p.a.get(), client_key, prologue());
  auto h = host.get();
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_TRUE(h) << h.error().message;
  // Each end works out the code for itself, so equal codes show that they share the handshake hash
  // and both numbers.
  EXPECT_EQ(s->code, h->first);
  EXPECT_LT(s->code, 1'000'000u);
  EXPECT_EQ(s->key, host_key.public_key);
  EXPECT_EQ(h->second, client_key.public_key);
}

// The client plays its part by hand: it sends the hash of its number, receives the host's number
// and only then reveals its own. The hash binds it, so it cannot pick a number to suit the host's.
TEST(ShortCode, TheResponderCatchesAChangedNumber) {
  auto p = socket_pair();
  auto e = connected_channel(p);
  auto host = std::async(std::launch::async, [&] { return short_code(e.server.reader, e.server.writer, e.server.hash, false); });
  Key32 promised{}, revealed{};
  // One byte differs from the number that was hashed, which is enough for the host to refuse it.
  revealed[0] = 1;
  ASSERT_TRUE(net::write_all(e.client.writer, sha256({promised})));
  Key32 theirs;
  ASSERT_TRUE(net::read_exact(e.client.reader, theirs));
  ASSERT_TRUE(net::write_all(e.client.writer, revealed));
  auto r = host.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), base::Error(base::ErrorKind::Invalid, "the other side changed its number"));
}

// ---------------------------------------------------------------- device key

TEST(DeviceKeyText, HexFormsRoundTripAndRejectWrongSizes) {
  auto k = *DeviceKey::generate();
  auto t = k.to_hex();
  // 64 digits of private key followed by 64 of public key; the second half is also the
  // fingerprint.
  EXPECT_EQ(t.size(), 128u);
  EXPECT_EQ(t.substr(64), k.fingerprint());
  EXPECT_EQ(k.fingerprint(), hex(k.public_key));
  EXPECT_EQ(DeviceKey::from_hex(t), k);
  EXPECT_EQ(*x25519_public(k.private_key), k.public_key);
  // One byte too few, one too many and nothing at all: only the exact size is taken.
  EXPECT_FALSE(DeviceKey::from_hex(t.substr(2)));
  EXPECT_FALSE(DeviceKey::from_hex(t + "00"));
  EXPECT_FALSE(DeviceKey::from_hex(""));

  // Digits of either case are read, while hex writes lower case. An odd number of digits or a
  // character that is not a digit is refused.
  EXPECT_EQ(*unhex("0aFF"), (Bytes{0x0a, 0xff}));
  EXPECT_FALSE(unhex("abc"));
  EXPECT_FALSE(unhex("zz"));
  EXPECT_EQ(hex(Bytes{0x00, 0xab, 0x10}), "00ab10");
}

TEST(DeviceKeyProof, KnownAnswerAndRefusedAgreements) {
  Key32 priv, their_priv;
  // Fixed patterns and not generated keys, because the fingerprint and the proof below are
  // compared with constants.
  for (int i = 0; i < 32; ++i) priv[i] = static_cast<std::uint8_t>(i + 1);
  their_priv.fill(0x42);
  DeviceKey k = key_from_private(priv);
  EXPECT_EQ(k.fingerprint(), "07a37cbc142093c8b755dc1b10e86cb426374ad16aa853ed0bdfc0b2b86d1c7c");
  Key32 their = *x25519_public(their_priv);
  EXPECT_EQ(hex(their), "132c442be010fbd57e72603328aa76e71fccc1503aae219327d14d9c9993f472");
  EXPECT_EQ(k.prove(their, "user-123", 1'700'000'000),
            "a0a5c70777ffb8c972260531561e4cd5d9956f911fd4da51673217f5573934cc");
  // As with the code label, the length shows that no terminating zero is counted.
  EXPECT_EQ(DEVICE_PROOF_LABEL.size(), 19u);
  Key32 zero{};
  EXPECT_FALSE(k.prove(zero, "user-123", 1));  // low order: agreement refused
  Key32 order8 = key_of("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");
  EXPECT_FALSE(k.prove(order8, "user-123", 1));
}

TEST(Hmac, Rfc4231Vectors) {
  // Test case 1 and test case 6 (a 131-byte key, hashed first).
  EXPECT_EQ(hex(hmac_sha256(Bytes(20, 0x0b), text("Hi There"))),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  // SHA-256 works on blocks of 64 bytes, so this key takes the path where it is replaced by its
  // digest; the 20-byte key above is used as it is.
  EXPECT_EQ(hex(hmac_sha256(Bytes(131, 0xaa), text("Test Using Larger Than Block-Size Key - Hash Key First"))),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

}  // namespace
