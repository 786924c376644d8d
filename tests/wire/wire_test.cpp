/*
 * Pins the wire format from both sides: values must encode to exact bytes, those bytes must decode
 * to the same values, and malformed input must give one particular error. Two tables hold most
 * cases as small closures over a Writer or Reader, and a loop runs each on fresh state. A Reader
 * moves forward through its input, so successive reads follow the order of the writes and at_end()
 * shows that nothing was left over. The remaining tests cover padded varints, UTF-8 limits, random
 * values, error texts and views into the input.
 */
#include "wire/wire.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "base/hex.hpp"

namespace {

using wire::DecodeError;
using wire::Reader;
using wire::Writer;

// Spaces are dropped so that a literal can be grouped by field, as in "03 000000". A malformed
// literal fails the test but doesn't stop it: the caller goes on with an empty vector.
std::vector<std::uint8_t> bytes_of(std::string_view hex) {
  std::string compact;
  for (char c : hex)
    if (c != ' ') compact += c;
  auto b = base::from_hex(compact);
  EXPECT_TRUE(b.has_value()) << hex;
  return b.value_or(std::vector<std::uint8_t>{});
}

std::string hex_of(const std::vector<std::uint8_t>& b) { return base::to_hex(std::span(b)); }

// One value, its exact bytes, and a check that reading the bytes gives the
// value back and consumes all of them.
struct Vector {
  const char* what;
  std::function<void(Writer&)> write;
  // May read several fields in turn, such as an option tag and then its value; it returns false on
  // a decoding error as well as on a wrong value.
  std::function<bool(Reader&)> reads_back;
  const char* hex;
};

// Turns a getter into a yes/no check, where a decoding error counts as a mismatch. Callers name T
// so that a literal such as 0 is compared in the field's own type. The comparison is ==, so a NaN
// could never pass.
template <class T, class Get>
std::function<bool(Reader&)> reads(T expected, Get get) {
  return [expected, get](Reader& r) {
    auto v = get(r);
    return v.has_value() && *v == expected;
  };
}

// The bytes run 0, 7, 14 up to 31 * 7 = 217 (0xd9). None exceeds 255, so the cast loses nothing,
// and all differ, so a swapped or repeated byte shows up in the hex.
const std::array<std::uint8_t, 32> kKey = [] {
  std::array<std::uint8_t, 32> k{};
  for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(i * 7);
  return k;
}();

// Unsigned integers wider than a byte are varints: seven bits a byte, lowest group first, with the
// top bit set on all but the last byte. So 300 is 0x2c plus 2 * 128, written as ac 02. The maxima
// take 3 bytes for u16, 5 for u32 and 10 for u64.
std::vector<Vector> vectors() {
  auto u16 = [](Reader& r) { return r.u16(); };
  auto u32 = [](Reader& r) { return r.u32(); };
  auto u64 = [](Reader& r) { return r.u64(); };
  // Signed values are zigzag-mapped before the varint step: n becomes 2n when n >= 0 and -2n - 1
  // otherwise. Thus -1 gives 1, -2 gives 3, and 127 gives 254, written as fe 01. INT32_MIN maps to
  // 2^32 - 1, the same bytes as the u32 maximum.
  auto i32 = [](Reader& r) { return r.i32(); };
  // Floats are fixed-width and little-endian: 1.0f is 0x3f800000, written as 00 00 80 3f. Strings
  // and byte strings carry a varint length first, and a list carries its item count. The 32-byte
  // key has no prefix because its size is fixed.
  return {
      {"u64 0", [](Writer& w) { w.u64(0); }, reads<std::uint64_t>(0, u64), "00"},
      {"u64 127", [](Writer& w) { w.u64(127); }, reads<std::uint64_t>(127, u64), "7f"},
      {"u64 128", [](Writer& w) { w.u64(128); }, reads<std::uint64_t>(128, u64), "8001"},
      {"u64 300", [](Writer& w) { w.u64(300); }, reads<std::uint64_t>(300, u64), "ac02"},
      {"u64 16384", [](Writer& w) { w.u64(16384); }, reads<std::uint64_t>(16384, u64), "808001"},
      {"u16 max", [](Writer& w) { w.u16(65535); }, reads<std::uint16_t>(65535, u16), "ffff03"},
      {"u32 max", [](Writer& w) { w.u32(4294967295u); }, reads<std::uint32_t>(4294967295u, u32),
       "ffffffff0f"},
      {"u64 max", [](Writer& w) { w.u64(UINT64_MAX); }, reads<std::uint64_t>(UINT64_MAX, u64),
       "ffffffffffffffffff01"},
      {"i32 0", [](Writer& w) { w.i32(0); }, reads<std::int32_t>(0, i32), "00"},
      {"i32 -1", [](Writer& w) { w.i32(-1); }, reads<std::int32_t>(-1, i32), "01"},
      {"i32 1", [](Writer& w) { w.i32(1); }, reads<std::int32_t>(1, i32), "02"},
      {"i32 -2", [](Writer& w) { w.i32(-2); }, reads<std::int32_t>(-2, i32), "03"},
      {"i32 127", [](Writer& w) { w.i32(127); }, reads<std::int32_t>(127, i32), "fe01"},
      {"i32 min", [](Writer& w) { w.i32(INT32_MIN); }, reads<std::int32_t>(INT32_MIN, i32),
       "ffffffff0f"},
      {"i32 max", [](Writer& w) { w.i32(INT32_MAX); }, reads<std::int32_t>(INT32_MAX, i32),
       "feffffff0f"},
      {"i64 min", [](Writer& w) { w.i64(INT64_MIN); },
       reads<std::int64_t>(INT64_MIN, [](Reader& r) { return r.i64(); }), "ffffffffffffffffff01"},
      {"f32 1.0", [](Writer& w) { w.f32(1.0f); },
       reads<float>(1.0f, [](Reader& r) { return r.f32(); }), "0000803f"},
      {"f64 1.0", [](Writer& w) { w.f64(1.0); },
       reads<double>(1.0, [](Reader& r) { return r.f64(); }), "000000000000f03f"},
      {"bool false", [](Writer& w) { w.boolean(false); },
       reads<bool>(false, [](Reader& r) { return r.boolean(); }), "00"},
      {"bool true", [](Writer& w) { w.boolean(true); },
       reads<bool>(true, [](Reader& r) { return r.boolean(); }), "01"},
      {"u8 255", [](Writer& w) { w.u8(255); },
       reads<std::uint8_t>(255, [](Reader& r) { return r.u8(); }), "ff"},
      {"empty string", [](Writer& w) { w.string(""); },
       reads<std::string>("", [](Reader& r) { return r.string(); }), "00"},
      {"string abc", [](Writer& w) { w.string("abc"); },
       reads<std::string>("abc", [](Reader& r) { return r.string(); }), "03616263"},
      {"byte string", [](Writer& w) { w.bytes(std::vector<std::uint8_t>{0, 0xff}); },
       reads<std::vector<std::uint8_t>>({0, 0xff}, [](Reader& r) { return r.bytes(); }), "0200ff"},
      {"absent optional", [](Writer& w) { w.option(false); },
       reads<bool>(false, [](Reader& r) { return r.option(); }), "00"},
      {"optional u64 5", [](Writer& w) { w.option(true), w.u64(5); },
       [](Reader& r) { return r.option() == true && r.u64() == 5u; }, "0105"},
      {"variant 3 with u32 5", [](Writer& w) { w.variant(3), w.u32(5); },
       [](Reader& r) { return r.variant(10) == 3u && r.u32() == 5u; }, "0305"},
      {"list of two u64", [](Writer& w) { w.count(2), w.u64(3), w.u64(300); },
       [](Reader& r) { return r.count() == 2u && r.u64() == 3u && r.u64() == 300u; }, "0203ac02"},
      {"32-byte key, no length", [](Writer& w) { w.array32(kKey); },
       reads<std::array<std::uint8_t, 32>>(kKey, [](Reader& r) { return r.array32(); }),
       "00070e151c232a31383f464d545b626970777e858c939aa1a8afb6bdc4cbd2d9"},
  };
}

TEST(Wire, ByteVectors) {
  for (const auto& v : vectors()) {
    std::vector<std::uint8_t> buf;
    Writer w(buf);
    v.write(w);
    EXPECT_EQ(hex_of(buf), v.hex) << v.what;
    // Decoding starts from the table's bytes and not from buf, so a mistake in the Writer can't
    // hide a matching one in the Reader.
    auto in = bytes_of(v.hex);
    Reader r(in);
    EXPECT_TRUE(v.reads_back(r)) << v.what;
    EXPECT_TRUE(r.at_end()) << v.what;
  }
}

// Reading `hex` with `read` fails with `error`.
struct Failure {
  const char* what;
  // Gives the error of the read, or nullopt when the read succeeded.
  std::function<std::optional<DecodeError>(Reader&)> read;
  const char* hex;
  DecodeError error;
};

// Turns a getter into one that keeps the error and drops the value. The test on v asks whether a
// value is present, so a decoded false or 0 still counts as success.
template <class F>
std::function<std::optional<DecodeError>(Reader&)> fails(F f) {
  return [f](Reader& r) -> std::optional<DecodeError> {
    auto v = f(r);
    if (v) return std::nullopt;
    return v.error();
  };
}

// The last byte a varint may use has room for only a few bits: 2 for u16, 4 for u32 and 1 for u64.
// The bytes 80 80 04 would mean 4 * 16384 = 65536, one past the u16 maximum, so they are a
// BadVarint.
TEST(Wire, DecodingFailures) {
  auto u16 = fails([](Reader& r) { return r.u16(); });
  auto u32 = fails([](Reader& r) { return r.u32(); });
  auto u64 = fails([](Reader& r) { return r.u64(); });
  auto str = fails([](Reader& r) { return r.string(); });
  // Input that stops too soon is EndOfData, while a varint too big or too long for its type is
  // BadVarint. A length is held against the bytes left, even at 2^64 - 1, where adding it to a
  // position would wrap. count(3) asks for at least 3 bytes an item: 3 items need 9, but 4 remain.
  // The variant index 2^32 fails as a varint before the bound of 4 matters.
  std::vector<Failure> cases = {
      {"empty input", u64, "", DecodeError::EndOfData},
      {"varint cut short", u64, "80", DecodeError::EndOfData},
      {"u16 third byte 4", u16, "808004", DecodeError::BadVarint},
      {"u16 four bytes", u16, "80808000", DecodeError::BadVarint},
      {"u32 fifth byte 0x10", u32, "8080808010", DecodeError::BadVarint},
      {"u64 tenth byte 2", u64, "80808080808080808002", DecodeError::BadVarint},
      {"u64 eleven bytes", u64, "8080808080808080808000", DecodeError::BadVarint},
      {"length tenth byte 2", fails([](Reader& r) { return r.length(); }),
       "80808080808080808002", DecodeError::BadVarint},
      {"bool 2", fails([](Reader& r) { return r.boolean(); }), "02", DecodeError::BadBool},
      {"optional tag 2", fails([](Reader& r) { return r.option(); }), "02",
       DecodeError::BadOptionTag},
      {"variant past the last", fails([](Reader& r) { return r.variant(4); }), "04",
       DecodeError::UnknownVariant},
      {"variant index too wide", fails([](Reader& r) { return r.variant(4); }), "8080808010",
       DecodeError::BadVarint},
      {"string longer than input", str, "0561", DecodeError::EndOfData},
      {"string of huge length", str, "ffffffffffffffffff01", DecodeError::EndOfData},
      {"string bad UTF-8", str, "01ff", DecodeError::BadUtf8},
      {"string overlong slash", str, "02c0af", DecodeError::BadUtf8},
      {"string surrogate", str, "03eda080", DecodeError::BadUtf8},
      {"string past U+10FFFF", str, "04f4908080", DecodeError::BadUtf8},
      {"string cut inside a character", str, "02e282", DecodeError::BadUtf8},
      {"bytes longer than input", fails([](Reader& r) { return r.bytes(); }), "0300",
       DecodeError::EndOfData},
      {"count beyond the bytes left", fails([](Reader& r) { return r.count(3); }), "0300000000",
       DecodeError::EndOfData},
      {"count of 2^64-1", fails([](Reader& r) { return r.count(1); }), "ffffffffffffffffff01",
       DecodeError::EndOfData},
      {"f32 of 3 bytes", fails([](Reader& r) { return r.f32(); }), "000080", DecodeError::EndOfData},
      {"f64 of 7 bytes", fails([](Reader& r) { return r.f64(); }), "00000000000000",
       DecodeError::EndOfData},
      {"array32 of 31 bytes", fails([](Reader& r) { return r.array32(); }),
       "00000000000000000000000000000000000000000000000000000000000000", DecodeError::EndOfData},
  };
  for (const auto& c : cases) {
    auto in = bytes_of(c.hex);
    Reader r(in);
    // A read that wrongly succeeds gives nullopt, which differs from any error and so fails here
    // too.
    EXPECT_EQ(c.read(r), c.error) << c.what;
  }
}

// Padding is allowed up to the type's own byte limit: 80 00 is 0 in two bytes, and 80 80 80 80 00
// is 0 in the five that a u32 may use. A fourth byte for a u16 is refused in DecodingFailures.
TEST(Wire, LenientVarintForms) {
  // Not the shortest form, but within the type's limits: accepted.
  auto in = bytes_of("8000 ffff03 ffffffff0f 8080808000");
  // One Reader takes all four values, so a read that left padding behind would spoil the next one.
  Reader r(in);
  EXPECT_EQ(r.u64(), 0u);
  EXPECT_EQ(r.u16(), 65535u);
  EXPECT_EQ(r.u32(), UINT32_MAX);
  EXPECT_EQ(r.u32(), 0u);
  EXPECT_TRUE(r.at_end());
}

// The argument of count() is the least number of bytes an item can take. After the prefix 3 bytes
// remain: 3 items of 1 byte fit exactly, and 3 items of 2 bytes need 6 and fail. Each check has
// its own Reader because count() consumes the prefix.
TEST(Wire, CountFitsWhatIsLeft) {
  auto in = bytes_of("03 000000");
  Reader ok(in);
  EXPECT_EQ(ok.count(1), 3u);
  Reader tight(in);
  EXPECT_EQ(tight.count(2).error(), DecodeError::EndOfData);
  // With a minimum of 0 the items claim no bytes, so the count says nothing about how much input
  // follows.
  Reader unchecked(in);
  EXPECT_EQ(unchecked.count(0), 3u);
}

TEST(Wire, Utf8Acceptance) {
  // The rows sit at the edges of the rules. c1 bf would spell 0x7f in two bytes, which one byte
  // can hold, so it is overlong; f4 8f bf bf is the last code point allowed. Eight ASCII bytes
  // followed by a lone c3 check that the tail after a full 8-byte block is still examined.
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"68656c6c6f20776f726c6421212121", true},  // ASCII across the 8-byte fast path
      {"c3a9", true},                              // é
      {"e282ac", true},                            // €
      {"f09f9880", true},                          // 😀
      {"f48fbfbf", true},                          // U+10FFFF
      {"efbfbf", true},                            // U+FFFF
      {"00", true},                                // NUL is valid UTF-8
      {"80", false},                               // stray continuation
      {"c1bf", false},                             // overlong
      {"e08080", false},                           // overlong
      {"f08080 80", false},                        // overlong
      {"eda080", false},                           // surrogate
      {"f5808080", false},                         // past U+10FFFF
      {"4141414141414141c3", false},               // cut short after the fast path
      {"c328", false},                             // bad continuation
  };
  for (auto [hex, valid] : cases) {
    // These bytes have no length prefix, since valid_utf8 takes the text itself.
    auto b = bytes_of(hex);
    EXPECT_EQ(wire::valid_utf8(b), valid) << hex;
  }
}

TEST(Wire, RandomRoundTrip) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 200; ++round) {
    // The random shift of 0 to 63 spreads the values over all bit lengths. Without it nearly every
    // u64 would need 9 or 10 bytes, and short varints would go untested.
    std::uint64_t a = rng() >> (rng() % 64);
    auto b = static_cast<std::uint32_t>(rng() >> (rng() % 64));
    auto c = static_cast<std::int32_t>(rng());
    auto d = static_cast<std::int64_t>(rng());
    // Any bit pattern may come up here, including infinities and NaNs.
    auto e = std::bit_cast<double>(rng());
    auto f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    auto g = static_cast<std::uint16_t>(rng());
    std::vector<std::uint8_t> buf;
    Writer w(buf);
    // The fields carry no tags, so the reads below must keep this order and these types. A field
    // of the wrong size would shift the ones after it.
    w.u64(a), w.u32(b), w.i32(c), w.i64(d), w.f64(e), w.f32(f), w.u16(g);
    Reader r(buf);
    EXPECT_EQ(r.u64(), a);
    EXPECT_EQ(r.u32(), b);
    EXPECT_EQ(r.i32(), c);
    EXPECT_EQ(r.i64(), d);
    // Compares bits and not values: a NaN is unequal to itself, and == would take -0.0 for 0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(r.f64().value()), std::bit_cast<std::uint64_t>(e));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r.f32().value()), std::bit_cast<std::uint32_t>(f));
    EXPECT_EQ(r.u16(), g);
    EXPECT_TRUE(r.at_end());
  }
}

// Fixes the exact wording as well as the kind, so a reworded message must be changed here too.
TEST(Wire, ErrorValues) {
  auto e = wire::to_error(DecodeError::BadUtf8);
  EXPECT_EQ(e.kind, base::ErrorKind::Other);
  EXPECT_EQ(e.message, "bad UTF-8");
  EXPECT_EQ(wire::describe(DecodeError::EndOfData), "end of data");
}

TEST(Wire, ViewsPointIntoTheInput) {
  auto in = bytes_of("02 6869 03 010203");
  Reader r(in);
  auto s = r.string_view();
  // Stops the test on failure, because the next line dereferences the result.
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, "hi");
  auto b = r.bytes_view();
  ASSERT_TRUE(b);
  // The data starts at offset 4: one length byte, two characters and another length byte come
  // before it. Equal pointers prove that nothing was copied, so `in` must outlive the views.
  EXPECT_EQ(b->data(), in.data() + 4);
  EXPECT_EQ(b->size(), 3u);
}

}  // namespace
