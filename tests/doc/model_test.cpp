// Records, equality and the JSON form.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "doc/json.hpp"
#include "fixtures.hpp"

namespace doc {
namespace {

using test::card;

// Node's equality compares its floating-point fields by IEEE rules, not by their bits. The two
// zeros are equal although their sign bits differ, and a NaN makes a node unequal even to itself.
// Code that uses a == b as a test for "nothing changed" will therefore report a node with a NaN
// order as changed each time.
TEST(Model, EqualityFollowsIeee) {
  Node a = card(1), b = card(1);
  a.order = 0.0;
  b.order = -0.0;
  EXPECT_EQ(a, b);
  a.order = kNaN;
  EXPECT_FALSE(a == a);
  // Both orders go back to 1 so that the rectangle alone decides the last two comparisons.
  a.order = 1;
  b.order = 1;
  b.rect.min.x = -0.0f;
  EXPECT_EQ(a, b);
  b.rect.max.y = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(a, b);
}

TEST(Model, StatusEquality) {
  EXPECT_EQ(Status::exited(1), Status::exited(1));
  EXPECT_NE(Status::exited(1), Status::exited(2));
  EXPECT_NE(Status(Status::Idle), Status::exited(0));
  EXPECT_EQ(Status(Status::Running, 5), Status(Status::Running));  // only Exited has a code
}

// The sync tests expect a page created from a change record to have this same camera, as a Page
// change carries an id and a name but no camera.
TEST(Model, NewPageCamera) {
  Page p;
  EXPECT_EQ(p.cam.pos, (Vec2{-600, -400}));
  EXPECT_EQ(p.cam.zoom, 1.0f);
}

// A syntax error and a well-formed value of the wrong shape come back through the same error
// channel, so a case that expects failure does not tell which of the two steps refused the text.
base::Result<Node> read_node(std::string_view text) {
  auto j = parse_json(text);
  if (!j) return std::unexpected(j.error());
  return node_from_json(*j);
}

// The exact spelling matters. There is no white space, the keys stand in the order in which they
// are written, and whole floats keep their ".0", because one test compares the dump with this text
// and edited() searches it for literal fragments.
constexpr std::string_view kFullCard =
    R"({"id":7,"parent":3,"order":1.5,"name":"n","kind":"Terminal",)"
    R"("rect":{"min":{"x":1.0,"y":2.0},"max":{"x":3.0,"y":4.0}},"text":"t","path":"p","command":"c",)"
    R"("owner":2,"shared_input":true,"cols":80,"rows":24,"status":{"Exited":-1},"color":5,)"
    R"("visible":true,"locked":false})";

TEST(Json, ReadsAFullCard) {
  auto n = read_node(kFullCard);
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(n->id, 7u);
  EXPECT_EQ(n->parent, 3u);
  EXPECT_EQ(n->order, 1.5);
  EXPECT_EQ(n->kind, Kind::Terminal);
  EXPECT_EQ(n->rect, (Rect{{1, 2}, {3, 4}}));
  EXPECT_EQ(n->owner, 2u);
  EXPECT_TRUE(n->shared_input);
  EXPECT_EQ(n->cols, 80);
  EXPECT_EQ(n->rows, 24);
  EXPECT_EQ(n->status, Status::exited(-1));
  EXPECT_EQ(n->color, 5);
  // Written back, it is the same text: keys in declaration order.
  EXPECT_EQ(to_json(*n).dump(), kFullCard);
}

// Replaces the first occurrence of `from` in the full card.
std::string edited(std::string_view from, std::string_view to) {
  // The first match counts: "x":1.0, is found in min, not in max. A fragment that does not occur
  // records a failure, and replace() at npos then throws std::out_of_range, so a mistyped case
  // cannot pass by testing the unchanged card.
  std::string s(kFullCard);
  auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  s.replace(at, from.size(), to);
  return s;
}

// Most rows change one detail of a card that is known to read well, so the outcome can be put down
// to that detail. A new key in the record needs a new fragment in kFullCard and another value in
// the array rows, which hold 17 values in the order of the keys.
TEST(Json, StrictReaderRules) {
  struct Case {
    std::string text;
    bool ok;
    const char* why;
  };
  // Range limits come as neighbours where both sides matter: owner 4294967295 is accepted and
  // 4294967296 refused. Exit code 2147483648 is one more than an i32 holds, while -2147483648
  // still fits. Values out of range must be refused, not wrapped.
  const Case cases[] = {
      {edited(R"("parent":3,)", ""), true, "parent may be absent"},
      {edited(R"("parent":3,)", R"("parent":null,)"), true, "parent may be null"},
      {edited(R"(,"locked":false)", ""), false, "every other key is required"},
      {edited(R"("id":7,)", ""), false, "id is required"},
      {edited(R"("id":7,)", R"("id":7,"extra":{"deep":[1,2]},)"), true, "unknown keys are skipped"},
      {edited(R"("id":7,)", R"("id":7,"id":8,)"), false, "a key given twice"},
      {edited(R"("x":1.0,)", R"("x":1.0,"x":1,)"), false, "a key given twice in a nested record"},
      {edited(R"({"x":1.0,"y":2.0})", R"({"x":1})"), false, "a point needs y"},
      {edited(R"("kind":"Terminal")", R"("kind":{"Zone":null})"), true, "variant as an object"},
      {edited(R"("kind":"Terminal")", R"("kind":"Window")"), false, "unknown kind"},
      {edited(R"("kind":"Terminal")", R"("kind":{"Zone":null,"Note":null})"), false, "two variants"},
      {edited(R"({"Exited":-1})", R"("Exited")"), false, "Exited carries a code"},
      {edited(R"({"Exited":-1})", R"({"Exited":2147483648})"), false, "exit code beyond i32"},
      {edited(R"({"Exited":-1})", R"({"Exited":-2147483648})"), true, "exit code i32 min"},
      {edited(R"({"Exited":-1})", R"("Offline")"), true, "data-less status"},
      {edited(R"({"Exited":-1})", R"({"Modified":null})"), true, "data-less status as object"},
      {edited(R"({"Exited":-1})", R"("Sleeping")"), false, "unknown status"},
      {edited(R"("owner":2)", R"("owner":4294967295)"), true, "owner u32 max"},
      {edited(R"("owner":2)", R"("owner":4294967296)"), false, "owner beyond u32"},
      {edited(R"("cols":80)", R"("cols":65536)"), false, "cols beyond u16"},
      {edited(R"("color":5)", R"("color":256)"), false, "color beyond u8"},
      {edited(R"("id":7)", R"("id":18446744073709551615)"), true, "id u64 max"},
      {edited(R"("id":7)", R"("id":-1)"), false, "negative id"},
      {edited(R"("id":7)", R"("id":7.0)"), false, "id as a float"},
      {edited(R"("order":1.5)", R"("order":-3)"), true, "order may be an integer"},
      {edited(R"("order":1.5)", R"("order":"1.5")"), false, "order as other text"},
      {edited(R"("visible":true)", R"("visible":1)"), false, "bool as a number"},
      {edited(R"("name":"n")", R"("name":null)"), false, "name as null"},
      {std::string(kFullCard) + " ", true, "trailing white space"},
      {std::string(kFullCard) + " {}", false, "anything after the value"},
      {R"([7,3,1.5,"n","Terminal",[[1,2],[3,4]],"t","p","c",2,true,80,24,{"Exited":-1},5,true,false])",
       true, "array form"},
      {R"([7,3,1.5,"n","Terminal",[[1,2],[3,4]],"t","p","c",2,true,80,24,{"Exited":-1},5,true])",
       false, "array form with 16 values"},
      {R"([7,3,1.5,"n","Terminal",[[1,2,3],[3,4]],"t","p","c",2,true,80,24,"Idle",5,true,false])",
       false, "point array with 3 values"},
      {"\"abc", false, "broken JSON"},
      {"\"\xff\"", false, "invalid UTF-8"},
  };
  for (const auto& c : cases) {
    auto n = read_node(c.text);
    EXPECT_EQ(n.has_value(), c.ok) << c.why << ": " << c.text;
  }
}

// The two forms can be mixed at each level. Here the card is an array, its rectangle an object,
// min an array again and max an object, and the numbers lack the ".0" of the full card.
TEST(Json, ArrayFormMeansTheSame) {
  auto a = read_node(kFullCard);
  auto b = read_node(
      R"([7,3,1.5,"n","Terminal",{"min":[1,2],"max":{"x":3,"y":4}},"t","p","c",2,true,80,24,)"
      R"({"Exited":-1},5,true,false])");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
}

// A page follows the same rules as a card: the camera is required, nodes must be an array, and the
// array form must have exactly four values. A fifth value is refused, whereas an unknown key in an
// object would be skipped, since a position has no name to skip it by.
TEST(Json, PageAndCameraRecords) {
  auto j = parse_json(R"({"id":1,"name":"P","nodes":[],"cam":{"pos":{"x":-600.0,"y":-400.0},"zoom":1.0}})");
  ASSERT_TRUE(j);
  auto p = page_from_json(*j);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->cam, Camera{});
  EXPECT_EQ(to_json(*p).dump(), j->dump());
  EXPECT_TRUE(page_from_json(*parse_json(R"([1,"P",[],[[0,0],2]])")));
  EXPECT_FALSE(page_from_json(*parse_json(R"({"id":1,"name":"P","nodes":[]})")));
  EXPECT_FALSE(page_from_json(*parse_json(R"({"id":1,"name":"P","nodes":{},"cam":[[0,0],1]})")));
  EXPECT_FALSE(page_from_json(*parse_json(R"([1,"P",[],[[0,0],2],5])")));
}

// A float must be printed as a float. Widened to double, 0.1f is 0.10000000149011612, and that
// longer text would also read back correctly, so the round trip alone would not notice it. The
// order is a double already and is searched for separately.
TEST(Json, FloatsInShortestForm) {
  Node n = card(1);
  n.rect = Rect{{0.1f, -2.5f}, {1e-7f, 3.4028235e38f}};
  n.order = 0.1;
  auto text = to_json(n).dump();
  EXPECT_NE(text.find(R"("min":{"x":0.1,"y":-2.5})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("order":0.1,)"), std::string::npos) << text;
  auto back = node_from_json(*parse_json(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rect, n.rect);
}

TEST(Json, EveryFloatRoundTrips) {
  // Random bit patterns cover subnormals, extremes and long mantissas.
  std::mt19937_64 rng(11);
  for (int i = 0; i < 20000; ++i) {
    // The cast keeps the low 32 bits of the random number, so each float bit pattern is equally
    // likely.
    auto f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    // One pattern in 256 has all exponent bits set and is an infinity or a NaN, about 78 of the
    // 20000. Those take another written form, which NonFiniteValuesStayReadable covers.
    if (!std::isfinite(f)) continue;
    auto text = json_f32(f).dump();
    auto back = f32_from_json(*parse_json(text));
    ASSERT_TRUE(back) << text;
    // Bits are compared because == would let -0 come back as 0.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(f)) << text;
  }
}

// The streamed writer prints a card's coordinates in their shortest form:
// the text reads back to the very same floats, and is never longer than the
// JSON library's dump() of the same card (whose double printer is not always
// shortest: -0.6858321f comes out as -0.6858320999999999). Random floats and
// the forms at the edges of the short paths (whole numbers up to 15 digits,
// -0, small fractions, exponents).
TEST(Json, StreamedCoordinatesAreShortestAndExact) {
  // Some of these literals are not what they seem as floats: 16777217 is 2^24 + 1 and rounds to
  // 16777216, and 1e-45f becomes the smallest subnormal.
  std::vector<float> values = {0.0f,     -0.0f,    1.0f,      -1.0f,    0.1f,          120.5f,    -600.0f,
                               1e-4f,    1.2e-5f,  0.00012f,  1e7f,     123456789.0f,  1e15f,     1e16f,
                               9.99e14f, 3.4e38f,  1.17e-38f, 1e-45f,   16777217.0f,   0.3333333f};
  std::mt19937_64 rng(12);
  for (int i = 0; i < 20000; ++i) {
    auto f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    if (std::isfinite(f)) values.push_back(f);
    // Plain coordinates as people make them: whole and half units.
    values.push_back(float(std::int32_t(rng() % 2000001) - 1000000) / 2);
  }
  auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  // Each pair fills min as (x, y) and max as (y, x), so both values pass through both coordinate
  // positions. The bound i + 1 drops a last value without a partner.
  for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
    Node n = card(1);
    n.rect = Rect{{values[i], values[i + 1]}, {values[i + 1], values[i]}};
    std::string streamed;
    append_json(streamed, n);
    const std::string dumped = to_json(n).dump();
    // Identical text needs no further check here, as EveryFloatRoundTrips covers the library's
    // form. Where the texts differ, the streamed one must be no longer and must read back to the
    // same bits.
    if (streamed == dumped) continue;
    ASSERT_LE(streamed.size(), dumped.size()) << streamed;
    auto back = parse_json(streamed);
    ASSERT_TRUE(back) << streamed;
    auto m = node_from_json(*back);
    ASSERT_TRUE(m) << streamed;
    EXPECT_EQ(bits(m->rect.min.x), bits(values[i])) << streamed;
    EXPECT_EQ(bits(m->rect.min.y), bits(values[i + 1])) << streamed;
    EXPECT_EQ(bits(m->rect.max.x), bits(values[i + 1])) << streamed;
    EXPECT_EQ(bits(m->rect.max.y), bits(values[i])) << streamed;
  }
}

// JSON has no number for infinity or NaN, so these values travel in another form, such as the
// string "-Infinity". The spelling is matched exactly: "nan" is refused.
TEST(Json, NonFiniteValuesStayReadable) {
  Node n = card(1);
  n.order = kNaN;
  n.rect = Rect{{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()},
                {std::numeric_limits<float>::quiet_NaN(), 0}};
  Page p = test::page_of({n});
  p.cam.zoom = std::numeric_limits<float>::infinity();
  auto text = to_json(p).dump();
  auto back = page_from_json(*parse_json(text));
  ASSERT_TRUE(back) << text;
  const Node& m = back->nodes[0];
  // Fields are checked one by one because a page that holds a NaN never equals its copy.
  EXPECT_TRUE(std::isnan(m.order));
  EXPECT_EQ(m.rect.min.x, std::numeric_limits<float>::infinity());
  EXPECT_EQ(m.rect.min.y, -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(m.rect.max.x));
  EXPECT_EQ(back->cam.zoom, std::numeric_limits<float>::infinity());
  // null, as other writers render NaN, reads as NaN.
  EXPECT_TRUE(std::isnan(f64_from_json(Json(nullptr)).value()));
  EXPECT_EQ(f64_from_json(Json("-Infinity")).value(), -kInf);
  EXPECT_FALSE(f64_from_json(Json("nan")));
}

// A finite number beyond the range of float becomes an infinity of the same sign and is not an
// error. C++ leaves a plain cast of such a double undefined. As a double, 3.4028235e38 lies
// slightly above the largest float and must still round down to it.
TEST(Json, HugeNumbersNarrowToF32Safely) {
  EXPECT_EQ(f32_from_json(Json(1e300)).value(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(f32_from_json(Json(-1e39)).value(), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(f32_from_json(Json(3.4028235e38)).value(), std::numeric_limits<float>::max());
  EXPECT_EQ(f32_from_json(Json(18446744073709551615ull)).value(), 18446744073709551615.0f);
}

TEST(Json, RandomPagesRoundTrip) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 20; ++i) {
    Page p = test::random_page(rng, rng() % 100, 40);
    // None of 0.3f, 1.7f and their like is exact in binary, so a writer that cut digits would fail
    // the comparison below.
    p.cam = Camera{{0.3f, -7.25f}, 1.7f};
    auto text = to_json(p).dump();
    auto back = page_from_json(*parse_json(text));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, p);
  }
}

TEST(Json, DeepNestingIsRefusedWithoutCrashing) {
  // Puts depth openers around a single 1, so depth is exactly the number of levels the parser has
  // to enter.
  auto nested = [](std::size_t depth, bool objects, std::string_view tail) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += objects ? R"({"a":)" : "[";
    s += "1";
    for (std::size_t i = 0; i < depth; ++i) s += objects ? "}" : "]";
    return s + std::string(tail);
  };
  // Arrays and objects are both tried right at the limit: kMaxJsonDepth levels are accepted and
  // one more is refused with a message that names the cause.
  for (bool objects : {false, true}) {
    EXPECT_TRUE(parse_json(nested(kMaxJsonDepth, objects, ""))) << objects;
    auto over = parse_json(nested(kMaxJsonDepth + 1, objects, ""));
    ASSERT_FALSE(over) << objects;
    EXPECT_NE(over.error().message.find("nested too deeply"), std::string::npos);
    // Far deeper than any stack, followed by a sibling that makes the
    // enclosing object grow.
    std::string huge = R"({"a":)" + nested(200000, objects, "") + R"(,"b":1})";
    EXPECT_FALSE(parse_json(huge)) << objects;
  }
}

// Text that is valid UTF-8 is kept as a JSON string, and other bytes become an object with their
// hex digits under "bytes". The last sample is ordinary text that looks like such an object and
// must still come back as text. In "a\0b" the length is given because the constructor would
// otherwise stop at the zero byte.
TEST(Json, TextThatIsNotUtf8KeepsItsBytes) {
  for (std::string bytes : {std::string("caf\xE9.txt"), std::string("\xFF\xFE"), std::string("a\0b", 3),
                            std::string("\xC3\xA9 ok"), std::string(R"({"bytes":"00"})")}) {
    Json j = json_text(bytes);
    std::string dumped = j.dump();
    auto back = text_from_json(*parse_json(dumped), "t");
    ASSERT_TRUE(back) << dumped;
    EXPECT_EQ(*back, bytes);
    std::string streamed;
    append_json_text(streamed, bytes);
    EXPECT_EQ(streamed, dumped);
  }
  EXPECT_TRUE(json_text("plain").is_string());
  EXPECT_FALSE(text_from_json(*parse_json(R"({"bytes":"zz"})"), "t"));
  // The object form allows no second key, unlike the records, where unknown keys are skipped.
  EXPECT_FALSE(text_from_json(*parse_json(R"({"bytes":"00","x":1})"), "t"));
}

// Characters that need escaping, at every offset of texts long enough for
// the writer's eight-byte skip: the same bytes as the library's dump().
TEST(Json, StreamedEscapesWherever) {
  // JSON requires escapes up to 0x1f, so 0x1f and the space stand on either side of that limit.
  // The zero byte is built by count because a literal would give an empty string.
  for (std::string special : {std::string("\""), std::string("\\"), std::string("\n"), std::string(1, '\0'),
                              std::string("\x1f"), std::string("\x7f"), std::string("\xC3\xA9"), std::string(" ")}) {
    // Offsets 0 to 17 cover each position within two eight-byte blocks and go a little beyond. The
    // nine letters after the special character leave room for another skip before it occurs again.
    for (std::size_t before = 0; before <= 17; ++before) {
      const std::string text = std::string(before, 'a') + special + std::string(9, 'b') + special;
      std::string streamed;
      append_json_text(streamed, text);
      ASSERT_EQ(streamed, Json(text).dump()) << before;
    }
  }
}

// With 5000 keys already present, "k0x" is new although it starts like "k0", and "k4321" is a
// repeat from deep inside the object. Each generated key ends in a comma, so one more key can be
// added directly.
TEST(Json, ManyKeysStillFindDuplicates) {
  std::string text = "{";
  for (int i = 0; i < 5000; ++i) text += "\"k" + std::to_string(i) + "\":0,";
  EXPECT_TRUE(parse_json(text + "\"k0x\":1}"));
  EXPECT_FALSE(parse_json(text + "\"k4321\":1}"));
}

}  // namespace
}  // namespace doc
