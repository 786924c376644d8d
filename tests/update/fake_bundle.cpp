/*
 * Builds signed application folders and packs them into release archives, putting each flaw in at
 * the stage where it belongs. make_release_zip first adjusts the spec and picks the signing key,
 * then make_bundle lays out the folder and signs it as its last step, because files written later
 * aren't covered. After that come the changes behind the signature, and last the bad entries added
 * to the archive's list. Failed signing or packing throws, so a broken fixture can't pass for a
 * refusal by the updater.
 */
#include "update/fake_bundle.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "base/file.hpp"
#include "base/hex.hpp"
#include "platform/bundle.hpp"
#include "platform/update_pack.hpp"

namespace qmtest {
namespace fs = std::filesystem;
namespace pu = platform::update;

TestKey TestKey::make() {
  auto kp = pu::generate_key();
  if (!kp) throw std::runtime_error("no key");
  TestKey k;
  k.private_key = kp->private_key;
  k.public_key = kp->public_key;
  k.public_hex = base::to_hex(std::span<const std::uint8_t>(k.public_key.data(), 32));
  return k;
}

// The inner scope closes the file before its mode is set. chmod is needed because the umask trims
// the mode of a new file and an overwritten one keeps its old mode.
void write_text(const fs::path& p, const std::string& text, unsigned mode) {
  fs::create_directories(p.parent_path());
  {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
  }
  ::chmod(p.c_str(), mode);
}

std::string sha256_hex(const std::string& data) {
  unsigned char d[32];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), d, &len, EVP_sha256(), nullptr);
  return base::to_hex(std::span<const std::uint8_t>(d, 32));
}

// Both values go into the XML unescaped, so they must not contain characters such as & or <.
static std::string info_plist(const std::string& id, const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n"
         "  <key>CFBundleIdentifier</key>\n  <string>" + id + "</string>\n"
         "  <key>CFBundleShortVersionString</key>\n  <string>" + version + "</string>\n"
         "  <key>CFBundleExecutable</key>\n  <string>quillmesh</string>\n"
         "</dict>\n</plist>\n";
}

fs::path make_bundle(const fs::path& dir, const FakeBundle& spec, const TestKey& key) {
  fs::path app = dir / platform::bundle::kBundleName;
  fs::remove_all(app);
  fs::create_directories(app / "Contents/MacOS");
  fs::create_directories(app / "Contents/Resources");
  write_text(app / platform::bundle::kInfoPlist, info_plist(spec.identifier, spec.version));
  write_text(app / platform::bundle::kExecutable, spec.executable, 0755);
  write_text(app / "Contents/Resources/notes.txt", "Release " + spec.version + "\n");
  // The target is relative, so the link still works after the bundle is unpacked somewhere else.
  fs::create_symlink("notes.txt", app / "Contents/Resources/current.txt");
  if (spec.with_verifier) {
    fs::copy_file(QM_VERIFY_TOOL, app / platform::bundle::kVerifier, fs::copy_options::overwrite_existing);
    ::chmod((app / platform::bundle::kVerifier).c_str(), 0755);
  }
  if (!spec.plugins.empty()) {
    fs::create_directories(app / "Contents/lib/quillmesh");
    for (const auto& e : fs::directory_iterator(spec.plugins))
      if (e.is_regular_file()) fs::copy_file(e.path(), app / "Contents/lib/quillmesh" / e.path().filename());
  }
  if (!pu::sign_bundle(app, key.private_key)) throw std::runtime_error("signing failed");
  return app;
}

std::string make_release_zip(const fs::path& scratch, const FakeBundle& spec_in, const TestKey& key,
                             Variant variant) {
  FakeBundle spec = spec_in;
  if (variant == Variant::WrongIdentifier) spec.identifier = "com.example.other";
  if (variant == Variant::WrongVersion) spec.version = "0.2.9";
  // The caller still verifies with key, so OtherKey gives a complete signature that fails only
  // because a different key made it.
  TestKey signer = variant == Variant::OtherKey ? TestKey::make() : key;
  fs::path dir = scratch / "bundle-src";
  fs::remove_all(dir);
  fs::path app = make_bundle(dir, spec, signer);
  if (variant == Variant::BadSignature) write_text(app / "Contents/Resources/notes.txt", "changed\n");
  if (variant == Variant::UnlistedFile) write_text(app / "Contents/Resources/extra.txt", "extra\n");

  // WrongTop changes the name inside the archive alone; the folder on disk keeps its usual name
  // and its signature.
  auto entries = pu::bundle_entries(app, variant == Variant::WrongTop ? "Other.app" : "Quillmesh.app");
  if (!entries) throw std::runtime_error(entries.error().message);
  using T = pu::ZipEntry::Type;
  switch (variant) {
    // Added to the list by hand, since a walk over a real folder can't yield a name with a dot-dot
    // step in it.
    case Variant::DotDotEntry:
      entries->push_back({T::File, "Quillmesh.app/../evil.txt", 0644, "evil\n"});
      break;
    case Variant::EscapingLink:
      entries->push_back({T::Link, "Quillmesh.app/Contents/escape", 0777, "../../../../etc"});
      break;
    case Variant::ZipBomb:
      entries->push_back({T::File, "Quillmesh.app/Contents/Resources/zeros.bin", 0644, std::string(4u << 20, '\0')});
      break;
    case Variant::ManyEntries:
      for (int i = 0; i < 1500; ++i)
        entries->push_back({T::File, "Quillmesh.app/Contents/Resources/f" + std::to_string(i), 0644, ""});
      break;
    default:
      break;
  }
  fs::path zip = scratch / "release.zip";
  if (!pu::write_zip(zip, *entries)) throw std::runtime_error("zip failed");
  auto data = base::read_file(zip, 1u << 30);
  if (!data) throw std::runtime_error("zip unreadable");
  return *data;
}

TempDir::TempDir() {
  // mkdtemp writes the unique name over the six X characters in place, so it needs this writable
  // string and not a constant.
  std::string tmpl = (fs::temp_directory_path() / "qm-update-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

// Uses error codes throughout, because an exception leaving a destructor would end the test
// program.
TempDir::~TempDir() {
  std::error_code ec;
  // Folders made read-only by a test are opened again first.
  for (fs::recursive_directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  ::chmod(path_.c_str(), 0755);
  fs::remove_all(path_, ec);
}

}  // namespace qmtest
