#pragma once
// This computer's device key in the keychain item "device-key": 128
// lower-case hex digits, the private half's 64 then the public half's.
#include <optional>
#include <string_view>

#include "account/keychain.hpp"
#include "net/secure/device_key.hpp"

namespace account::device {

struct KeyState {
  std::optional<net::secure::DeviceKey> key;  // absent only when no key could be made
  bool stored = false;                        // the key in use is in the keychain
};

inline constexpr std::string_view kDeviceKeyItem = "device-key";

// Makes a new key pair and stores it in place of the old one. With persist
// false nothing outside the process changes (stored is then true). When the
// save fails the old item is deleted, so the next launch starts afresh
// instead of coming back as the previous key.
KeyState new_device_key(bool persist, keychain::Store& store, std::string_view service);

// Start-up: the stored key, or a new one made and stored when there is none
// (or the stored text is not a key).
KeyState load_device_key(bool persist, keychain::Store& store, std::string_view service);

}  // namespace account::device
