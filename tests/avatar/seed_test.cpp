#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <vector>

#include "avatar/seed.hpp"
#include "base/hex.hpp"

namespace {

using avatar::seed::cyrb53;
using avatar::seed::normalize_id;

nlohmann::json vectors() {
  std::ifstream in(QM_VECTORS_DIR "/cyrb53/cyrb53_vectors.json");
  std::stringstream ss;
  ss << in.rdbuf();
  return nlohmann::json::parse(ss.str());
}

TEST(Cyrb53, MatchesReferenceVectors) {
  const auto v = vectors();
  ASSERT_GE(v["cases"].size(), 50u);
  for (const auto& c : v["cases"]) {
    const std::string text = c["text"];
    const auto seed = c["seed"].get<std::uint32_t>();
    const auto want = c["hash"].get<std::uint64_t>();
    // From the UTF-8 text: code points above U+FFFF hash as two surrogates.
    EXPECT_EQ(cyrb53(text, seed), want) << c["text"].dump() << " seed " << seed;
    // From the listed UTF-16 code units (the long texts list none).
    const std::string listed = c["utf16_units_hex"];
    if (listed.starts_with("(")) continue;
    std::vector<char16_t> units;
    std::istringstream hex(listed);
    for (std::string u; hex >> u;) units.push_back(static_cast<char16_t>(std::stoul(u, nullptr, 16)));
    EXPECT_EQ(avatar::seed::cyrb53_units(units, seed), want) << c["text"].dump();
    EXPECT_EQ(want >> 32, c["hi21"].get<std::uint64_t>());
  }
  EXPECT_EQ(cyrb53("a", 0), v["published_values_reproduced"]["a"].get<std::uint64_t>());
  EXPECT_EQ(cyrb53("revenue", 1), v["published_values_reproduced"]["revenue, seed 1"].get<std::uint64_t>());
}

TEST(Cyrb53, IllFormedUtf8HashesAsReplacementCharacters) {
  EXPECT_EQ(cyrb53("a\xff" "b", 0), cyrb53("a\uFFFD" "b", 0));
  EXPECT_EQ(cyrb53("\xed\xa0\x80", 0), cyrb53("\uFFFD\uFFFD\uFFFD", 0));  // an encoded surrogate
  EXPECT_LT(cyrb53("\xf0\x9f\x98", 0), 1ull << 53);
}

TEST(NormalizeId, EquivalentSpellingsGiveOneIdentifier) {
  EXPECT_EQ(normalize_id("Ana"), "ana");
  EXPECT_EQ(normalize_id("ANA"), "ana");
  EXPECT_EQ(normalize_id(" ana\u3000"), "ana");
  EXPECT_EQ(normalize_id("\ufeff\t\u00a0Ana\u2028\u205f"), "ana");
  // Composed and decomposed accents.
  EXPECT_EQ(normalize_id("Jose\u0301"), normalize_id("Jos\u00e9"));
  EXPECT_EQ(normalize_id("JOSE\u0301"), "jos\u00e9");
  // Inner space stays; U+0085 and U+180E are not trimmed.
  EXPECT_EQ(normalize_id(" a b "), "a b");
  EXPECT_NE(normalize_id("a b"), normalize_id("ab"));
  EXPECT_EQ(normalize_id("\u0085a"), "\u0085a");
  EXPECT_EQ(normalize_id(""), "");
  EXPECT_EQ(normalize_id(std::string("\0\u00c9\0", 4)), std::string("\0\u00e9\0", 4));
  EXPECT_EQ(normalize_id(" \u3000 "), "");
}

TEST(NormalizeId, FullLowerCaseMapping) {
  // Capital I with dot above keeps its dot as a combining mark.
  EXPECT_EQ(normalize_id("\u0130stanbul"), "i\u0307stanbul");
  // Final sigma at the end of a word, medial sigma elsewhere.
  EXPECT_EQ(normalize_id("\u039f\u0394\u039f\u03a3"), "\u03bf\u03b4\u03bf\u03c2");
  EXPECT_EQ(normalize_id("\u03a3\u039f\u03a3 \u03a3"), "\u03c3\u03bf\u03c2 \u03c3");
  EXPECT_EQ(normalize_id("\u039f\u03a3\u039f"), "\u03bf\u03c3\u03bf");
  // Case-ignorable characters between the letters do not break the word.
  EXPECT_EQ(normalize_id("\u039f\u03a3'"), "\u03bf\u03c2'");
  EXPECT_EQ(normalize_id("\u039f'\u03a3"), "\u03bf'\u03c2");
  EXPECT_EQ(normalize_id("\u039f\u03a3'\u039f"), "\u03bf\u03c3'\u03bf");
  // A letter that is both cased and case-ignorable is passed over.
  EXPECT_EQ(normalize_id("\u02b0\u03a3"), "\u02b0\u03c3");
  // Simple mappings: German sharp s stays, title-case digraphs lower.
  EXPECT_EQ(normalize_id("STRA\u00dfE"), "stra\u00dfe");
  EXPECT_EQ(normalize_id("\u01c5"), "\u01c6");
  EXPECT_EQ(normalize_id("\U00010400"), "\U00010428");
}

TEST(NormalizeId, IllFormedBytesBecomeReplacementCharacters) {
  EXPECT_EQ(normalize_id("A\xc3"), "a\uFFFD");
  EXPECT_EQ(normalize_id("\xe2\x82"), "\uFFFD");
}

TEST(JsSpace, ListedCodePoints) {
  for (char32_t c : {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0xa0, 0x1680, 0x2000, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f,
                     0x3000, 0xfeff})
    EXPECT_TRUE(avatar::seed::js_space(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : {0x00, 0x08, 0x0e, 0x85, 0x180e, 0x200b, 0x41})
    EXPECT_FALSE(avatar::seed::js_space(c)) << std::hex << static_cast<unsigned>(c);
}

}  // namespace
