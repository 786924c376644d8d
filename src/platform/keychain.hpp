#pragma once
// Secrets kept by the desktop's Secret Service (GNOME Keyring, KWallet) through
// libsecret. One item per (service, account) pair, holding a short text.
// Every call blocks until the service answers: keep them off hot paths.
// When no Secret Service is running the calls fail within milliseconds with
// a sentence; nothing is ever written to a plain file instead.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace platform::keychain {

// The store behind the account code: the real Secret Service, or an in-memory
// stand-in in tests of the callers.
class Store {
 public:
  virtual ~Store() = default;
  // The item's bytes, or nullopt when there is no such item.
  virtual base::Result<std::optional<std::string>> find(std::string_view service,
                                                        std::string_view account) = 0;
  // Adds the item unless one exists already: true when added, false when an
  // item was there (it is left unchanged).
  virtual base::Result<bool> add(std::string_view service, std::string_view account,
                                 std::string_view value) = 0;
  // Adds the item or replaces its value.
  virtual base::Status put(std::string_view service, std::string_view account,
                           std::string_view value) = 0;
  // Removes the item; no item is not an error.
  virtual base::Status remove(std::string_view service, std::string_view account) = 0;
};

// The Secret Service of the user's session. Error messages are the service's
// own (without any prefix); they never hold the secret.
Store& system_store();

}  // namespace platform::keychain
