// The release check against a local release server: every field rule of the
// manifest, every status the server may answer with, and version order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/update_check.hpp"
#include "update/test_server.hpp"

namespace {

namespace pu = platform::update;
using nlohmann::json;

constexpr const char* kSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* kUnreadable = "The latest release has an unreadable version.";
constexpr const char* kUntrusted = "The latest release's download isn't one quillmesh trusts.";
constexpr const char* kUnexpected = "The update server sent something unexpected.";
constexpr const char* kUnreachable = "Couldn't reach the update server. Check your connection and try again.";

class CheckTest : public ::testing::Test {
 protected:
  qmtest::TestServer server;
  pu::Config config() {
    pu::Config c;
    c.base_url = server.base_url();
    c.check_timeout = std::chrono::milliseconds(2000);
    return c;
  }
  // A manifest that passes each rule; tests then spoil one field. The version is a json value so
  // that a number can be passed too, and the archive's address must lie under this server's
  // release root or it would count as untrusted.
  json manifest(json version = "0.3.0") {
    return json{{"version", version},
                {"zip", {{"url", server.release_url("v0.3.0/app-0.3.0.zip")}, {"size", 1234}, {"sha256", kSha}}},
                {"notes", "## New\n- things"}};
  }
  // Replaces the server's switches as a whole before the request, so no status, body or delay from
  // an earlier call carries over.
  pu::CheckResult serve(const std::string& body, int status = 200) {
    qmtest::Switches s;
    s.manifest_status = status;
    s.manifest_body = body;
    server.set(s);
    return pu::latest_release(config());
  }
  // A bare string literal converts equally well to std::string and to json, so callers wrap plain
  // bodies in std::string to pick the overload above.
  pu::CheckResult serve(const json& doc, int status = 200) { return serve(doc.dump(), status); }
};

TEST_F(CheckTest, NewerReleaseCarriesArchiveFactsAndUserAgent) {
  auto r = serve(manifest());
  ASSERT_TRUE(r.has_value()) << r.error();
  // The outer result says the check itself worked, the inner optional that a newer release exists;
  // being up to date is an empty optional, not an error.
  ASSERT_TRUE(r->has_value());
  const auto& rel = **r;
  EXPECT_EQ(rel.release.version, "0.3.0");
  EXPECT_EQ(rel.release.notes, "## New\n- things");
  EXPECT_EQ(rel.release.link, server.release_url("v0.3.0/app-0.3.0.zip"));
  EXPECT_EQ(rel.archive.url, rel.release.link);
  EXPECT_EQ(rel.archive.sha256, kSha);
  EXPECT_EQ(rel.archive.size, 1234u);
  EXPECT_EQ(server.last_user_agent(), "quillmesh/0.2.1");
}

TEST_F(CheckTest, VersionsTable) {
  struct Case {
    json version;
    enum { Newer, NotNewer, Unreadable } want;
  };
  // The running version is 0.2.1. A manifest version must be exactly three plain numbers of at
  // most six digits (999999 passes, 1234567 doesn't), without leading zeros, prefix or suffix.
  // That is stricter than parts, which accepts a leading v and a pre-release.
  const Case cases[] = {
      {"0.2.1", Case::NotNewer},      {"0.2.0", Case::NotNewer},       {"0.0.0", Case::NotNewer},
      {"0.2.2", Case::Newer},         {"1.0.0", Case::Newer},          {"0.2.10", Case::Newer},
      {"999999.0.0", Case::Newer},    {"1.2", Case::Unreadable},       {"1.2.3.4", Case::Unreadable},
      {"01.2.3", Case::Unreadable},   {"1.2.3-beta", Case::Unreadable}, {"v1.2.3", Case::Unreadable},
      {"1234567.0.0", Case::Unreadable}, {1.2, Case::Unreadable},      {"", Case::Unreadable},
  };
  for (const auto& c : cases) {
    auto r = serve(manifest(c.version));
    SCOPED_TRACE(c.version.dump());
    switch (c.want) {
      case Case::Newer: ASSERT_TRUE(r && r->has_value()); break;
      case Case::NotNewer: ASSERT_TRUE(r && !r->has_value()); break;
      case Case::Unreadable: ASSERT_FALSE(r); EXPECT_EQ(r.error(), kUnreadable); break;
    }
  }
  json missing = manifest();
  missing.erase("version");
  EXPECT_EQ(serve(missing).error(), kUnreadable);
}

TEST_F(CheckTest, ArchiveFactsTable) {
  struct Case {
    const char* field;
    json value;
    bool ok;
  };
  // The size must be a whole JSON number from 1 to 1073741824, which is 2^30; one more is refused.
  // The hash must be exactly 64 lowercase hex digits, so capitals or a g spoil it.
  const Case cases[] = {
      {"size", 0, false},          {"size", -1, false},         {"size", 1.5, false},
      {"size", 1073741825, false}, {"size", "100", false},      {"size", 1, true},
      {"size", 1073741824, true},  {"sha256", std::string(kSha).substr(0, 63), false},
      {"sha256", std::string(kSha) + "0", false},
      {"sha256", "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef", false},
      {"sha256", "g123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", false},
      {"url", "https://elsewhere.example/storage/v1/object/public/releases/stable/app.zip", false},
      {"url", 7, false},
  };
  for (const auto& c : cases) {
    json m = manifest();
    m["zip"][c.field] = c.value;
    SCOPED_TRACE(std::string(c.field) + "=" + c.value.dump());
    auto r = serve(m);
    if (c.ok) {
      EXPECT_TRUE(r && r->has_value());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), kUntrusted);
    }
  }
  json nozip = manifest();
  nozip["zip"] = "x";
  EXPECT_EQ(serve(nozip).error(), kUntrusted);
}

TEST(DownloadUrlOk, TrustRule) {
  const std::string base = "https://abc.supabase.co";
  const std::string root = base + "/storage/v1/object/public/releases/stable/";
  EXPECT_TRUE(pu::download_url_ok(root + "v0.3.0/app-0.3.0.zip", base));
  EXPECT_TRUE(pu::download_url_ok(root + "Quillmesh_0.3.0.dmg", base));
  // Each one breaks the rule in its own way: another host, plain http, no file name, a dot or
  // empty path segment, a trailing slash, an escape, a query, a fragment, a length of 1024
  // characters, or a path outside releases/stable.
  const std::vector<std::string> bads = {std::string("https://abd.supabase.co/storage/v1/object/public/releases/stable/a.zip"),
        "http://abc.supabase.co/storage/v1/object/public/releases/stable/a.zip", root, root + "v0.3.0/../a.zip",
        root + "v0.3.0//a.zip", root + "v0.3.0/", root + "a%20b.zip", root + "a.zip?x=1", root + "a.zip#f",
        root + "./a.zip", root + std::string(1024 - root.size(), 'a'), base + "/storage/v1/object/public/releases/a.zip"};
  for (const auto& bad : bads) {
    EXPECT_FALSE(pu::download_url_ok(bad, base)) << bad;
  }
  EXPECT_TRUE(pu::download_url_ok(root + std::string(1023 - root.size(), 'a'), base));
}

TEST_F(CheckTest, LinkAndNotes) {
  json m = manifest();
  m["dmg"] = {{"url", server.release_url("Quillmesh-0.3.0.dmg")}};
  EXPECT_EQ((*serve(m))->release.link, server.release_url("Quillmesh-0.3.0.dmg"));
  // A dmg on a foreign host costs just the link, which falls back to the archive; a foreign
  // archive address fails the whole check.
  m["dmg"] = {{"url", "https://elsewhere.example/x.dmg"}};
  EXPECT_EQ((*serve(m))->release.link, server.release_url("v0.3.0/app-0.3.0.zip"));

  std::string long_notes;
  // Makes 5000 characters in 7500 bytes. The limit of 4000 counts characters, so the cut falls at
  // 6000 bytes; a byte count would give another length and could split an é.
  for (int i = 0; i < 5000; ++i) long_notes += (i % 2) ? "é" : "a";
  m["notes"] = long_notes;
  auto notes = (*serve(m))->release.notes;
  EXPECT_EQ(notes.size(), 2000u + 2 * 2000u);  // 4000 characters, half of them two bytes long
  m["notes"] = 42;
  EXPECT_EQ((*serve(m))->release.notes, "");
}

TEST_F(CheckTest, StatusesAndBodies) {
  const std::string na = std::string(pu::kNotAvailable);
  EXPECT_EQ(serve(std::string("nope"), 404).error(), na);
  // A 400 counts as not found when the body says so, by this code or, as in the next body, with
  // the text "404"; the two bodies after that don't qualify and stay plain server errors.
  EXPECT_EQ(serve(json{{"code", "NoSuchKey"}}, 400).error(), na);
  EXPECT_EQ(serve(json{{"statusCode", "404"}, {"error", "not_found"}}, 400).error(), na);
  EXPECT_EQ(serve(json{{"statusCode", 404}}, 400).error(),
            "The update server answered with an error (400). Try again later.");
  EXPECT_EQ(serve(std::string("not json"), 400).error(),
            "The update server answered with an error (400). Try again later.");
  EXPECT_EQ(serve(std::string("{}"), 503).error(), "The update server answered with an error (503). Try again later.");
  EXPECT_EQ(serve(std::string("not json")).error(), kUnexpected);
  EXPECT_EQ(serve(json::array({1, 2})).error(), kUnexpected);
  EXPECT_EQ(serve(manifest().dump() + " x").error(), kUnexpected);
  EXPECT_TRUE(serve(manifest().dump() + " \n\t").has_value());
  json big = manifest();
  big["padding"] = std::string(70000, 'p');
  EXPECT_EQ(serve(big).error(), kUnexpected);
}

TEST_F(CheckTest, NoAnswerInTime) {
  qmtest::Switches s;
  s.manifest_body = manifest().dump();
  s.manifest_delay = std::chrono::milliseconds(400);
  server.set(s);
  auto c = config();
  c.check_timeout = std::chrono::milliseconds(100);
  EXPECT_EQ(pu::latest_release(c).error(), kUnreachable);

  pu::Config closed;
  // Port 1 on the local machine normally has no listener, so the connection is refused; that reads
  // the same to the user as a timeout.
  closed.base_url = "http://127.0.0.1:1";
  EXPECT_EQ(pu::latest_release(closed).error(), kUnreachable);
}

// With no server address there is no connection to blame.
TEST(NoServer, CheckNamesTheMissingAddress) {
  pu::Config none;
  EXPECT_EQ(pu::latest_release(none).error(),
            "Updates aren't set up in this copy of quillmesh: no server address is configured.");
}

TEST(VersionParts, ReadingAndOrder) {
  // Spaces around the text, the repeated v and the build part all go; the pre-release part is
  // split at its dots.
  auto p = pu::parts("  vv1.2.3-rc.1+build.5 ");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->core, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(p->pre, (std::vector<std::string>{"rc", "1"}));
  // The last one is past the largest unsigned 64-bit number, 18446744073709551615, and must be
  // refused rather than wrap around.
  for (const char* bad : {"", "1..2", "1.2.3.4.5", "1.x", "1.2-", "1.2-a..b", "1-a.b.c.d.e", "99999999999999999999"})
    EXPECT_FALSE(pu::parts(bad)) << bad;
  // Dereferences without a check, so it may be given readable versions only.
  auto cmp = [](const char* a, const char* b) { return pu::compare(*pu::parts(a), *pu::parts(b)); };
  EXPECT_LT(cmp("0.2.9", "0.2.10"), 0);
  EXPECT_LT(cmp("0.9.9", "0.10.0"), 0);
  EXPECT_LT(cmp("1.2", "1.2.0"), 0);
  EXPECT_LT(cmp("1.0.0-rc.1", "1.0.0"), 0);
  // Within a pre-release a number sorts before a word, numbers compare by value so that 2 comes
  // before 10, and a list that is the start of a longer one comes first.
  EXPECT_LT(cmp("1.0.0-1", "1.0.0-alpha"), 0);
  EXPECT_LT(cmp("1.0.0-alpha", "1.0.0-alpha.1"), 0);
  EXPECT_LT(cmp("1.0.0-alpha.2", "1.0.0-alpha.10"), 0);
  EXPECT_LT(cmp("1.0.0-alpha", "1.0.0-beta"), 0);
  EXPECT_EQ(cmp("1.0.0+a", "1.0.0+b"), 0);
}

}  // namespace
