/*
 * Keeps keychain items in a map under a mutex, keyed by service and account together, so a test
 * and the account worker can use one store from different threads. The overridden methods consult
 * the public switches first and return an error without touching the map. The get and set methods
 * ignore the switches, so a test can inspect or plant items while the store is failing.
 */
#pragma once
// An in-memory keychain for tests of the account code, with switches that
// make it fail like an unreachable or refusing Secret Service.
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/keychain.hpp"

namespace fake {

class MemoryStore final : public platform::keychain::Store {
 public:
  bool refuse_writes = false;  // adds, saves and removals fail
  bool refuse_saves = false;   // adds and saves fail, removals work
  // Affects find alone; get still shows what is stored.
  bool fail_reads = false;

  // An error means the keychain could not be asked; a successful result holding an empty optional
  // means there is no such item.
  base::Result<std::optional<std::string>> find(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    if (fail_reads) return base::fail("the Secret Service is not running");
    auto it = items_.find(key(service, account));
    if (it == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  // Never overwrites: emplace leaves an existing item as it is and the result is false.
  base::Result<bool> add(std::string_view service, std::string_view account, std::string_view value) override {
    std::lock_guard lock(mu_);
    if (refuse_writes || refuse_saves) return base::fail("the Secret Service refused the item");
    return items_.emplace(key(service, account), std::string(value)).second;
  }
  base::Status put(std::string_view service, std::string_view account, std::string_view value) override {
    std::lock_guard lock(mu_);
    if (refuse_writes || refuse_saves) return base::fail("the Secret Service refused the item");
    items_[key(service, account)] = std::string(value);
    return {};
  }
  // Removing an item that does not exist succeeds too.
  base::Status remove(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    if (refuse_writes) return base::fail("the Secret Service refused the change");
    items_.erase(key(service, account));
    return {};
  }

  std::optional<std::string> get(std::string_view service, std::string_view account) const {
    std::lock_guard lock(mu_);
    auto it = items_.find(key(service, account));
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  void set(std::string_view service, std::string_view account, std::string value) {
    std::lock_guard lock(mu_);
    items_[key(service, account)] = std::move(value);
  }

 private:
  static std::pair<std::string, std::string> key(std::string_view s, std::string_view a) {
    return {std::string(s), std::string(a)};
  }
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
};

// The keyring service name the account tests store under.
inline constexpr const char* kService = "app.quillmesh.test";

}  // namespace fake
