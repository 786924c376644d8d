// Frames and messages: the byte vectors, every variant both ways, the
// decoders' refusals, and frame limits.
#include <gtest/gtest.h>

#include <cmath>

#include "net/error.hpp"
#include "net/frame.hpp"
#include "net/secure/device_key.hpp"
#include "net/test_keys.hpp"

using namespace net;

namespace {

// The result of unhex is dereferenced unchecked, so callers must pass well-formed hex.
Bytes from_hex(std::string_view s) { return *secure::unhex(s); }
std::string hex(const Bytes& b) { return secure::hex(b); }

using net_test::key_filled;

Style sample_style() {
  Style s;
  s.seed = "ana";
  s.shape = avatar::Shape{};
  s.color = "#ff8800";
  s.eyes = avatar::EyeStyle::Wink;
  return s;
}

// Values are picked so that a lossy encoding shows: the id needs more than 32 bits, the exit
// status is negative, and order has a fraction.
doc::Node sample_node() {
  doc::Node n;
  n.id = (7ull << 32) | 1;
  n.parent = 3;
  n.order = 1.5;
  n.name = "build";
  n.kind = doc::Kind::Terminal;
  n.rect = {{0, 0}, {640, 400}};
  n.path = "src";
  n.command = "make";
  n.owner = 7;
  n.shared_input = true;
  n.cols = 80;
  n.rows = 24;
  n.status = doc::Status::exited(-2);
  n.color = 3;
  return n;
}

std::vector<doc::Change> sample_changes() {
  return {doc::Change::Page{1, "Main"}, doc::Change::Upsert{1, sample_node()}, doc::Change::Remove{1, 9},
          doc::Change::Prop{1, 4, doc::Prop::Text{"hi"}}};
}

// 300 doesn't fit in seven bits, so the selection holds both a one-byte and a two-byte
// variable-length integer.
Presence sample_presence() { return {7, doc::Vec2{1.0f, 2.0f}, {3, 300}}; }

// Optional styles appear both present and absent. Every entry must stay within 4096 bytes when
// encoded, because the round trip reads them with the limit that holds before admission.
std::vector<ToServer> every_to_server() {
  return {ToServer::Hello{"Ana", sample_style()},
          ToServer::Hello{"", std::nullopt},
          ToServer::Changes{4, sample_changes()},
          ToServer::Presence{sample_presence()},
          ToServer::Term{TermKind::Input, 12, {0x1b, '[', 'A'}},
          ToServer::Screen{12, 5, {'x'}},
          ToServer::Action{12, CardAction::Save},
          ToServer::Decide{5, true, key_filled(0xab)},
          ToServer::Style{sample_style()},
          ToServer::Style{std::nullopt}};
}

std::vector<ToClient> every_to_client() {
  return {ToClient::Welcome{5, sample_changes()},
          ToClient::Welcome{5, {}},
          ToClient::Changes{5, 4, sample_changes()},
          ToClient::Joined{6, "Bo", sample_style(), sample_presence(), key_filled(1)},
          ToClient::Left{5},
          ToClient::Term{TermKind::Output, 5, 12, {'o', 'k'}},
          ToClient::Screen{12, {1, 2, 3}},
          ToClient::Action{5, 12, CardAction::Stop},
          ToClient::Refused{true},
          ToClient::Knock{6, "Guest", std::nullopt, 42'917, key_filled(2)},
          ToClient::KnockEnded{6},
          ToClient::Notice{NoticeKind::TextCut}};
}

// A byte source over a buffer that counts what was taken from it.
struct BufferReader final : Reader {
  Bytes data;
  std::size_t pos = 0;
  explicit BufferReader(Bytes d) : data(std::move(d)) {}
  // Once the buffer is used up this returns 0, which read_frame reports as an unexpected end of
  // stream.
  base::Result<std::size_t> read(std::span<std::uint8_t> buf) override {
    std::size_t n = std::min(buf.size(), data.size() - pos);
    std::copy_n(data.begin() + pos, n, buf.begin());
    pos += n;
    return n;
  }
};
struct BufferWriter final : Writer {
  Bytes data;
  // Taking at most three bytes a call forces send to loop over partial writes; a sender that
  // ignored the returned count would lose the rest of the frame.
  base::Result<std::size_t> write(std::span<const std::uint8_t> b) override {
    std::size_t n = std::min<std::size_t>(b.size(), 3);  // a stingy sink
    data.insert(data.end(), b.begin(), b.begin() + n);
    return n;
  }
};

TEST(Frames, ByteVectors) {
  // The first four bytes are the payload length, least significant byte first: 02000000 is 2. Then
  // come the message index 03 and the id 05.
  EXPECT_EQ(hex(*frame(ToClient::Left{5})), "020000000305");
  // Length 0x0f is 15: index 02, page 07, pointer present 01, the floats 1.0 (0000803f) and 2.0
  // (00000040), two selected ids, then 03 and ac02. The last is 0x2c + 2 * 128 = 300.
  EXPECT_EQ(hex(*frame(ToServer::Presence{sample_presence()})), "0f0000000207010000803f000000400203ac02");
  EXPECT_EQ(hex(*frame(ToClient::Refused{false})), "020000000700");
  EXPECT_EQ(hex(*frame(ToClient::Refused{true})), "020000000701");
  // Without a pointer: page, one byte 0, then the selection.
  EXPECT_EQ(hex(*frame(ToServer::Presence{Presence{7, std::nullopt, {}}})), "0400000002070000");
  // Decide: the 32 key bytes follow the allow byte with no length.
  EXPECT_EQ(hex(*frame(ToServer::Decide{5, true, key_filled(0xab)})),
            "23000000060501" + hex(Bytes(32, 0xab)));
}

TEST(Messages, EveryVariantRoundTripsThroughAFrame) {
  for (const auto& m : every_to_server()) {
    BufferWriter w;
    ASSERT_TRUE(send(w, m));
    BufferReader r(w.data);
    auto back = recv_to_server(r, MAX_FRAME_BEFORE_ADMISSION);
    ASSERT_TRUE(back) << m.index() << ": " << back.error().message;
    EXPECT_EQ(*back, m) << m.index();
    // The whole output must be consumed, which shows that the length prefix covers the payload
    // exactly.
    EXPECT_EQ(r.pos, w.data.size());
  }
  for (const auto& m : every_to_client()) {
    BufferWriter w;
    ASSERT_TRUE(send(w, m));
    BufferReader r(w.data);
    auto back = recv(r);
    ASSERT_TRUE(back) << m.index() << ": " << back.error().message;
    EXPECT_EQ(*back, m) << m.index();
  }
}

TEST(Messages, MalformedPayloadsFailTheWholeMessage) {
  // Payloads are given without the length prefix, so the first byte is the message index. In
  // 0002c328, c3 opens a two-byte UTF-8 sequence but 28 can't continue one. In 0107ffffffff0f a
  // huge item count is followed by no items, and the decoder must report the missing data.
  struct Case {
    const char* payload;
    // Picks the decoder, since each direction numbers its messages separately: index 3 is Term
    // towards the host but Left towards a client.
    bool to_server;
    const char* reason;
  } cases[] = {
      {"0702", false, "bad bool"},                     // Refused with busy 2
      {"0b", false, "unknown enumeration index"},      // ToClient index 11
      {"0a", false, "end of data"},                    // Notice without its kind
      {"0a01", false, "unknown enumeration index"},    // Notice kind 1
      {"08", true, "unknown enumeration index"},       // ToServer index 8
      {"03020c0100", true, "unknown enumeration index"},  // Term kind 2
      {"050c03", true, "unknown enumeration index"},   // Action act 3
      {"02070200", true, "bad optional-value tag"},    // Presence cursor tag 2
      {"0601", true, "end of data"},                   // Decide cut short
      {"0603020000", true, "bad bool"},                // Decide allow 2
      {"0002c328", true, "bad UTF-8"},                 // Hello with a broken name
      {"", true, "end of data"},                       // empty payload
      {"", false, "end of data"},
      {"02ffffffff0f", false, "end of data"},             // Joined: name cut short
      {"0380808080808080808001", false, "bad variable-length integer"},  // Left id too long
      {"03000c", true, "end of data"},                    // Term without bytes
      {"0107ffffffff0f", true, "end of data"},            // Changes declaring 2^32 items
  };
  for (const auto& c : cases) {
    auto bytes = from_hex(c.payload);
    base::Error e;
    if (c.to_server) {
      auto m = decode_to_server(bytes);
      ASSERT_FALSE(m) << c.payload;
      e = m.error();
    } else {
      auto m = decode_to_client(bytes);
      ASSERT_FALSE(m) << c.payload;
      e = m.error();
    }
    EXPECT_EQ(e.kind, base::ErrorKind::Other) << c.payload;
    // The wording is compared exactly, so rephrasing a decoder's reason means changing this table
    // too.
    EXPECT_EQ(e.message, c.reason) << c.payload;
  }
}

TEST(Messages, ExtraBytesAfterAMessageAreIgnoredAndAnEmptySnapshotDecodes) {
  // Index 03 and id 05 make a complete Left; the two ff bytes remain unread and cause no error.
  auto m = decode_to_client(from_hex("0305ffff"));
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, ToClient(ToClient::Left{5}));
  // Welcome with id 5 and a change count of 0.
  auto w = decode_to_client(from_hex("000500"));
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, ToClient(ToClient::Welcome{5, {}}));
}

TEST(Frames, LimitsAreCheckedBeforeThePayload) {
  {
    // The limit is inclusive. Failing with an end of stream, not with a size error, proves that
    // this length passed the check.
    BufferReader r(from_hex("00000010"));  // 2^28: allowed, then the stream ends
    auto f = read_frame(r, MAX_FRAME);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().message, "unexpected end of stream");
  }
  {
    BufferReader r(from_hex("01000010ffffffff"));  // 2^28 + 1
    auto f = read_frame(r, MAX_FRAME);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), base::Error(base::ErrorKind::Other, "frame too large"));
    EXPECT_EQ(r.pos, 4u);  // nothing of the payload was read
  }
  {
    // 00100000 is 0x1000 = 4096, exactly the limit, and resize appends that many zero bytes as
    // payload. The second reader declares 4097 with nothing behind it, so its refusal can only
    // come from the length.
    Bytes exact = from_hex("00100000");  // 4096 bytes before admission
    exact.resize(4 + 4096, 0);
    BufferReader r(exact);
    EXPECT_TRUE(read_frame(r, MAX_FRAME_BEFORE_ADMISSION));
    BufferReader r2(from_hex("01100000"));
    EXPECT_EQ(read_frame(r2, MAX_FRAME_BEFORE_ADMISSION).error().message, "frame too large");
  }
  {
    // A stream that ends inside the length itself is an error as well, not a quiet end.
    BufferReader r(from_hex("0200"));  // two of the four length bytes
    auto f = read_frame(r, MAX_FRAME);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().message, "unexpected end of stream");
  }
}

TEST(Frames, ALargePayloadIsReadWhole) {
  // The frame is far over the limit before admission, so it is read with MAX_FRAME, and its byte
  // count of 300,000 takes a three-byte variable-length integer.
  ToServer m = ToServer::Term{TermKind::Output, 1, Bytes(300'000, 0x5a)};
  BufferWriter w;
  auto f = frame(m);
  ASSERT_TRUE(f);
  BufferReader r(*f);
  auto back = recv_to_server(r, MAX_FRAME);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);
}

// NaN never equals itself, so this case can't join the round-trip list, which compares with
// EXPECT_EQ; the coordinate is checked with isnan instead.
TEST(Messages, NanCursorSurvivesTheWire) {
  Presence p{1, doc::Vec2{std::nanf(""), 0}, {}};
  auto f = frame(ToServer::Presence{p});
  BufferReader r(*f);
  auto back = recv_to_server(r, MAX_FRAME);
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::isnan(back->get<ToServer::Presence>()->presence.cursor->x));
}

}  // namespace
