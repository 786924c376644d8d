/*
 * Keeps secrets in a Store under a current and a legacy item name, and moves a legacy value over
 * when read finds no current one. Writes go to the current item before the legacy one is deleted,
 * so a failed write leaves the old secret in place. Store failures pass through keychain_error,
 * and values are checked by valid_value on the way in and out. The overloads without a Store run
 * the same steps on the system store.
 */
#include "account/keychain.hpp"

#include "account/encode.hpp"

namespace account::keychain {
namespace {

// "device-key" becomes "device-key.app".
std::string current(std::string_view name) { return std::string(name) + ".app"; }

// Other says nothing about the cause, so it is reported as Unavailable; more exact kinds are kept.
// The message is made valid UTF-8 before it is trimmed and shown.
base::Error keychain_error(const base::Error& e) {
  return base::Error(e.kind == base::ErrorKind::Other ? base::ErrorKind::Unavailable : e.kind,
                     "Keyring: " + encode::trim(encode::utf8_lossy(e.message)));
}

// Reads one item of the given account name, under the value rule.
base::Result<std::optional<std::string>> read_app_only(Store& store, std::string_view service,
                                                       std::string_view account) {
  auto found = store.find(service, account);
  if (!found) return std::unexpected(keychain_error(found.error()));
  if (!*found) return std::optional<std::string>();
  if (!valid_value(**found)) return base::fail(base::ErrorKind::Invalid, std::string(kUnexpectedValue));
  return found;
}

// The result is dropped on purpose: a leftover legacy item does not affect reads while a current
// item exists.
void delete_legacy(Store& store, std::string_view service, std::string_view name) {
  (void)store.remove(service, name);
}

}  // namespace

// Plain byte ranges, independent of the locale; bytes of multi-byte UTF-8 characters fall outside
// them.
bool valid_value(std::string_view text) {
  if (text.empty() || text.size() > 1023) return false;
  for (unsigned char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The current item wins whenever it exists, so an old legacy value cannot hide a newer one.
base::Result<std::optional<std::string>> read(Store& store, std::string_view service, std::string_view name) {
  const std::string app = current(name);
  auto found = store.find(service, app);
  if (!found) return std::unexpected(keychain_error(found.error()));
  if (*found) {
    // Clears a legacy item that an earlier move or save failed to delete.
    delete_legacy(store, service, name);
    if (!valid_value(**found)) return base::fail(base::ErrorKind::Invalid, std::string(kUnexpectedValue));
    return found;
  }
  // No current item: look for one left by an older version.
  auto legacy = store.find(service, name);
  if (!legacy) return std::unexpected(keychain_error(legacy.error()));
  if (!*legacy) {
    // Another running copy may have just moved it.
    return read_app_only(store, service, app);
  }
  // White space around a legacy value, such as a final newline, is dropped before the check, which
  // would refuse it.
  std::string value = encode::trim(encode::utf8_lossy(**legacy));
  if (!valid_value(value)) return base::fail(base::ErrorKind::Invalid, "Keyring: ");
  std::optional<std::string> result;
  // Uses add and not put: if another copy of the program stored a value in the meantime, that one
  // is read back and returned instead of being overwritten.
  auto added = store.add(service, app, value);
  if (!added) return std::unexpected(keychain_error(added.error()));
  if (*added) {
    result = value;
  } else {
    auto again = store.find(service, app);
    if (!again) return std::unexpected(keychain_error(again.error()));
    result = *again;
  }
  delete_legacy(store, service, name);
  if (result && !valid_value(*result)) return base::fail(base::ErrorKind::Invalid, std::string(kUnexpectedValue));
  return result;
}

base::Status save(Store& store, std::string_view service, std::string_view name, std::string_view value) {
  const std::string app = current(name);
  // The service and the full item name obey the same rule as the value, so an empty value is
  // refused here rather than stored.
  if (!valid_value(service) || !valid_value(app) || !valid_value(value))
    return base::fail(base::ErrorKind::Invalid, std::string(kBadCharacters));
  if (auto put = store.put(service, app, value); !put) return std::unexpected(keychain_error(put.error()));
  delete_legacy(store, service, name);
  return {};
}

void remove(Store& store, std::string_view service, std::string_view name) {
  (void)store.remove(service, current(name));
  // Both items have to go: read would move a remaining legacy item back to the current name.
  delete_legacy(store, service, name);
}

base::Result<std::optional<std::string>> read(std::string_view service, std::string_view name) {
  return read(platform::keychain::system_store(), service, name);
}
base::Status save(std::string_view service, std::string_view name, std::string_view value) {
  return save(platform::keychain::system_store(), service, name, value);
}
void remove(std::string_view service, std::string_view name) {
  remove(platform::keychain::system_store(), service, name);
}

}  // namespace account::keychain
