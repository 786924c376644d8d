#pragma once
// The application's two secrets in the keychain: "refresh-token" and
// "device-key". Each lives in the item (service, name + ".app"); an item of
// the bare name, left by an older version, is moved to the current name the
// first time it is read and then deleted. Values are 1 to 1023 bytes of
// A-Z a-z 0-9 . _ - (so a stored value never needs escaping and a corrupted
// one is recognised).
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/keychain.hpp"

namespace account::keychain {

using Store = platform::keychain::Store;

inline constexpr std::string_view kUnexpectedValue = "Keyring: unexpected value";
inline constexpr std::string_view kBadCharacters = "unexpected characters in a keyring value";

// True for 1 to 1023 bytes of A-Z a-z 0-9 . _ -
bool valid_value(std::string_view text);

// No item, the value, or an error sentence.
base::Result<std::optional<std::string>> read(Store& store, std::string_view service, std::string_view name);
// Adds or replaces the current item, then deletes the legacy one.
base::Status save(Store& store, std::string_view service, std::string_view name, std::string_view value);
// Removes the current and the legacy item; failures are ignored.
void remove(Store& store, std::string_view service, std::string_view name);

// The same on the desktop's Secret Service.
base::Result<std::optional<std::string>> read(std::string_view service, std::string_view name);
base::Status save(std::string_view service, std::string_view name, std::string_view value);
void remove(std::string_view service, std::string_view name);

}  // namespace account::keychain
