#pragma once
// Builds application bundles and release archives for tests, signed with a
// test key, in good and in every broken shape the updater must refuse.
#include <filesystem>
#include <string>

#include "platform/update_sign.hpp"

namespace qmtest {

inline constexpr const char* kIdentifier = "dev.quillmesh.app";

struct TestKey {
  platform::update::PrivateKey private_key{};
  platform::update::PublicKey public_key{};
  std::string public_hex;
  static TestKey make();
};

struct FakeBundle {
  std::string identifier = kIdentifier;
  std::string version = "0.3.0";
  // Contents of Contents/MacOS/quillmesh (mode 0755).
  std::string executable = "#!/bin/sh\nexit 0\n";
  // Copy the real checker into Contents/MacOS/quillmesh-verify.
  bool with_verifier = false;
  // A folder whose files are the program's plug-ins, copied into
  // Contents/lib/quillmesh where the program looks for them.
  std::filesystem::path plugins = {};
};

enum class Variant {
  Good,
  WrongIdentifier,
  WrongVersion,
  BadSignature,    // a signed file changed after signing
  OtherKey,        // signed with another key
  UnlistedFile,    // a file added after signing
  DotDotEntry,     // an archive entry "Quillmesh.app/../evil"
  EscapingLink,    // a link whose target leaves the bundle
  WrongTop,        // the archive's folder is "Other.app"
  ZipBomb,         // one entry that unpacks to 4 MiB of zeros
  ManyEntries,     // 1500 tiny entries
};

// Writes a signed bundle folder `dir`/Quillmesh.app and returns its path.
std::filesystem::path make_bundle(const std::filesystem::path& dir, const FakeBundle& spec, const TestKey& key);

// A release archive of `spec` in the given variant, as bytes.
std::string make_release_zip(const std::filesystem::path& scratch, const FakeBundle& spec, const TestKey& key,
                             Variant variant);

// SHA-256 of bytes as 64 hex digits.
std::string sha256_hex(const std::string& data);

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write_text(const std::filesystem::path& p, const std::string& text, unsigned mode = 0644);

}  // namespace qmtest
