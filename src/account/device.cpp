/*
 * Loads the device key from the keychain or makes a new one, reporting in KeyState whether a later
 * launch will find the same key.
 */
#include "account/device.hpp"

namespace account::device {

KeyState new_device_key(bool persist, keychain::Store& store, std::string_view service) {
  auto key = net::secure::DeviceKey::generate();
  if (!persist) return KeyState{key ? std::optional(*key) : std::nullopt, true};
  if (!key) {
    // Even when no new key could be made, the old item goes, so the key being replaced can't
    // return at the next launch.
    keychain::remove(store, service, kDeviceKeyItem);
    return KeyState{std::nullopt, false};
  }
  if (keychain::save(store, service, kDeviceKeyItem, key->to_hex())) return KeyState{*key, true};
  keychain::remove(store, service, kDeviceKeyItem);
  return KeyState{*key, false};
}

KeyState load_device_key(bool persist, keychain::Store& store, std::string_view service) {
  auto stored = keychain::read(store, service, kDeviceKeyItem);
  if (stored && *stored) {
    if (auto key = net::secure::DeviceKey::from_hex(**stored)) return KeyState{*key, true};
  }
  return new_device_key(persist, store, service);
}

}  // namespace account::device
