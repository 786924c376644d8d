// Bundles: where an installed copy may update from, reading Info.plist, the
// signature file and its checks, and unpacking release archives of every
// broken shape.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file.hpp"
#include "platform/bundle.hpp"
#include "platform/update_pack.hpp"
#include "platform/update_unpack.hpp"
#include "update/fake_bundle.hpp"

namespace {

namespace fs = std::filesystem;
namespace pu = platform::update;
namespace pb = platform::bundle;
using qmtest::Variant;

// This exact text is compared whether a file changed, the key differs or the signature file is
// gone, so the updater's wording and this constant must change together.
constexpr const char* kBadSig = "The download's signature isn't valid.";

TEST(Locate, InstalledOrNot) {
  qmtest::TempDir tmp;
  auto exe_in = [&](const std::string& app) {
    fs::path exe = tmp.path() / app / "Contents/MacOS/quillmesh";
    qmtest::write_text(exe, "x", 0755);
    return exe;
  };
  auto ok = pb::locate(exe_in("Quillmesh.app"));
  ASSERT_TRUE(ok) << ok.error();
  // The expected path is made canonical too, because the temporary folder may itself lie behind a
  // link, as /tmp does on macOS, and the plain path would then differ from the resolved one.
  EXPECT_EQ(*ok, fs::canonical(tmp.path() / "Quillmesh.app"));
  // Through a symbolic link the real bundle is found.
  fs::create_symlink(tmp.path() / "Quillmesh.app/Contents/MacOS/quillmesh", tmp.path() / "launcher");
  EXPECT_EQ(pb::locate(tmp.path() / "launcher").value(), *ok);

  // The suffix must be lowercase, come last and have a name in front of it; each of these has the
  // right folders below it but breaks that rule.
  for (const char* bad : {"Quillmesh.App", ".app", "Quillmesh", "Quillmesh.app.bak"})
    EXPECT_EQ(pb::locate(exe_in(bad)).error(), pb::kNotInstalled) << bad;
  qmtest::write_text(tmp.path() / "bin/quillmesh", "x", 0755);
  EXPECT_EQ(pb::locate(tmp.path() / "bin/quillmesh").error(), pb::kNotInstalled);
  EXPECT_EQ(pb::locate(tmp.path() / "missing/Contents/MacOS/quillmesh").error(), pb::kNotInstalled);


  // Runs where /dev/shm exists and is writable, and is passed over elsewhere. The layout is the
  // one accepted above, so the place alone makes the different answer.
  if (fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0) {
    qmtest::TempDir shm_probe;  // only for a unique name
    fs::path base = fs::path("/dev/shm") / shm_probe.path().filename();
    qmtest::write_text(base / "Quillmesh.app/Contents/MacOS/quillmesh", "x", 0755);
    EXPECT_EQ(pb::locate(base / "Quillmesh.app/Contents/MacOS/quillmesh").error(), pb::kMoveToApplications);
    // TempDir removes its own folder and not this one. The check above is an EXPECT, so a failure
    // there still reaches this line.
    fs::remove_all(base);
  }
}

TEST(Plist, ReadsScalarsOnly) {
  qmtest::TempDir tmp;
  fs::path app = tmp.path() / "Quillmesh.app";
  qmtest::write_text(app / "Contents/Info.plist",
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                     "<key>CFBundleIdentifier</key><string>  dev.quillmesh.app\n</string>"
                     "<key>Build</key><integer>42</integer><key>List</key><array/></dict></plist>");
  EXPECT_EQ(pb::plist(app, "CFBundleIdentifier"), "dev.quillmesh.app");
  EXPECT_EQ(pb::plist(app, "Build"), "42");
  // The key exists but holds an array, and that reads the same as a key that is absent.
  EXPECT_EQ(pb::plist(app, "List"), std::nullopt);
  EXPECT_EQ(pb::plist(app, "Missing"), std::nullopt);
  qmtest::write_text(app / "Contents/Info.plist", "<plist><dict><key>");
  EXPECT_EQ(pb::plist(app, "CFBundleIdentifier"), std::nullopt);
  EXPECT_EQ(pb::plist(tmp.path() / "None.app", "CFBundleIdentifier"), std::nullopt);
}

// Gives each test its own folder, key and signed bundle. Members are initialised in the order they
// are declared, so tmp, key and spec must stay above app, whose initialiser uses all three.
class Signed : public ::testing::Test {
 protected:
  qmtest::TempDir tmp;
  qmtest::TestKey key = qmtest::TestKey::make();
  qmtest::FakeBundle spec;
  fs::path app = qmtest::make_bundle(tmp.path(), spec, key);
  base::Status verify() { return pu::verify(app, qmtest::kIdentifier, "0.3.0", key.public_key); }
};

TEST_F(Signed, GoodBundleVerifies) {
  EXPECT_TRUE(verify());
  EXPECT_EQ(pu::signer(app), pu::fingerprint(key.public_key));
  EXPECT_EQ(pu::verify(app, "com.example.other", "0.3.0", key.public_key).error().message,
            "The download isn't quillmesh.");
  EXPECT_EQ(pu::verify(app, qmtest::kIdentifier, "0.3.1", key.public_key).error().message,
            "The download is a different version than the release.");
  EXPECT_EQ(pu::verify(app, qmtest::kIdentifier, "0.3.0", qmtest::TestKey::make().public_key).error().message,
            kBadSig);
}

TEST_F(Signed, AnyChangeAfterSigningIsRefused) {
  // The lambdas read the member app when they run, not when the table is built, so they act on the
  // bundle the loop has just made anew.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"changed file", [&] { qmtest::write_text(app / "Contents/Resources/notes.txt", "x\n"); }},
      {"changed mode", [&] { ::chmod((app / "Contents/Resources/notes.txt").c_str(), 0600); }},
      {"extra file", [&] { qmtest::write_text(app / "Contents/extra", ""); }},
      {"extra folder", [&] { fs::create_directory(app / "Contents/Plugins"); }},
      {"removed file", [&] { fs::remove(app / "Contents/Resources/notes.txt"); }},
      {"relinked", [&] {
         // create_symlink fails on an existing path, so the old link goes first. The new target,
         // Contents/Info.plist, is still inside the bundle, so the refusal is about the change and
         // not about escaping.
         fs::remove(app / "Contents/Resources/current.txt");
         fs::create_symlink("../Info.plist", app / "Contents/Resources/current.txt");
       }},
      {"file became link", [&] {
         // current.txt already points to notes.txt, so the two links now form a circle and neither
         // leads to a file.
         fs::remove(app / "Contents/Resources/notes.txt");
         fs::create_symlink("current.txt", app / "Contents/Resources/notes.txt");
       }},
      {"signature edited", [&] {
         auto text = *base::read_file(app / pu::kSignatureFile);
         // Needs a 0755 in the signature's text: without one, find returns npos and replace throws
         // std::out_of_range. Four characters replace four, so the rest of the file keeps its
         // place.
         text.replace(text.find("0755"), 4, "0777");
         qmtest::write_text(app / pu::kSignatureFile, text);
       }},
      {"signature garbage", [&] { qmtest::write_text(app / pu::kSignatureFile, "quillmesh-signature 1\nsig 00\n"); }},
      {"no signature", [&] { fs::remove(app / pu::kSignatureFile); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // make_bundle deletes the old folder first, so the changes don't pile up; the check that
    // follows shows that the refusal comes from this change alone.
    app = qmtest::make_bundle(tmp.path(), spec, key);
    ASSERT_TRUE(verify());
    change();
    auto r = verify();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, kBadSig);
  }
}

TEST_F(Signed, LinksMustStayInside) {
  // Escaping by its text: refused at signing already.
  fs::create_symlink("../../outside", app / "Contents/out");
  // From Contents the first step up is the bundle's top and the second is the folder that holds
  // it, so the text alone shows the escape.
  EXPECT_FALSE(pu::sign_bundle(app, key.private_key));
  fs::remove(app / "Contents/out");
  // Escaping only once resolved: "Contents/up" is the bundle's top, so
  // "up/../.." reads as inside but lands two levels above it.
  fs::create_symlink("..", app / "Contents/up");
  fs::create_symlink("up/../..", app / "Contents/esc");
  // Signing succeeds because it judges a link by its text, which leaves the resolved path for
  // check_signature to catch.
  ASSERT_TRUE(pu::sign_bundle(app, key.private_key));
  auto r = pu::check_signature(app, key.public_key);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("outside"), std::string::npos);
}

TEST(Unpack, ReleaseArchiveVariants) {
  struct Case {
    Variant variant;
    bool unpacks;
    const char* verdict;  // of verify, when unpacked; nullptr: accepted
  };
  // The first six rows unpack and are judged by verify; the last five must be stopped by
  // unpack_zip, so their nullptr is never read.
  const Case cases[] = {
      {Variant::Good, true, nullptr},
      {Variant::WrongIdentifier, true, "The download isn't quillmesh."},
      {Variant::WrongVersion, true, "The download is a different version than the release."},
      {Variant::BadSignature, true, kBadSig},
      {Variant::OtherKey, true, kBadSig},
      {Variant::UnlistedFile, true, kBadSig},
      {Variant::DotDotEntry, false, nullptr},
      {Variant::EscapingLink, false, nullptr},
      {Variant::WrongTop, false, nullptr},
      {Variant::ZipBomb, false, nullptr},
      {Variant::ManyEntries, false, nullptr},
  };
  qmtest::TestKey key = qmtest::TestKey::make();
  pu::UnpackLimits limits;
  // 1 MiB and 1000 entries lie below the 4 MiB of ZipBomb and the 1500 entries of ManyEntries,
  // while the ordinary bundle's few small files stay within both.
  limits.max_bytes = 1u << 20;
  limits.max_entries = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.variant));
    qmtest::TempDir tmp;
    std::string zip = qmtest::make_release_zip(tmp.path(), {}, key, c.variant);
    qmtest::write_text(tmp.path() / "r.zip", zip);
    fs::path dest = tmp.path() / "unpacked";
    auto r = pu::unpack_zip(tmp.path() / "r.zip", dest, "Quillmesh.app", limits);
    EXPECT_EQ(r.has_value(), c.unpacks) << (r ? "" : r.error().message);
    EXPECT_FALSE(fs::exists(tmp.path() / "evil.txt"));
    if (!r || !c.unpacks) continue;
    auto v = pu::verify(dest / "Quillmesh.app", qmtest::kIdentifier, "0.3.0", key.public_key);
    if (c.verdict) {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().message, c.verdict);
    } else {
      EXPECT_TRUE(v) << v.error().message;
    }
  }
}

TEST(Unpack, StrictAboutEntries) {
  qmtest::TempDir tmp;
  using T = pu::ZipEntry::Type;
  auto unpack = [&](std::vector<pu::ZipEntry> entries) {
    // Gives each call its own archive and target folder. The first call unpacks into u1, which the
    // lstat checks name, so a call put in front of it would shift those paths.
    static int n = 0;
    fs::path zip = tmp.path() / ("a" + std::to_string(++n) + ".zip");
    EXPECT_TRUE(pu::write_zip(zip, entries));
    return pu::unpack_zip(zip, tmp.path() / ("u" + std::to_string(n)), "Quillmesh.app");
  };
  // Set-user-id and similar bits are dropped; ordinary modes are kept.
  ASSERT_TRUE(unpack({{T::Dir, "Quillmesh.app/", 0755, ""},
                      {T::File, "Quillmesh.app/run", 04755, "x"},
                      {T::File, "Quillmesh.app/data", 0600, "y"}}));
  struct stat st {};
  ASSERT_EQ(::lstat((tmp.path() / "u1/Quillmesh.app/run").c_str(), &st), 0);
  // The mask keeps the set-id and sticky bits; masking with 0777 would hide a surviving 04000.
  // Here 04755 has to come out as 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::lstat((tmp.path() / "u1/Quillmesh.app/data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A folder entry after the files in it (some zip tools write them so) is fine.
  EXPECT_TRUE(unpack({{T::File, "Quillmesh.app/Contents/a", 0644, "1"}, {T::Dir, "Quillmesh.app/Contents/", 0755, ""},
                      {T::Dir, "Quillmesh.app/", 0755, ""}}));
  // A second entry of the same name must not replace the first.
  EXPECT_FALSE(unpack({{T::File, "Quillmesh.app/a", 0644, "1"}, {T::File, "Quillmesh.app/a", 0644, "2"}}));
  // No absolute paths, no writing through a link.
  EXPECT_FALSE(unpack({{T::File, "/tmp/Quillmesh.app/a", 0644, "1"}}));
  // The link's target is inside the bundle, so the link is not an escape; what is refused is the
  // file l/x, whose path runs through it.
  EXPECT_FALSE(unpack({{T::Link, "Quillmesh.app/l", 0777, "Contents"},
                       {T::Dir, "Quillmesh.app/Contents/", 0755, ""},
                       {T::File, "Quillmesh.app/l/x", 0644, "1"}}));
  EXPECT_FALSE(unpack({{T::Link, "Quillmesh.app/l", 0777, "/etc"}}));
  // Not a zip at all.
  qmtest::write_text(tmp.path() / "junk.zip", std::string(1000, 'j'));
  EXPECT_FALSE(pu::unpack_zip(tmp.path() / "junk.zip", tmp.path() / "uj", "Quillmesh.app"));
}

}  // namespace
