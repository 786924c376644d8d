// Registering this computer with the signed-in account, so that teammates'
// hosted canvases let it in without a code. Quiet: no outcome is shown.
#include <thread>

#include "platform/sysinfo.hpp"
#include "ui/app.hpp"

namespace ui {

std::optional<accounts::Pending<accounts::Registration>> App::register_this_mac() {
  if (!services.account || !device.device_key || !live || !device.key_stored) return std::nullopt;
  auto session = services.account->session();
  if (!session) return std::nullopt;
  auto [pending, reply] = accounts::Pending<accounts::Registration>::make();
  std::thread([client = services.account->client().clone(), s = std::move(*session), key = *device.device_key,
               unix_now = std::uint64_t(std::max<std::int64_t>(0, shell.ctx->clock().unix_seconds())),
               reply = std::move(reply)]() mutable {
    reply.send(accounts::register_computer(client, s, key, platform::sysinfo::machine_name(), unix_now));
  }).detach();
  return std::move(pending);
}

void App::poll_registration() {
  const bool can_start = services.account && services.account->session().has_value();
  const auto step = accounts::poll_registration(acct.registration, shell.ctx->clock().now(), can_start,
                                                [this] { return register_this_mac(); });
  if (step == accounts::RegistrationStep::Registered) acct.refresh.refreshed = shell.ctx->clock().now();
}

}  // namespace ui
