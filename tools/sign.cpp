// quillmesh-sign: release signing.
//   quillmesh-sign keygen PRIVATE-KEY-FILE   writes a new key (mode 0600), prints its public key
//   quillmesh-sign pubkey PRIVATE-KEY-FILE   prints the public key of a key file
//   quillmesh-sign sign BUNDLE PRIVATE-KEY-FILE
//                                            writes BUNDLE/Contents/Signature
//   quillmesh-sign check BUNDLE PUBLIC-KEY   checks a signed bundle
//   quillmesh-sign pack BUNDLE OUT.zip       zips the bundle as "Quillmesh.app",
//                                            prints the archive's size and SHA-256
// Key files hold 64 hexadecimal digits (the Ed25519 seed).
#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/file.hpp"
#include "base/hex.hpp"
#include "platform/bundle.hpp"
#include "platform/update_pack.hpp"
#include "platform/update_sign.hpp"

namespace pu = platform::update;

namespace {

// Status 2 marks a wrong command line, as opposed to 1 for a command that failed.
int usage() {
  std::fprintf(stderr,
               "usage: quillmesh-sign keygen KEYFILE | pubkey KEYFILE | sign BUNDLE KEYFILE |\n"
               "       check BUNDLE PUBLIC-KEY | pack BUNDLE OUT.zip\n");
  return 2;
}

// Reports on standard error, so standard output carries results only, and gives main its exit
// status.
int fail(const std::string& why) {
  std::fprintf(stderr, "quillmesh-sign: %s\n", why.c_str());
  return 1;
}

// Gives nullopt both when the file can't be read and when its text isn't a key, so callers have
// one message for the two cases.
std::optional<pu::PrivateKey> load_key(const char* file) {
  auto text = base::read_file(file, 4096);
  if (!text) return std::nullopt;
  // A view into `text`. Trailing line ends and spaces are cut because keygen ends the file with a
  // newline; whitespace elsewhere reaches the parser.
  std::string_view t = *text;
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ' || t.back() == '\r')) t.remove_suffix(1);
  return pu::parse_private_key(t);
}

std::string pub_hex(const pu::PublicKey& k) { return base::to_hex(std::span<const std::uint8_t>(k.data(), k.size())); }

}  // namespace

int main(int argc, char** argv) {
  // Makes argv[1] and argv[2] valid below. Each command then checks its exact argument count
  // before it touches argv[3].
  if (argc < 3) return usage();
  std::string_view cmd = argv[1];
  if (cmd == "keygen" && argc == 3) {
    auto kp = pu::generate_key();
    if (!kp) return fail("couldn't make a key");
    // The 32 bytes become 64 digits.
    std::string text = base::to_hex(std::span<const std::uint8_t>(kp->private_key.data(), 32)) + "\n";
    // The key is saved before its public half is printed, so a printed public key means that the
    // write succeeded.
    if (auto ok = base::write_private_file(argv[2], text); !ok) return fail(ok.error().message);
    std::printf("%s\n", pub_hex(kp->public_key).c_str());
    return 0;
  }
  if (cmd == "pubkey" && argc == 3) {
    auto key = load_key(argv[2]);
    auto pub = key ? pu::public_key_of(*key) : std::nullopt;
    if (!pub) return fail("the key file is unreadable");
    std::printf("%s\n", pub_hex(*pub).c_str());
    return 0;
  }
  if (cmd == "sign" && argc == 4) {
    auto key = load_key(argv[3]);
    if (!key) return fail("the key file is unreadable");
    if (auto ok = pu::sign_bundle(argv[2], *key); !ok) return fail(ok.error().message);
    return 0;
  }
  if (cmd == "check" && argc == 4) {
    // Here the argument is the key's text itself, whereas pubkey and sign take the name of a key
    // file.
    auto key = pu::parse_public_key(argv[3]);
    if (!key) return fail("the public key is unreadable");
    if (auto ok = pu::check_signature(argv[2], *key); !ok) return fail(ok.error().message);
    std::printf("ok, signed by %s\n", pu::fingerprint(*key).c_str());
    return 0;
  }
  if (cmd == "pack" && argc == 4) {
    auto entries = pu::bundle_entries(argv[2], platform::bundle::kBundleName);
    if (!entries) return fail(entries.error().message);
    if (auto ok = pu::write_zip(argv[3], *entries); !ok) return fail(ok.error().message);
    // Reading the finished file back makes the size and hash describe what is on disk. The limit
    // passed is 1 GiB.
    auto data = base::read_file(argv[3], 1u << 30);
    if (!data) return fail("can't read the archive back");
    // A SHA-256 digest is 32 bytes long.
    unsigned char d[32];
    unsigned len = 0;
    EVP_Digest(data->data(), data->size(), d, &len, EVP_sha256(), nullptr);
    std::printf("size %zu\nsha256 %s\n", data->size(), base::to_hex(std::span<const std::uint8_t>(d, 32)).c_str());
    return 0;
  }
  // Reached by an unknown command and by a known one with the wrong number of arguments.
  return usage();
}
