#pragma once
// Release signatures of application bundles. A release bundle carries the
// file "Contents/Signature": a list of every folder, file and symbolic link
// in the bundle with its mode and SHA-256 (of the contents, or of a link's
// target text), the fingerprint of the signing key, and an Ed25519 signature
// over all of that. A bundle is genuine when the signature holds under the
// release key of the running build, every listed entry matches what is on
// disk and nothing unlisted is present.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace platform::update {

inline constexpr std::string_view kSignatureFile = "Contents/Signature";

using PublicKey = std::array<std::uint8_t, 32>;
using PrivateKey = std::array<std::uint8_t, 32>;  // the Ed25519 seed

struct KeyPair {
  PrivateKey private_key{};
  PublicKey public_key{};
};

std::optional<KeyPair> generate_key();
std::optional<PublicKey> public_key_of(const PrivateKey& key);
// 64 hexadecimal digits.
std::optional<PublicKey> parse_public_key(std::string_view hex);
std::optional<PrivateKey> parse_private_key(std::string_view hex);

// The key release bundles must be signed with: QUILLMESH_RELEASE_KEY from the
// environment when it is set (even to an empty text), else the build's
// QM_RELEASE_KEY. The text, trimmed; empty when this build has no key.
std::string release_key_text();

// Sixteen lower-case hexadecimal digits naming a key (the start of the
// SHA-256 of the raw public key); it stands for the release's publisher.
std::string fingerprint(const PublicKey& key);

// Writes the signature file of the bundle folder (replacing an old one).
base::Status sign_bundle(const std::filesystem::path& bundle, const PrivateKey& key);

// The publisher fingerprint a bundle's signature file names, without checking
// anything; nothing when the file is missing or unreadable.
std::optional<std::string> signer(const std::filesystem::path& bundle);

// Checks the signature file under `key` and the bundle's contents against it.
// The error's message is a short technical reason (for the signing tool and
// logs); callers that talk to users map it to their own sentence.
base::Status check_signature(const std::filesystem::path& bundle, const PublicKey& key);

// The whole check of a downloaded bundle, with the user-facing sentences:
// first the signature and contents ("The download's signature isn't valid."),
// then the publisher ("The download is signed by someone else."), and only
// then, from a file now known to be genuine, the bundle identifier ("The
// download isn't quillmesh.") and version ("The download is a different
// version than the release.").
// SHA-256 of a regular file's contents (not following a link), as 64 hex digits.
std::optional<std::string> file_sha256(const std::filesystem::path& path);

// Whether the target text of a link at `link_path` (relative to the bundle's
// top) stays inside the bundle: relative, no empty or "." component, never
// climbing above the top.
bool link_target_confined(std::string_view link_path, std::string_view target);

// A relative path of plain components: no empty, "." or ".." component.
bool clean_relative(std::string_view path);

base::Status verify(const std::filesystem::path& bundle, std::string_view identifier,
                    std::string_view version, const PublicKey& key);

}  // namespace platform::update
