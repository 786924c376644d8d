// Registering this computer with the signed-in account, so that teammates'
// hosted canvases let it in without a code. Quiet: no outcome is shown.
#include "platform/sysinfo.hpp"
#include "ui/account/accounts.hpp"

namespace ui::accounts {

Job<Registration> Accounts::register_this_mac() {
  if (!service_ || !device_key_ || !host_.live() || !key_stored_) return {};
  auto session = service_->session();
  if (!session) return {};
  return host_.jobs().run([client = service_->client().clone(), s = std::move(*session), key = *device_key_,
                           unix_now = std::uint64_t(std::max<std::int64_t>(0, host_.ctx().clock().unix_seconds()))] {
    return register_computer(client, s, key, platform::sysinfo::machine_name(), unix_now);
  });
}

void Accounts::poll_registration() {
  const bool can_start = service_ && service_->session().has_value();
  const auto step = accounts::poll_registration(state_.registration, host_.ctx().clock().now(), can_start,
                                                [this] { return register_this_mac(); });
  if (step == RegistrationStep::Registered) state_.refresh.refreshed = host_.ctx().clock().now();
}

}  // namespace ui::accounts
