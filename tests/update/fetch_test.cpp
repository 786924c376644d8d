// Download, verification and staging against the local release server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/bundle.hpp"
#include "platform/update_fetch.hpp"
#include "update/fake_bundle.hpp"
#include "update/test_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace pu = platform::update;
using qmtest::BodyMode;
using qmtest::Variant;

// Runs pu::fetch_update against a local release server and checks what it returns, what it leaves
// in the cache and how often the archive was requested. SetUp installs a signed 0.2.1 bundle,
// points config at the server and publishes a good 0.3.0 archive. A test then changes one
// condition (archive contents, body mode, HTTP status or config) and compares the exact message.
// Manifest and archive are tied together by sha and size, which publish() must fill before
// manifest() reads them.
constexpr const char* kArchive = "v0.3.0/Quillmesh-0.3.0.zip";

class FetchTest : public ::testing::Test {
 protected:
  qmtest::TestServer server;
  qmtest::TempDir tmp;
  qmtest::TestKey key = qmtest::TestKey::make();
  fs::path running;
  pu::Config config;
  platform::http::Progress progress;
  // Hash and length of the archive published last. manifest() copies them, so a test can alter sha
  // alone and announce a hash the served bytes don't have.
  std::string sha;
  std::size_t size = 0;

  void SetUp() override {
    qmtest::FakeBundle me;
    me.version = "0.2.1";
    running = qmtest::make_bundle(tmp.path() / "installed", me, key);
    config.base_url = server.base_url();
    config.release_key = key.public_hex;
    config.cache_dir = tmp.path() / "cache/Quillmesh/updates";
    config.check_timeout = std::chrono::milliseconds(3000);
    config.connect_timeout = std::chrono::milliseconds(3000);
    config.download_timeout = std::chrono::milliseconds(5000);
    // 1u << 20 is 1,048,576 bytes. RefusedArchives runs its ZipBomb and ManyEntries variants under
    // these two limits.
    config.limits.max_bytes = 1u << 20;
    config.limits.max_entries = 1000;
    publish(Variant::Good);
  }

  // Replaces the archive and sends a fresh Switches, so a status or body mode set by an earlier
  // step doesn't carry over. The manifest keeps the size and hash of the whole zip whatever the
  // mode is.
  void publish(Variant v, BodyMode mode = BodyMode::Normal) {
    fs::path scratch = tmp.path() / "scratch";
    fs::create_directories(scratch);
    std::string zip = qmtest::make_release_zip(scratch, {}, key, v);
    sha = qmtest::sha256_hex(zip);
    size = zip.size();
    server.put_file(kArchive, zip);
    qmtest::Switches s;
    s.manifest_body = manifest().dump();
    s.archive_mode = mode;
    server.set(s);
  }

  // Only the version field follows the argument: a manifest for 0.2.1 still names the 0.3.0
  // archive.
  nlohmann::json manifest(const std::string& version = "0.3.0") {
    return {{"version", version}, {"zip", {{"url", server.release_url(kArchive)}, {"size", size}, {"sha256", sha}}}};
  }

  pu::FetchResult fetch() { return pu::fetch_update(running, progress, config); }

  // A successful fetch gives a placeholder text, so a comparison with an expected message fails
  // readably instead of reading an error that isn't there.
  std::string fetch_error() {
    auto r = fetch();
    return r ? std::string("(no error)") : r.error();
  }

  fs::path staged() const { return *config.cache_dir / "0.3.0/Quillmesh.app"; }
};

TEST_F(FetchTest, StagesThenReuses) {
  auto r = fetch();
  ASSERT_TRUE(r) << r.error();
  // The result has two levels: an error, or an optional that is empty when nothing newer exists.
  // Both must be checked before release and path are read.
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->release.version, "0.3.0");
  EXPECT_EQ((*r)->path, staged());
  EXPECT_TRUE(pu::verify(staged(), qmtest::kIdentifier, "0.3.0", key.public_key));
  EXPECT_EQ(progress.received.load(), size);
  EXPECT_EQ(progress.total.load(), size);
  EXPECT_FALSE(fs::exists(*config.cache_dir / "0.3.0/update.zip"));
  EXPECT_FALSE(fs::exists(*config.cache_dir / "0.3.0/unpacked"));
  EXPECT_EQ(server.archive_hits(), 1);

  // The same version again: no archive request, counters at 1.
  platform::http::Progress again;
  // Uses its own Progress, because the fixture's already holds the byte counts of the first
  // download.
  r = pu::fetch_update(running, again, config);
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ(again.received.load(), 1u);
  EXPECT_EQ(again.total.load(), 1u);
  EXPECT_EQ(server.archive_hits(), 1);

  // A staged copy changed since is thrown away and downloaded again.
  qmtest::write_text(staged() / "Contents/Resources/notes.txt", "tampered\n");
  r = fetch();
  ASSERT_TRUE(r && r->has_value());
  // The second request shows that reuse depends on the staged files still verifying, not just on
  // the folder being there.
  EXPECT_EQ(server.archive_hits(), 2);
  EXPECT_TRUE(pu::verify(staged(), qmtest::kIdentifier, "0.3.0", key.public_key));
}

TEST_F(FetchTest, NothingNewerOrManifestFailure) {
  qmtest::Switches s;
  // The manifest offers the version already running, so the fetch succeeds with an empty optional.
  s.manifest_body = manifest("0.2.1").dump();
  server.set(s);
  auto r = fetch();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  s.manifest_status = 503;
  server.set(s);
  EXPECT_EQ(fetch_error(), "The update server answered with an error (503). Try again later.");
  EXPECT_EQ(server.archive_hits(), 0);
}

TEST_F(FetchTest, BodyFailures) {
  struct Case {
    BodyMode mode;
    const char* error;
  };
  const Case cases[] = {
      {BodyMode::Long, "The download was bigger than the release. Try again later."},
      {BodyMode::Short, "The download was cut short. Try again."},
      {BodyMode::Chunked, "The download was cut short. Try again."},
      {BodyMode::Truncated, "Couldn't download the update. Check your connection and try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    publish(Variant::Good, c.mode);
    EXPECT_EQ(fetch_error(), c.error);
    EXPECT_FALSE(fs::exists(staged()));
  }
  publish(Variant::Good);
  qmtest::Switches s = server.switches();
  s.archive_status = 500;
  server.set(s);
  EXPECT_EQ(fetch_error(), "Couldn't download the update. Check your connection and try again.");

  publish(Variant::Good);
  s = server.switches();
  // Swaps the first hex digit for another valid one: "3f.." becomes "0f..", "0a.." becomes "1a..".
  // The size still matches, so only the hash comparison can fail.
  sha[0] = sha[0] == '0' ? '1' : '0';
  s.manifest_body = manifest().dump();
  server.set(s);
  EXPECT_EQ(fetch_error(), "The download didn't match the release. Try again.");
}

TEST_F(FetchTest, SlowBodyTimesOut) {
  publish(Variant::Good);
  qmtest::Switches s = server.switches();
  s.archive_mode = BodyMode::Slow;
  s.slow_delay = std::chrono::milliseconds(400);
  server.set(s);
  // The 400 ms delay is longer than this 150 ms limit, and the timeout gives the same message as a
  // lost connection.
  config.download_timeout = std::chrono::milliseconds(150);
  EXPECT_EQ(fetch_error(), "Couldn't download the update. Check your connection and try again.");
}

TEST_F(FetchTest, RefusedArchives) {
  struct Case {
    Variant variant;
    const char* error;
  };
  const Case cases[] = {
      {Variant::WrongIdentifier, "The download isn't quillmesh."},
      {Variant::WrongVersion, "The download is a different version than the release."},
      {Variant::BadSignature, "The download's signature isn't valid."},
      {Variant::OtherKey, "The download's signature isn't valid."},
      {Variant::UnlistedFile, "The download's signature isn't valid."},
      {Variant::DotDotEntry, "Couldn't unpack the update."},
      {Variant::EscapingLink, "Couldn't unpack the update."},
      {Variant::WrongTop, "Couldn't unpack the update."},
      {Variant::ZipBomb, "Couldn't unpack the update."},
      {Variant::ManyEntries, "Couldn't unpack the update."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.variant));
    // Size and hash are computed anew for each variant, so the transfer checks pass and the
    // refusal comes from unpacking or from verifying the bundle.
    publish(c.variant);
    EXPECT_EQ(fetch_error(), c.error);
    EXPECT_FALSE(fs::exists(staged()));
    EXPECT_FALSE(fs::exists(*config.cache_dir / "0.3.0/update.zip"));
  }
}

TEST_F(FetchTest, LocalFailures) {
  // Restored between steps so that each failure has one cause. Removing Info.plist comes last,
  // because restoring config can't bring the file back.
  auto saved = config;
  config.release_key = "not a key";
  EXPECT_EQ(fetch_error(), "This copy's signature is unreadable.");
  config = saved;
  config.cache_dir.reset();
  EXPECT_EQ(fetch_error(), "Couldn't find your home folder.");
  config = saved;
  qmtest::write_text(tmp.path() / "plainfile", "x");
  config.cache_dir = tmp.path() / "plainfile/updates";
  EXPECT_EQ(fetch_error(), "Couldn't make room for the update.");
  config = saved;
  fs::remove(running / "Contents/Info.plist");
  EXPECT_EQ(fetch_error(), "Couldn't read this copy's app bundle.");
}

TEST(UpdateCache, FollowsXdgThenHome) {
  const char* old_xdg = std::getenv("XDG_CACHE_HOME");
  const char* old_home = std::getenv("HOME");
  // Copies the values, since later setenv calls may invalidate the pointers getenv returned.
  std::string xdg = old_xdg ? old_xdg : "", home = old_home ? old_home : "";
  ::setenv("XDG_CACHE_HOME", "/x/cache", 1);
  EXPECT_EQ(platform::bundle::update_cache_dir(), fs::path("/x/cache/Quillmesh/updates"));
  ::setenv("XDG_CACHE_HOME", "relative", 1);
  ::setenv("HOME", "/home/q", 1);
  // A relative XDG_CACHE_HOME is passed over and HOME decides.
  EXPECT_EQ(platform::bundle::update_cache_dir(), fs::path("/home/q/.cache/Quillmesh/updates"));
  ::unsetenv("XDG_CACHE_HOME");
  ::setenv("HOME", "", 1);
  EXPECT_EQ(platform::bundle::update_cache_dir(), std::nullopt);
  if (old_xdg) ::setenv("XDG_CACHE_HOME", xdg.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
}

}  // namespace
