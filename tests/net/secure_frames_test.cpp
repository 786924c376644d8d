// Frames read through the secure reader, whatever the record boundaries and
// however the bytes arrive: frames inside one record, a frame over many
// records, a length split between records, records of the largest size, a
// record cut across reads and many records in one read. A sealing thread
// writes the stream into a socket pair while the test reads it.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <thread>

#include "net/error.hpp"
#include "net/frame.hpp"
#include "net/secure.hpp"

using namespace net;

namespace {

secure::Key32 the_key() {
  secure::Key32 k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(0x40 + i);
  return k;
}

Bytes payload(std::size_t n, std::size_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed * 13 + (i >> 8));
  return b;
}

// The frames' bytes cut into records of the given plaintext sizes, taken in
// turn (the last one repeats); each record sealed, the flag breaking the
// record of that index when asked.
Bytes sealed_stream(const std::vector<Bytes>& frames, const std::vector<std::size_t>& record_sizes,
                    std::optional<std::size_t> tamper_record = std::nullopt) {
  Bytes plain;
  for (const auto& f : frames) {
    const auto n = static_cast<std::uint32_t>(f.size());
    for (int i = 0; i < 4; ++i) plain.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    plain.insert(plain.end(), f.begin(), f.end());
  }
  secure::Cipher sealer(the_key());
  Bytes out;
  std::size_t at = 0, index = 0;
  while (at < plain.size()) {
    const std::size_t want = record_sizes[std::min(index, record_sizes.size() - 1)];
    const std::size_t c = std::min(want, plain.size() - at);
    const std::size_t len = c + secure::TAG_LEN;
    const std::size_t pos = out.size();
    out.resize(pos + 2 + len);
    out[pos] = static_cast<std::uint8_t>(len);
    out[pos + 1] = static_cast<std::uint8_t>(len >> 8);
    EXPECT_TRUE(sealer.seal(std::span<const std::uint8_t>(plain).subspan(at, c), out.data() + pos + 2));
    if (tamper_record == index) out[pos + 2 + c / 2] ^= 0x10;
    at += c;
    ++index;
  }
  return out;
}

struct Case {
  const char* name;
  std::vector<std::size_t> frame_sizes;
  std::vector<std::size_t> record_sizes;
  // So many bytes wait in the socket before reading starts (the first reads
  // end there unless the writing thread is quicker than they are); the rest
  // follows in writes of write_chunk bytes.
  std::size_t cut;
  std::size_t write_chunk;
};

constexpr std::size_t kMax = secure::MAX_RECORD_PLAINTEXT;
// A largest record on the wire: its length, the ciphertext and the tag.
constexpr std::size_t kWire = 2 + kMax + secure::TAG_LEN;

}  // namespace

TEST(SecureFrames, EveryFrameComesWholeWhateverTheRecordAndReadBoundaries) {
  const std::vector<Case> cases = {
      {"largest records, a frame's head and payload share the first", {65'536, 65'536, 65'536}, {kMax}, 0, 1 << 20},
      {"a largest record one byte short at the first reads", {65'536}, {kMax}, kWire - 1, 1 << 20},
      {"a largest record two bytes short (its tag cut)", {65'536}, {kMax}, kWire - 2, 1 << 20},
      {"the next record's length cut after one byte", {65'536, 9}, {kMax}, kWire + 1, 1 << 20},
      {"largest records cut across many reads", {200'000}, {kMax}, 3'000, 1'000},
      {"many small records in one read", {0, 1, 2, 3, 50, 4, 100, 7}, {9}, 230, 1 << 20},
      {"many frames in one record, then one over several", {5, 0, 300, 9, 70'000, 12}, {kMax}, 0, 1 << 20},
      {"lengths split between records of one to three bytes", {10, 0, 20, 65'536}, {3, 1, 2, 5, kMax}, 50, 7},
      {"records straddling the end of the read buffer", {65'536, 65'536, 65'536, 65'536, 65'536, 65'536},
       {kMax, 21, 40'000}, 2 * kWire + 100, 9'000},
      {"a frame exactly filling the largest record after its length", {kMax - 4, 1}, {kMax}, kWire, 1 << 20},
  };
  for (const auto& c : cases) {
    std::vector<Bytes> frames;
    for (std::size_t i = 0; i < c.frame_sizes.size(); ++i) frames.push_back(payload(c.frame_sizes[i], i));
    const Bytes stream = sealed_stream(frames, c.record_sizes);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Fd a(fds[0]), b(fds[1]);
    const std::span<const std::uint8_t> bytes(stream);
    const std::size_t cut = std::min(c.cut, bytes.size());
    ASSERT_TRUE(write_all(a.get(), bytes.first(cut))) << c.name;
    std::thread writer([&] {
      for (std::size_t at = cut; at < bytes.size(); at += c.write_chunk)
        EXPECT_TRUE(write_all(a.get(), bytes.subspan(at, std::min(c.write_chunk, bytes.size() - at))));
      a.shutdown_both();
    });
    secure::SecureReader reader(std::move(b), the_key());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      auto got = read_frame(reader, MAX_FRAME);
      ASSERT_TRUE(got) << c.name << ": frame " << i << ": " << got.error().message;
      EXPECT_TRUE(*got == frames[i]) << c.name << ": frame " << i << " differs (" << got->size() << " bytes)";
    }
    auto end = read_frame(reader, MAX_FRAME);
    ASSERT_FALSE(end) << c.name;
    EXPECT_EQ(end.error().message, "unexpected end of stream") << c.name;
    writer.join();
  }
}

// A broken record fails the frame that needs it, however the frame meets
// it, and the reader stays failed; a length over the limit is refused after
// its record authenticates.
TEST(SecureFrames, ABrokenRecordOrAnOversizedLengthFailsTheFrame) {
  struct Broken {
    const char* name;
    std::vector<std::size_t> frame_sizes;
    std::vector<std::size_t> record_sizes;
    std::size_t tamper_record;
    std::size_t good_frames;  // frames delivered before the failure
    std::uint32_t limit;
    std::string message;
  };
  const std::vector<Broken> cases = {
      {"the record holding a frame's length and payload", {1'000, 65'536}, {kMax}, 0, 0, MAX_FRAME,
       "record failed authentication"},
      {"a later record of a long frame", {200'000}, {kMax}, 2, 0, MAX_FRAME, "record failed authentication"},
      {"the record after a whole frame", {100, 100}, {104, kMax}, 1, 1, MAX_FRAME, "record failed authentication"},
      {"a length over the limit, with payload in its record", {5'000}, {kMax}, 99, 0, 4'096, "frame too large"},
  };
  for (const auto& c : cases) {
    std::vector<Bytes> frames;
    for (std::size_t i = 0; i < c.frame_sizes.size(); ++i) frames.push_back(payload(c.frame_sizes[i], i));
    const Bytes stream = sealed_stream(frames, c.record_sizes, c.tamper_record);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Fd a(fds[0]), b(fds[1]);
    std::thread writer([&] {
      (void)write_all(a.get(), stream);  // the reader may stop early
      a.shutdown_both();
    });
    secure::SecureReader reader(std::move(b), the_key());
    for (std::size_t i = 0; i < c.good_frames; ++i) {
      auto got = read_frame(reader, c.limit);
      ASSERT_TRUE(got) << c.name;
      EXPECT_TRUE(*got == frames[i]) << c.name;
    }
    auto bad = read_frame(reader, c.limit);
    ASSERT_FALSE(bad) << c.name;
    EXPECT_EQ(bad.error().message, c.message) << c.name;
    if (c.message != "frame too large") {
      std::uint8_t one[1];
      auto again = reader.read(one);
      ASSERT_FALSE(again) << c.name;
      EXPECT_EQ(again.error().message, c.message) << c.name;
    }
    reader.shutdown();
    writer.join();
  }
}
