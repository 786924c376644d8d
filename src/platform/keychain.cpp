/*
 * Stores, finds and removes short secrets through libsecret's blocking calls. Each operation
 * builds a temporary attribute table from the service and account, passes it with the one shared
 * schema, and turns a GError into a base::Error. The store itself holds no state between calls.
 * Adding is a lookup followed by a put, so it takes two trips to the service.
 */
#include "platform/keychain.hpp"

#include <libsecret/secret.h>

#include <string>

namespace platform::keychain {
namespace {

// Items are found by these two attributes only, so a different label or
// content type written by someone else does not hide an item.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "app.quillmesh.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// The two attribute strings, kept alive for the table that points into them.
struct Attributes {
  // Declared before the table so that both strings are in place when the constructor stores
  // pointers to them. A copy would share pointers into another object's strings, hence the deleted
  // copy operations.
  std::string service, account;
  GHashTable* table;
  Attributes(std::string_view s, std::string_view a)
      : service(s), account(a), table(g_hash_table_new(g_str_hash, g_str_equal)) {
    // The table was made without free functions, so it only borrows its keys and values, and
    // dropping it in the destructor frees none of the strings.
    g_hash_table_insert(table, const_cast<char*>("service"), service.data());
    g_hash_table_insert(table, const_cast<char*>("account"), account.data());
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

// Takes ownership of the error and frees it once the message is copied. The fallback serves when
// the error is null or its message is empty.
base::Error take_error(GError* error, const char* fallback) {
  std::string message = error && error->message && *error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return base::Error(base::ErrorKind::Unavailable, std::move(message));
}

class SecretServiceStore final : public Store {
 public:
  base::Result<std::optional<std::string>> find(std::string_view service,
                                                std::string_view account) override {
    Attributes attrs(service, account);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(schema(), attrs.table, nullptr, &error);
    // A null value alone means there is no such item, so the error has to be looked at first to
    // tell a failure from an absence.
    if (error) return std::unexpected(take_error(error, "the Secret Service failed"));
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    // The bytes belong to the value, so they are copied before it is released. Passing the length
    // keeps zero bytes inside the secret.
    std::string out(data ? data : "", data ? length : 0);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(out));
  }

  base::Result<bool> add(std::string_view service, std::string_view account,
                         std::string_view value) override {
    // The Secret Service has no "add unless present": look first. Two
    // processes racing here both write a value they agree on.
    auto existing = find(service, account);
    // A failed lookup ends the call, since going on to put could replace an item that merely
    // couldn't be read.
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return false;
    if (auto stored = put(service, account, value); !stored) return std::unexpected(stored.error());
    return true;
  }

  base::Status put(std::string_view service, std::string_view account,
                   std::string_view value) override {
    Attributes attrs(service, account);
    std::string label = "quillmesh " + attrs.service + " " + attrs.account;
    // The length is passed because a string_view need not end in a zero byte.
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    GError* error = nullptr;
    gboolean ok = secret_password_storev_binary_sync(schema(), attrs.table, SECRET_COLLECTION_DEFAULT,
                                                     label.c_str(), secret, nullptr, &error);
    secret_value_unref(secret);
    if (!ok || error) return std::unexpected(take_error(error, "the Secret Service refused the item"));
    return {};
  }

  base::Status remove(std::string_view service, std::string_view account) override {
    Attributes attrs(service, account);
    GError* error = nullptr;
    // The returned flag only tells whether something was removed. It is ignored, so that removing
    // an absent item succeeds.
    secret_password_clearv_sync(schema(), attrs.table, nullptr, &error);
    if (error) return std::unexpected(take_error(error, "the Secret Service failed"));
    return {};
  }
};

}  // namespace

Store& system_store() {
  static SecretServiceStore store;
  return store;
}

}  // namespace platform::keychain
