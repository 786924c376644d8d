// The trust files (exact bytes, the strict reader, the kept-aside case) and
// the host-key check a join runs when its code arrives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/file.hpp"
#include "test_files.hpp"
#include "ui/share/state.hpp"
#include "ui/share/trust.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ui::knock;

using test_support::slurp;

struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string t = (fs::temp_directory_path() / "qm-share-XXXXXX").string();
    path = mkdtemp(t.data());
  }
  ~TempFolder() { fs::remove_all(path); }
};

const std::string kA(64, 'a'), kB(64, 'b');

TEST(TrustFiles, AllowedMacsBytesAreExact) {
  EXPECT_EQ(to_json(std::vector<AllowedMac>{}), "[]");
  EXPECT_EQ(to_json(std::vector<AllowedMac>{{kA, "Ann's \"laptop\"\n", 1700000000}, {kB, "Bo", 0}}),
            "[\n  {\n    \"key\": \"" + kA +
                "\",\n    \"name\": \"Ann's \\\"laptop\\\"\\n\",\n    \"added\": 1700000000\n  },\n  {\n    \"key\": \"" +
                kB + "\",\n    \"name\": \"Bo\",\n    \"added\": 0\n  }\n]");
}

TEST(TrustFiles, KnownHostsBytesAreExact) {
  EXPECT_EQ(to_json(std::vector<KnownHost>{}), "[]");
  EXPECT_EQ(to_json(std::vector<KnownHost>{{"Zoë", kA}}),
            "[\n  {\n    \"name\": \"Zoë\",\n    \"fingerprint\": \"" + kA + "\"\n  }\n]");
}

TEST(TrustFiles, StrictReaderTable) {
  struct Case {
    const char* text;
    bool ok;
    std::size_t n;
  } cases[] = {
      {"[]", true, 0},
      {" \n[ ]\n ", true, 0},
      {R"([{"key":"k","name":"n","added":5}])", true, 1},
      {R"([{"added":5,"name":"n","key":"k","extra":true}])", true, 1},  // other keys are ignored
      {R"([["k","n",5]])", true, 1},                                    // an element as its field values
      {R"([{"key":"k","name":"n"}])", false, 0},                        // "added" missing
      {R"([{"key":"k","name":"n","added":-1}])", false, 0},
      {R"([{"key":"k","name":"n","added":1.5}])", false, 0},
      {R"([{"key":"k","key":"k","name":"n","added":1}])", false, 0},  // a key given twice
      {R"([{"key":"k","name":"n","added":1}] x)", false, 0},          // something after the list
      {R"({"key":"k"})", false, 0},
      {R"([["k","n"]])", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    auto r = parse_allowed(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    if (r) {
      EXPECT_EQ(r->size(), c.n) << c.text;
    }
  }
  EXPECT_TRUE(parse_known(R"([{"name":"a","fingerprint":"f"},["b","g"]])").has_value());
  EXPECT_FALSE(parse_known(R"([{"name":"a"}])").has_value());
}

TEST(TrustFiles, RoundTripsThroughTheReader) {
  std::vector<AllowedMac> list{{kA, "Ann", 1}, {kB, "日本語の名前", 2}};
  EXPECT_EQ(parse_allowed(to_json(list)), list);
  std::vector<KnownHost> hosts{{"a", kA}, {"b\tc", kB}};
  EXPECT_EQ(parse_known(to_json(hosts)), hosts);
}

TEST(TrustFiles, AnUnreadableAllowedListIsKeptAsideNotOverwritten) {
  TempFolder tmp;
  const fs::path file = tmp.path / "allowed-macs.json";
  // One bad entry (no "added") makes the whole list unreadable.
  const std::string damaged = R"([{"key":")" + kA + R"(","name":"Ann","added":1},{"key":")" + kB + R"(","name":"Bo"}])";
  ASSERT_TRUE(base::write_file_atomic(file, damaged, {0600, ".tmp", false}).has_value());
  EXPECT_EQ(read_allowed(file).state, AllowedFile::State::Unclean);
  EXPECT_TRUE(read_allowed(file).list.empty());

  auto r = save_allowed(file, {{kB, "Bo", 7}});
  ASSERT_TRUE(r.aside.has_value());
  EXPECT_TRUE(r.written);
  EXPECT_EQ(r.aside->filename(), "allowed-macs.unreadable-1.json");
  EXPECT_EQ(slurp(*r.aside), damaged);  // the user's entries survive byte for byte
  EXPECT_EQ(slurp(file), to_json(std::vector<AllowedMac>{{kB, "Bo", 7}}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A clean file is simply replaced; nothing more is set aside.
  auto again = save_allowed(file, {});
  EXPECT_FALSE(again.aside.has_value());
  EXPECT_EQ(slurp(file), "[]");
  EXPECT_EQ(read_allowed(file).state, AllowedFile::State::Clean);
  EXPECT_EQ(read_allowed(tmp.path / "missing.json").state, AllowedFile::State::Missing);
}

TEST(TrustFiles, KnownHostsKeepOneEntryPerNameAndAtMost200) {
  std::vector<KnownHost> list;
  for (int i = 0; i < 200; ++i) list.push_back({"host" + std::to_string(i), kA});
  auto next = remembered(list, "new", kB);
  ASSERT_EQ(next.size(), 200u);
  EXPECT_EQ(next.front().name, "host1");  // the oldest went
  EXPECT_EQ(next.back(), (KnownHost{"new", kB}));
  auto moved = remembered(next, "host5", kB);
  EXPECT_EQ(moved.size(), 200u);
  EXPECT_EQ(moved.back(), (KnownHost{"host5", kB}));
  EXPECT_EQ(std::count_if(moved.begin(), moved.end(), [](const KnownHost& h) { return h.name == "host5"; }), 1);

  TempFolder tmp;
  const fs::path file = tmp.path / "known-hosts.json";
  ASSERT_TRUE(base::write_file_atomic(file, to_json(moved), {0600, ".tmp", false}).has_value());
  EXPECT_EQ(known_fingerprint_in(file, "host5"), kB);
  EXPECT_EQ(known_fingerprint_in(file, "HOST5"), std::nullopt);  // names compare byte for byte
  EXPECT_FALSE(known_fingerprint(false, "host5").has_value());   // nothing is read unless live
}

TEST(TrustFiles, NamesAreCutByCharacters) {
  std::string s;
  for (int i = 0; i < 100; ++i) s += "é";
  EXPECT_EQ(first_chars(s, 80).size(), 160u);
  EXPECT_EQ(first_chars("abc", 80), "abc");
  // Peer names are cleaned again and cut before they are stored or drawn.
  EXPECT_EQ(ui::share::peer_name("  Ann\x1b[31m\xe2\x80\xae  "), "Ann [31m");
  EXPECT_EQ(ui::share::peer_name(std::string(120, 'x')).size(), 80u);
}

// The host-key check of a join's code step: the key tag of the beacon, the
// pin of a reconnect, the fingerprint remembered under the host's name, the
// "Join anyway" choice and the exemption for another computer of the same
// teammate.
TEST(HostKeyTrust, Table) {
  const std::string key = "abcdef0123456789" + std::string(48, '1');  // the key the host presented
  const std::string other = "ffffffffffffffff" + std::string(48, '2');
  auto team = [&](std::string_view hex) -> std::optional<std::string> {
    if (hex == key || hex == other) return std::string("user-ann");
    return std::nullopt;
  };
  struct Case {
    const char* what;
    std::optional<std::string> tag, pin, remembered;
    bool anyway;
    bool teammate;
    std::optional<std::string_view> expect;
  } cases[] = {
      {"first join, nothing remembered", "abcdef0123456789", {}, {}, false, false, {}},
      {"joined before, same key", "abcdef0123456789", {}, key, false, false, {}},
      {"by address, nothing known", {}, {}, {}, false, false, {}},
      {"host key changed", "abcdef0123456789", {}, other, false, false, kChangedHost},
      {"host key changed, join anyway", "abcdef0123456789", {}, other, true, false, {}},
      {"beacon tag does not match the key", "0000000000000000", {}, {}, false, false, kImpersonation},
      {"tag mismatch wins over join anyway", "0000000000000000", {}, other, true, false, kImpersonation},
      {"teammate's other computer", "abcdef0123456789", {}, other, false, true, {}},
      {"reconnect, pinned key matches", {}, key, {}, false, false, {}},
      {"reconnect, pinned key differs", {}, other, {}, false, false, kChangedHost},
      {"pin beats the teammate exemption", {}, other, other, false, true, kChangedHost},
  };
  for (const auto& c : cases) {
    KeyCheck k;
    k.key_tag = c.tag;
    k.pin = c.pin;
    k.remembered = c.remembered;
    k.anyway = c.anyway;
    if (c.teammate) k.teammate_user = team;
    auto got = check_host_key(k, key);
    if (c.expect)
      EXPECT_EQ(got, std::string(*c.expect)) << c.what;
    else
      EXPECT_EQ(got, std::nullopt) << c.what;
  }
}

}  // namespace
