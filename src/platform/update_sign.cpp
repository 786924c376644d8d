/*
 * Signs a bundle folder with Ed25519 and checks such signatures. Signing scans the folder into a
 * sorted map from path to type, mode and digest, prints the map as text, signs that text and
 * stores both in one file. Checking runs the other way: it parses the stored file, verifies the
 * signature over its text, and only then scans the folder and compares the two maps. Links are
 * judged by their text when signing, and also by where they resolve when checking. The top-level
 * check adds the signer's fingerprint, the bundle identifier and the version.
 */
#include "platform/update_sign.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "base/file.hpp"
#include "base/hex.hpp"
#include "platform/bundle.hpp"

#ifndef QM_RELEASE_KEY
#define QM_RELEASE_KEY ""
#endif

namespace platform::update {
namespace fs = std::filesystem;

namespace {

// Parse compares this line byte for byte, newline included, so changing it makes existing
// signature files unreadable to this code.
constexpr std::string_view kMagic = "quillmesh-signature 1\n";
// Bounds the scanned map and the parsed one alike, so a folder that can be signed also fits when
// it is read back.
constexpr std::size_t kMaxEntries = 200000;
// 64u << 20 is 67108864 bytes, or 64 MiB.
constexpr std::size_t kMaxSignatureFile = 64u << 20;

using Digest = std::array<std::uint8_t, 32>;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Hashes short texts already in memory: a link's target or a raw public key. An OpenSSL failure
// gives nothing rather than a partial digest.
std::optional<Digest> sha256(std::string_view data) {
  Digest d{};
  unsigned len = 0;
  if (EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_sha256(), nullptr) != 1 || len != 32)
    return std::nullopt;
  return d;
}

// Contents of a regular file, opened without following a symbolic link.
std::optional<Digest> sha256_file(const fs::path& path) {
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer. The type is then
  // checked with fstat on the descriptor, not on the path, so the file that was checked is the
  // file that gets hashed.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  MdCtxPtr ctx(EVP_MD_CTX_new());
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ctx &&
            EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  // Reading in 64 KiB pieces keeps memory use independent of the file's size.
  std::vector<char> buf(1 << 16);
  while (ok) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    // A signal can interrupt a read before any data arrives; that read is simply repeated. Other
    // errors fail the hash, and a result of zero is the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n)) == 1;
  }
  ::close(fd);
  Digest d{};
  unsigned len = 0;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), d.data(), &len) != 1 || len != 32) return std::nullopt;
  return d;
}

std::string hex(std::span<const std::uint8_t> bytes) { return base::to_hex(bytes); }

// The bytes that need no escaping. '%' is not among them, so it is written as %25 and a '%' in
// escaped text always starts an escape.
bool path_byte_plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-' || c == '+' || c == '/' || c == '@' || c == ',';
}

// Paths are written with every other byte as %XX, so a line never holds a
// space, a newline or a byte that reads differently elsewhere.
std::string escape(std::string_view path) {
  // Upper-case digits are part of the canonical spelling. A space is 0x20, so it picks kHex[2] and
  // kHex[0], and "a b" becomes "a%20b".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: where plain char is signed, bytes from 0x80 up would be negative
  // and index outside kHex.
  for (unsigned char c : path) {
    if (path_byte_plain(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Two digits must follow the '%'. In "a%2" the size is 3 and i is 1, so i + 2 reaches the size
    // and the text is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    auto bytes = base::from_hex(text.substr(i + 1, 2));
    if (!bytes) return std::nullopt;
    out.push_back(static_cast<char>((*bytes)[0]));
    i += 2;
  }
  // Only the canonical spelling is accepted, so one path has one line.
  if (escape(out) != text) return std::nullopt;
  return out;
}

// Checks the path component by component. "a/b" passes, "a//b" fails on its empty middle part and
// "a/../b" fails on "..".
bool clean_relative_impl(std::string_view p) {
  if (p.empty() || p.front() == '/' || p.back() == '/') return false;
  std::size_t start = 0;
  // For the last component end is the size, so start becomes size + 1 and the loop stops.
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view c = p.substr(start, end - start);
    if (c.empty() || c == "." || c == "..") return false;
    start = end + 1;
  }
  return true;
}

enum class Type { File, Link, Dir };

// What is known about one path. Equality covers all three fields, so a changed permission alone is
// enough to make a bundle fail its check.
struct Entry {
  Type type = Type::File;
  unsigned mode = 0;
  Digest digest{};  // zero for folders
  friend bool operator==(const Entry&, const Entry&) = default;
};

// These words go into the signed text, and parse recognises the same three; a change here needs
// the same change there.
std::string_view type_word(Type t) {
  switch (t) {
    case Type::File: return "file";
    case Type::Link: return "link";
    case Type::Dir: return "dir";
  }
  return "file";
}

// Follows the target from the link's own folder, whose depth is the number of slashes in
// link_path. For a link at "a/b/c" the depth starts at 2: "../../d" goes to 1, 0, 1 and passes,
// while "../../../d" reaches -1 and fails. Testing after each component also refuses a target that
// climbs out and comes back in.
bool link_confined_impl(std::string_view link_path, std::string_view target) {
  if (target.empty() || target.front() == '/' || target.back() == '/') return false;
  long depth = static_cast<long>(std::count(link_path.begin(), link_path.end(), '/'));
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    std::string_view c = target.substr(start, end - start);
    if (c.empty() || c == ".") return false;
    depth += (c == "..") ? -1 : 1;
    if (depth < 0) return false;
    start = end + 1;
  }
  return true;
}

// Every entry of the bundle folder except the signature file, read without
// following links. Fails on anything but folders, files and links.
base::Result<std::map<std::string, Entry>> scan(const fs::path& bundle) {
  // The map sorts by path, so the text built from it doesn't depend on the order in which the
  // folder is read.
  std::map<std::string, Entry> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(bundle, fs::directory_options::none, ec), end;
  if (ec) return base::fail(base::ErrorKind::Io, "the bundle folder can't be read");
  for (; it != end; it.increment(ec)) {
    if (ec) return base::fail(base::ErrorKind::Io, "the bundle folder can't be read");
    if (out.size() >= kMaxEntries) return base::fail(base::ErrorKind::Invalid, "the bundle holds too many entries");
    const fs::path& p = it->path();
    std::string rel = p.lexically_relative(bundle).generic_string();
    // The signature file can't contain its own digest, so it stays out of the list.
    if (rel == kSignatureFile) continue;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return base::fail(base::ErrorKind::Io, "can't read " + rel);
    Entry e;
    if (S_ISDIR(st.st_mode)) {
      e.type = Type::Dir;
      // The mask 07777 keeps the setuid, setgid and sticky bits as well as rwx, so these are
      // signed too.
      e.mode = st.st_mode & 07777;
    } else if (S_ISREG(st.st_mode)) {
      e.type = Type::File;
      e.mode = st.st_mode & 07777;
      auto d = sha256_file(p);
      if (!d) return base::fail(base::ErrorKind::Io, "can't read " + rel);
      e.digest = *d;
    } else if (S_ISLNK(st.st_mode)) {
      e.type = Type::Link;
      // Systems differ in the mode they report for a link, so a fixed value lets a bundle signed
      // on one pass on another.
      e.mode = 0777;
      fs::path target = fs::read_symlink(p, ec);
      if (ec) return base::fail(base::ErrorKind::Io, "can't read the link " + rel);
      // The digest covers the link's text, not the file it points to, so retargeting a link counts
      // as a change.
      auto d = sha256(target.native());
      if (!d) return base::fail(base::ErrorKind::Other, "hashing failed");
      e.digest = *d;
    } else {
      return base::fail(base::ErrorKind::Invalid, "special file " + rel);
    }
    out.emplace(std::move(rel), e);
  }
  return out;
}

// Produces the text that gets signed: the magic line, the signer line, then a line per entry with
// type, mode, digest and escaped path. A folder "a" with mode 0755 becomes "dir 0755 - a". Parse
// expects this layout, so the two must change together.
std::string body_for(const std::map<std::string, Entry>& entries, const std::string& signer_fp) {
  std::string body(kMagic);
  body += "signer " + signer_fp + "\n";
  // Modes from scan are at most 07777, so four octal digits and the terminator fit.
  char mode[8];
  for (const auto& [path, e] : entries) {
    std::snprintf(mode, sizeof mode, "%04o", e.mode);
    body += type_word(e.type);
    body += ' ';
    body += mode;
    body += ' ';
    body += e.type == Type::Dir ? std::string("-") : hex(e.digest);
    body += ' ';
    body += escape(path);
    body += '\n';
  }
  return body;
}

// The signature file taken apart. The signer and entries are read out of body, which holds the
// exact signed bytes, so what is compared with the disk is what the signature covers.
struct Parsed {
  std::string body;
  std::array<std::uint8_t, 64> signature{};
  std::string signer;
  std::map<std::string, Entry> entries;
};

// Doubled spaces give empty words instead of being skipped: "a  b" yields three words. That lets
// parse refuse stray spaces just by counting.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

base::Result<Parsed> parse(std::string_view text) {
  auto bad = [] { return base::fail(base::ErrorKind::Invalid, "the signature file is malformed"); };
  if (!text.starts_with(kMagic) || !text.ends_with('\n')) return bad();
  // The last such line holds the signature. The body keeps the newline before "sig", because
  // signing covered it; the 5 skipped below are that newline, the three letters and the space.
  auto sig_at = text.rfind("\nsig ");
  if (sig_at == std::string_view::npos) return bad();
  Parsed out;
  out.body = std::string(text.substr(0, sig_at + 1));
  std::string_view sig_line = text.substr(sig_at + 5);
  sig_line.remove_suffix(1);
  auto sig = base::from_hex(sig_line);
  // Converting back and comparing leaves one accepted spelling for the 64 bytes.
  if (!sig || sig->size() != 64 || base::to_hex(*sig) != sig_line) return bad();
  std::copy(sig->begin(), sig->end(), out.signature.begin());

  std::string_view rest = std::string_view(out.body).substr(kMagic.size());
  bool first = true;
  while (!rest.empty()) {
    // The body ends in a newline, so each pass finds one and nl is never npos.
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    auto words = split_words(line);
    if (first) {
      if (words.size() != 2 || words[0] != "signer" || words[1].size() != 16) return bad();
      out.signer = std::string(words[1]);
      first = false;
      continue;
    }
    // Escaped paths contain no spaces, so an entry line splits into exactly four words.
    if (words.size() != 4 || words[1].size() != 4) return bad();
    Entry e;
    if (words[0] == "file") e.type = Type::File;
    else if (words[0] == "link") e.type = Type::Link;
    else if (words[0] == "dir") e.type = Type::Dir;
    else return bad();
    unsigned mode = 0;
    for (char c : words[1]) {
      if (c < '0' || c > '7') return bad();
      // Builds the octal value digit by digit: "0755" gives 0, 7, 61 and 493, which is 0755.
      mode = mode * 8 + static_cast<unsigned>(c - '0');
    }
    e.mode = mode;
    if (e.type == Type::Dir) {
      if (words[2] != "-") return bad();
    } else {
      auto d = base::from_hex(words[2]);
      if (!d || d->size() != 32 || base::to_hex(*d) != words[2]) return bad();
      std::copy(d->begin(), d->end(), e.digest.begin());
    }
    auto path = unescape(words[3]);
    // A line naming the signature file is refused because scan never reports that file, so the
    // entry could only count as missing.
    if (!path || !clean_relative(*path) || *path == kSignatureFile) return bad();
    if (out.entries.size() >= kMaxEntries) return bad();
    // emplace reports false for a path already present, so one path can't carry two digests.
    if (!out.entries.emplace(std::move(*path), e).second) return bad();
  }
  // A body that ends right after the magic line names no signer.
  if (first) return bad();
  return out;
}

PkeyPtr private_pkey(const PrivateKey& key) {
  return PkeyPtr(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
}

}  // namespace

bool clean_relative(std::string_view path) { return clean_relative_impl(path); }
bool link_target_confined(std::string_view link_path, std::string_view target) {
  return link_confined_impl(link_path, target);
}
std::optional<std::string> file_sha256(const fs::path& path) {
  auto d = sha256_file(path);
  if (!d) return std::nullopt;
  return hex(*d);
}

std::optional<KeyPair> generate_key() {
  EVP_PKEY* raw = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                   &EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) return std::nullopt;
  PkeyPtr pkey(raw);
  KeyPair kp;
  // OpenSSL reads len as the buffer's size and overwrites it with the bytes written, so it is set
  // again before the second call.
  std::size_t len = kp.private_key.size();
  if (EVP_PKEY_get_raw_private_key(pkey.get(), kp.private_key.data(), &len) != 1 || len != 32) return std::nullopt;
  len = kp.public_key.size();
  if (EVP_PKEY_get_raw_public_key(pkey.get(), kp.public_key.data(), &len) != 1 || len != 32) return std::nullopt;
  return kp;
}

// An Ed25519 public key follows from the private one, so signing needs no separate public key.
std::optional<PublicKey> public_key_of(const PrivateKey& key) {
  PkeyPtr pkey = private_pkey(key);
  PublicKey pub{};
  std::size_t len = pub.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), pub.data(), &len) != 1 || len != 32) return std::nullopt;
  return pub;
}

namespace {
// PublicKey and PrivateKey are the same array type, so the compiler won't notice if one is passed
// for the other.
template <class K>
std::optional<K> parse_key(std::string_view text) {
  auto bytes = base::from_hex(text);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  K k{};
  std::copy(bytes->begin(), bytes->end(), k.begin());
  return k;
}
}  // namespace

std::optional<PublicKey> parse_public_key(std::string_view hex_text) {
  auto key = parse_key<PublicKey>(hex_text);
  // Refuse bytes that are not a point OpenSSL accepts as a public key.
  if (key && !PkeyPtr(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size())))
    return std::nullopt;
  return key;
}

std::optional<PrivateKey> parse_private_key(std::string_view hex_text) { return parse_key<PrivateKey>(hex_text); }

std::string release_key_text() {
  const char* env = std::getenv("QUILLMESH_RELEASE_KEY");
  std::string_view text = env ? std::string_view(env) : std::string_view(QM_RELEASE_KEY);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.remove_suffix(1);
  // Returns a copy because the view may point into the environment, which a later setenv can
  // change.
  return std::string(text);
}

// The first 8 digest bytes give 16 digits, the length parse demands in the signer line.
std::string fingerprint(const PublicKey& key) {
  auto d = sha256(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  if (!d) return std::string(16, '0');
  return hex(std::span<const std::uint8_t>(d->data(), 8));
}

// The folder must be in its final state before this runs: a later change to an entry's contents,
// mode or link target makes check_signature fail. An unusable key, a failed scan or an escaping
// link ends the call before anything is written.
base::Status sign_bundle(const fs::path& bundle, const PrivateKey& key) {
  auto pub = public_key_of(key);
  if (!pub) return base::fail(base::ErrorKind::Invalid, "the private key is unusable");
  auto entries = QM_TRY_VALUE(scan(bundle));
  for (const auto& [path, e] : entries)
    if (e.type == Type::Link) {
      auto target = fs::read_symlink(bundle / path);
      if (!link_target_confined(path, target.native()))
        return base::fail(base::ErrorKind::Invalid, "the link " + path + " points outside the bundle");
    }
  std::string body = body_for(entries, fingerprint(*pub));
  PkeyPtr pkey = private_pkey(key);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  std::array<std::uint8_t, 64> sig{};
  std::size_t len = sig.size();
  // Ed25519 does its own hashing, so the digest argument is null and the whole body goes in with
  // one call.
  if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &len, reinterpret_cast<const unsigned char*>(body.data()),
                     body.size()) != 1 ||
      len != 64)
    return base::fail(base::ErrorKind::Other, "signing failed");
  // Appended after signing, so the signature covers only what stands before this line.
  body += "sig " + hex(sig) + "\n";
  base::WriteOptions opts;
  opts.mode = 0644;
  return base::write_file_atomic(bundle / kSignatureFile, body, opts);
}

std::optional<std::string> signer(const fs::path& bundle) {
  auto text = base::read_file(bundle / kSignatureFile, kMaxSignatureFile);
  if (!text) return std::nullopt;
  // The whole file has to parse to reach this one field, so a malformed entry line also gives no
  // signer.
  auto parsed = parse(*text);
  if (!parsed) return std::nullopt;
  return parsed->signer;
}

base::Status check_signature(const fs::path& bundle, const PublicKey& key) {
  struct stat st {};
  // lstat looks at the path itself, so a signature file that is a symbolic link is refused here.
  if (::lstat((bundle / kSignatureFile).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return base::fail(base::ErrorKind::NotFound, "the bundle has no signature file");
  auto text = base::read_file(bundle / kSignatureFile, kMaxSignatureFile);
  if (!text) return base::fail(base::ErrorKind::Io, "the signature file can't be read");
  auto parsed = QM_TRY_VALUE(parse(*text));

  PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // EVP_DigestVerify returns 0 for a signature that doesn't match and may return a negative value
  // for other errors, so only 1 counts as success.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestVerify(ctx.get(), parsed.signature.data(), parsed.signature.size(),
                       reinterpret_cast<const unsigned char*>(parsed.body.data()), parsed.body.size()) != 1)
    return base::fail(base::ErrorKind::Denied, "the signature does not hold under the release key");

  // Only now that the list is known to be the publisher's is it compared
  // with what is on disk.
  auto found = QM_TRY_VALUE(scan(bundle));
  // This pass finds entries that were added or changed; the next goes from the list to the disk
  // and finds those that were removed. Both are needed for the two sets of paths to be equal.
  for (const auto& [path, e] : found) {
    auto it = parsed.entries.find(path);
    if (it == parsed.entries.end()) return base::fail(base::ErrorKind::Denied, "unlisted entry " + path);
    if (it->second != e) return base::fail(base::ErrorKind::Denied, "changed entry " + path);
  }
  for (const auto& [path, e] : parsed.entries)
    if (!found.contains(path)) return base::fail(base::ErrorKind::Denied, "missing entry " + path);

  // Links must stay inside the bundle both as text and once resolved (a link
  // through another link can reach further than its text says).
  std::error_code ec;
  fs::path root = fs::canonical(bundle, ec);
  if (ec) return base::fail(base::ErrorKind::Io, "the bundle folder can't be resolved");
  // The trailing slash keeps a neighbour such as "/x/app2" from passing as part of "/x/app".
  std::string prefix = root.native() + "/";
  for (const auto& [path, e] : found) {
    if (e.type != Type::Link) continue;
    fs::path target = fs::read_symlink(bundle / path, ec);
    if (ec || !link_target_confined(path, target.native()))
      return base::fail(base::ErrorKind::Denied, "the link " + path + " points outside the bundle");
    // Suppose "x/s" is a link to "..". A top-level link to "x/s/../../k" never drops below depth 0
    // as text, yet resolves to two folders above the top, and is refused here. A link to the top
    // itself, like "x/s", is allowed. A target that doesn't exist can still be resolved this way.
    fs::path resolved = fs::weakly_canonical(bundle / path, ec);
    if (ec || (resolved != root && !resolved.native().starts_with(prefix)))
      return base::fail(base::ErrorKind::Denied, "the link " + path + " points outside the bundle");
  }
  return {};
}

base::Status verify(const fs::path& bundle, std::string_view identifier, std::string_view version,
                    const PublicKey& key) {
  // The technical reason from check_signature is dropped in favour of one sentence for users.
  if (!check_signature(bundle, key)) return base::fail(base::ErrorKind::Denied, "The download's signature isn't valid.");
  auto who = signer(bundle);
  // The signer line is only text inside the signed body; a valid signature doesn't show that it
  // names this key, so the fingerprint is compared separately.
  if (!who || *who != fingerprint(key))
    return base::fail(base::ErrorKind::Denied, "The download is signed by someone else.");
  // An empty optional never equals one that holds a text, so an absent value counts as a mismatch.
  if (bundle::plist(bundle, "CFBundleIdentifier") != std::optional<std::string>(identifier))
    return base::fail(base::ErrorKind::Invalid, "The download isn't quillmesh.");
  if (bundle::plist(bundle, "CFBundleShortVersionString") != std::optional<std::string>(version))
    return base::fail(base::ErrorKind::Invalid, "The download is a different version than the release.");
  return {};
}

}  // namespace platform::update
