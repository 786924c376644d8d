// The account at start-up and shutdown: the service, this computer's key and
// who it belongs to, the own name and style, the cached team.
#include <chrono>
#include <cstdlib>
#include <random>

#include "avatar/registry.hpp"
#include "base/file.hpp"
#include "platform/backend.hpp"
#include "platform/keychain.hpp"
#include "platform/version.hpp"
#include "ui/account/accounts.hpp"
#include "ui/shell/startup.hpp"

namespace ui::accounts {

void Accounts::start(::account::device::KeyState key, base::Instant now) {
  // The account service (an unusable profile name ends the process here).
  const auto location = ::account::service::account_location();
  const auto backend = platform::backend_config();
  service_ = ::account::service::Account::start(
      location.folder, location.service, std::string(platform::kVersion),
      ::account::client::Client::make(backend.base_url, backend.publishable_key));
  device_key_ = std::move(key.key);
  key_stored_ = key.stored;
  // Display name.
  const auto user = service_->user();
  const char* env_user = std::getenv("USER");
  my_name_ = user ? user->name : (env_user && *env_user ? env_user : "Guest");
  face_seed_ = (std::uint64_t(std::random_device{}()) << 32) | std::random_device{}();
  device_owner_check(user);
  // The own avatar style, then the cached team.
  state_.refresh.refreshed = now + std::chrono::seconds(3);
  state_.registration.due = now;
  if (host_.live()) {
    if (auto text = base::read_file(location.folder / "avatar.json", 1u << 20)) {
      auto file = read_avatar_file(*text);
      my_style_ = std::move(file.style);
      state_.style_unsent = file.unsent;
    }
  }
  ::avatar::registry::put_style(my_name_, my_style_, false);
  load_team();
  if (!key_stored_)
    host_.toast("Couldn't read this computer's key from the keyring. Sharing works, but hosts will see a new computer "
                "until it's fixed.",
                toast::Level::Error);
}

void Accounts::device_owner_check(const std::optional<model::User>& user) {
  const auto location = ::account::service::account_location();
  const auto file = location.folder / "device-owner";
  std::optional<std::string> owner;
  if (auto text = base::read_file(file, 4096)) {
    if (auto rec = startup::parse_device_owner(*text); rec && device_key_ && rec->key_hex == device_key_->fingerprint())
      owner = rec->user_id;
  }
  bool file_usable = base::read_file(file, 4096).has_value();
  auto save_owner = [&](const std::string& id) {
    if (!host_.live() || !device_key_) return;
    std::error_code ec;
    std::filesystem::create_directories(location.folder, ec);
    (void)::account::service::write_private(file, id + "\n" + device_key_->fingerprint());
  };
  if (!key_stored_) {
    device_owner_ = user ? std::optional(user->id) : std::nullopt;
    return;
  }
  if (owner && (!user || user->id == *owner)) {
    save_owner(*owner);
    device_owner_ = owner;
  } else if (user && (owner || file_usable)) {
    // Another person's key: this user gets a key of their own.
    (void)new_device_key();
    forget_team();
    save_owner(user->id);
    device_owner_ = user->id;
  } else if (user) {
    save_owner(user->id);
    device_owner_ = user->id;
  } else {
    device_owner_.reset();
  }
}

void Accounts::stop() {
  service_.reset();  // cancels its requests and joins its threads
  device_owner_.reset();
  device_key_.reset();
  key_stored_ = false;
}

void Accounts::track(std::string event, ::account::json::Json props) {
  if (service_) service_->track(std::move(event), std::move(props));
}

void Accounts::profile_known() {
  state_.profile_asked = true;
  state_.profile_rx.reset();
}

}  // namespace ui::accounts
