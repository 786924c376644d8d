/*
 * Wraps OpenSSL for the secure channel: key agreement, hashing, record encryption and random
 * bytes. The plain hashes share digest(), the HMACs share hmac(), and fetched algorithm objects
 * stay in function statics. Failures go two ways: bad keys, forged records and a failing random
 * source are reported to the caller, while a hash, MAC or seal that the library refuses ends the
 * process, because those functions return no status. An Aead is keyed once and then takes a nonce
 * per record, and never sealing twice under the same nonce is the caller's duty.
 */
#include "net/secure/crypto.hpp"

#include <cstring>
#include <string>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace net::secure {

// Outside the anonymous namespace: X25519Key::Impl holds one, and GCC warns
// of a member with a file-local type when this file is compiled in a batch.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

namespace {

// Takes the oldest queued error as the reason and empties the rest of the queue. An entry left
// behind by an earlier call would be reported here instead of the real cause, which is why other
// functions clear the queue after a refusal. An empty queue gives the fixed text.
std::string openssl_reason() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "the random source failed";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

// Algorithms are fetched once per process: fetching costs far more than the
// operations of a handshake.
const EVP_MD* md_blake2s() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "BLAKE2S-256", nullptr);
  return md;
}
const EVP_MD* md_sha256() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}
EVP_MAC* mac_hmac() {
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}
const EVP_CIPHER* cipher_chachapoly() {
  static EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
  return c;
}

struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); }
};

// Feeds the parts one after another, so {"ab", "c"} and {"a", "bc"} hash alike; callers that need
// the boundaries must encode them. The final length check stops a digest that doesn't fill exactly
// 32 bytes.
Hash32 digest(const EVP_MD* md, std::initializer_list<ByteView> parts) {
  Hash32 out{};
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  unsigned len = 0;
  if (!ctx || !EVP_DigestInit_ex2(ctx.get(), md, nullptr)) std::abort();
  for (ByteView p : parts)
    if (!EVP_DigestUpdate(ctx.get(), p.data(), p.size())) std::abort();
  if (!EVP_DigestFinal_ex(ctx.get(), out.data(), &len) || len != out.size()) std::abort();
  return out;
}

// Same concatenation rule as digest(). The digest is chosen by name through params, and the array
// must end with the construct_end entry because the library reads up to it.
Hash32 hmac(const char* digest_name, ByteView key, std::initializer_list<ByteView> parts) {
  Hash32 out{};
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac_hmac()));
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest_name), 0),
      OSSL_PARAM_construct_end()};
  // An empty key is legal for HMAC; OpenSSL wants a non-null pointer for it.
  static const std::uint8_t empty = 0;
  const std::uint8_t* k = key.empty() ? &empty : key.data();
  std::size_t len = 0;
  if (!ctx || !EVP_MAC_init(ctx.get(), k, key.size(), params)) std::abort();
  for (ByteView p : parts)
    if (!EVP_MAC_update(ctx.get(), p.data(), p.size())) std::abort();
  if (!EVP_MAC_final(ctx.get(), out.data(), &len, out.size()) || len != out.size()) std::abort();
  return out;
}

}  // namespace

base::Status random_bytes(std::span<std::uint8_t> buf) {
  // Asking for no bytes succeeds without touching the random source.
  if (buf.empty()) return {};
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1)
    return base::fail(base::ErrorKind::Invalid, openssl_reason());
  return {};
}

struct X25519Key::Impl {
  Pkey key;
};

std::optional<X25519Key> X25519Key::from_private(const Key32& private_key) {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), private_key.size()));
  if (!key) {
    // The refusal is already told by the empty result, so its queue entry must not stay for a
    // later openssl_reason().
    ERR_clear_error();
    return std::nullopt;
  }
  X25519Key k;
  std::size_t len = k.public_.size();
  if (!EVP_PKEY_get_raw_public_key(key.get(), k.public_.data(), &len) || len != k.public_.size()) return std::nullopt;
  // The private half is stored only after the public half was read, so a key returned from here
  // has both.
  k.impl_ = std::make_unique<Impl>(Impl{std::move(key)});
  return k;
}

X25519Key X25519Key::share() const {
  X25519Key k;
  k.public_ = public_;
  // The reference is taken before the second Pkey wraps the same pointer: each holder frees one
  // reference when destroyed, and without the extra one the key would be freed twice. If it can't
  // be taken, the copy has a public half only and its agree() gives nothing.
  if (impl_ && EVP_PKEY_up_ref(impl_->key.get()) == 1) k.impl_ = std::make_unique<Impl>(Impl{Pkey(impl_->key.get())});
  return k;
}

X25519Key::~X25519Key() = default;
X25519Key::X25519Key(X25519Key&&) noexcept = default;
X25519Key& X25519Key::operator=(X25519Key&&) noexcept = default;

std::optional<Key32> X25519Key::agree(const Key32& peer_public) const {
  // A moved-from key, or a share() that got no reference, ends here instead of dereferencing null.
  if (!impl_) return std::nullopt;
  Pkey theirs(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), peer_public.size()));
  if (!theirs) {
    ERR_clear_error();
    return std::nullopt;
  }
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, impl_->key.get(), nullptr));
  Key32 out{};
  std::size_t len = out.size();
  bool ok = ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_derive_set_peer(ctx.get(), theirs.get()) == 1 &&
            EVP_PKEY_derive(ctx.get(), out.data(), &len) == 1 && len == out.size();
  // Cleared on both outcomes, so a refused peer key leaves nothing in the error queue.
  ERR_clear_error();
  if (!ok) return std::nullopt;
  // ORs all 32 bytes together, which is zero only when every byte is. An all-zero result would be
  // a secret that anyone could predict, whatever the private key.
  std::uint8_t any = 0;
  for (auto b : out) any |= b;
  if (any == 0) return std::nullopt;
  return out;
}

std::optional<Key32> x25519_public(const Key32& private_key) {
  auto k = X25519Key::from_private(private_key);
  if (!k) return std::nullopt;
  return k->public_key();
}

std::optional<Key32> x25519(const Key32& private_key, const Key32& peer_public) {
  auto k = X25519Key::from_private(private_key);
  if (!k) return std::nullopt;
  return k->agree(peer_public);
}

Hash32 blake2s(std::initializer_list<ByteView> parts) { return digest(md_blake2s(), parts); }
Hash32 sha256(std::initializer_list<ByteView> parts) { return digest(md_sha256(), parts); }
Hash32 hmac_blake2s(ByteView key, std::initializer_list<ByteView> parts) { return hmac("BLAKE2S-256", key, parts); }
Hash32 hmac_sha256_parts(ByteView key, std::initializer_list<ByteView> parts) { return hmac("SHA256", key, parts); }

// Sealing and opening have a context each, so a seal between open_begin and open_end doesn't
// disturb the record being opened. The null defaults let the destructor run after a partial
// set-up, since freeing a null context does nothing.
struct Aead::Ctx {
  EVP_CIPHER_CTX* seal = nullptr;
  EVP_CIPHER_CTX* open = nullptr;
  ~Ctx() {
    EVP_CIPHER_CTX_free(seal);
    EVP_CIPHER_CTX_free(open);
  }
};

Aead::Aead(const Key32& key) : ctx_(std::make_unique<Ctx>()) {
  ctx_->seal = EVP_CIPHER_CTX_new();
  ctx_->open = EVP_CIPHER_CTX_new();
  // Only a placeholder to complete the set-up: seal, open and open_begin each put in the real
  // nonce before processing data.
  static const std::uint8_t zero_iv[12] = {};
  // The key is set once; each record only sets its nonce.
  if (!ctx_->seal || !ctx_->open || !EVP_EncryptInit_ex2(ctx_->seal, cipher_chachapoly(), key.data(), zero_iv, nullptr) ||
      !EVP_DecryptInit_ex2(ctx_->open, cipher_chachapoly(), key.data(), zero_iv, nullptr))
    std::abort();
}
Aead::~Aead() = default;
Aead::Aead(Aead&&) noexcept = default;
Aead& Aead::operator=(Aead&&) noexcept = default;

namespace {
// Lays out the counter lowest byte first after four zero bytes. For n = 258 (0x0102), iv[4] is 2,
// iv[5] is 1 and the rest are 0.
void noise_nonce(std::uint64_t n, std::uint8_t iv[12]) {
  std::memset(iv, 0, 4);
  for (int i = 0; i < 8; ++i) iv[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
}
}  // namespace

void Aead::seal(std::uint64_t nonce, ByteView ad, ByteView in, std::uint8_t* out) {
  EVP_CIPHER_CTX* c = ctx_->seal;
  std::uint8_t iv[12];
  noise_nonce(nonce, iv);
  int len = 0;
  // Null cipher and key keep those set in the constructor; only the nonce changes, and the context
  // starts a new record.
  if (!EVP_EncryptInit_ex2(c, nullptr, nullptr, iv, nullptr)) std::abort();
  // A null output pointer marks the bytes as associated data: authenticated but not encrypted. It
  // has to come before the plaintext.
  if (!ad.empty() && !EVP_EncryptUpdate(c, nullptr, &len, ad.data(), static_cast<int>(ad.size()))) std::abort();
  int total = 0;
  if (!in.empty()) {
    if (!EVP_EncryptUpdate(c, out, &len, in.data(), static_cast<int>(in.size()))) std::abort();
    total = len;
  }
  if (!EVP_EncryptFinal_ex(c, out + total, &len)) std::abort();
  total += len;
  // The tag exists only after the final call, and goes right behind the ciphertext. For 10 bytes
  // of input it fills out[10] to out[25].
  if (!EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, TAG_LEN, out + total)) std::abort();
}

bool Aead::open(std::uint64_t nonce, ByteView ad, ByteView in, std::uint8_t* out) {
  // Without this check the subtraction below would wrap round to a huge length.
  if (in.size() < TAG_LEN) return false;
  EVP_CIPHER_CTX* c = ctx_->open;
  std::size_t body = in.size() - TAG_LEN;
  std::uint8_t iv[12];
  noise_nonce(nonce, iv);
  std::uint8_t tag[TAG_LEN];
  std::memcpy(tag, in.data() + body, TAG_LEN);  // before an in-place pass overwrites it
  int len = 0;
  if (!EVP_DecryptInit_ex2(c, nullptr, nullptr, iv, nullptr)) return false;
  if (!ad.empty() && !EVP_DecryptUpdate(c, nullptr, &len, ad.data(), static_cast<int>(ad.size()))) return false;
  int total = 0;
  if (body > 0) {
    // Plaintext reaches out before the tag is checked, so the caller must discard it when this
    // function returns false.
    if (!EVP_DecryptUpdate(c, out, &len, in.data(), static_cast<int>(body))) return false;
    total = len;
  }
  if (!EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, TAG_LEN, tag)) return false;
  // The final call compares the computed tag with the one set just above; this result alone
  // decides whether the record is genuine.
  bool ok = EVP_DecryptFinal_ex(c, out + total, &len) == 1;
  ERR_clear_error();
  return ok;
}

// Starts a record without associated data, so it matches a seal whose ad was empty. It shares its
// context with open(), which must not be called until open_end has run.
bool Aead::open_begin(std::uint64_t nonce) {
  std::uint8_t iv[12];
  noise_nonce(nonce, iv);
  return EVP_DecryptInit_ex2(ctx_->open, nullptr, nullptr, iv, nullptr) == 1;
}

// The cipher keeps its place in the key stream between calls, so parts may have any length but
// must arrive in order. An empty part succeeds without a library call.
bool Aead::open_part(ByteView in, std::uint8_t* out) {
  if (in.empty()) return true;
  int len = 0;
  return EVP_DecryptUpdate(ctx_->open, out, &len, in.data(), static_cast<int>(in.size())) == 1 &&
         static_cast<std::size_t>(len) == in.size();
}

bool Aead::open_end(const std::uint8_t (&tag)[TAG_LEN]) {
  EVP_CIPHER_CTX* c = ctx_->open;
  int len = 0;
  // A stream cipher has no bytes left to write at the end; this only gives the final call a place
  // to point at.
  std::uint8_t none[1];
  if (!EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, TAG_LEN, const_cast<std::uint8_t*>(tag))) return false;
  bool ok = EVP_DecryptFinal_ex(c, none, &len) == 1;
  ERR_clear_error();
  return ok;
}

// OPENSSL_cleanse is used because a plain memset on memory about to be freed may be dropped by the
// compiler.
void wipe(std::span<std::uint8_t> secret) { OPENSSL_cleanse(secret.data(), secret.size()); }

}  // namespace net::secure
