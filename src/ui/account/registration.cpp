// Registering this computer with the signed-in account, so that teammates'
// hosted canvases let it in without a code. Quiet: no outcome is shown.
#include "platform/sysinfo.hpp"
#include "ui/app.hpp"

namespace ui {

Job<accounts::Registration> App::register_this_mac() {
  if (!services.account || !device.device_key || !live || !device.key_stored) return {};
  auto session = services.account->session();
  if (!session) return {};
  return jobs->run([client = services.account->client().clone(), s = std::move(*session), key = *device.device_key,
                    unix_now = std::uint64_t(std::max<std::int64_t>(0, shell.ctx->clock().unix_seconds()))] {
    return accounts::register_computer(client, s, key, platform::sysinfo::machine_name(), unix_now);
  });
}

void App::poll_registration() {
  const bool can_start = services.account && services.account->session().has_value();
  const auto step = accounts::poll_registration(acct.registration, shell.ctx->clock().now(), can_start,
                                                [this] { return register_this_mac(); });
  if (step == accounts::RegistrationStep::Registered) acct.refresh.refreshed = shell.ctx->clock().now();
}

}  // namespace ui
