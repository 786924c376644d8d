/*
 * Runs the slow network waits of sharing as jobs, one to join a host and one to probe a lost one,
 * each owned by a movable handle. Destroying or overwriting a handle cancels its job. A join
 * reports its code over a channel midway and its admission as the job's outcome; a probe simply
 * ends once the address accepts a connection.
 */
#include "ui/share/join.hpp"

#include <sys/socket.h>

#include <thread>

#include <fmt/format.h>

#include "net/error.hpp"

namespace ui::share {

using namespace std::chrono_literals;

// Cancels the join being replaced before taking over the new one. The self check keeps an object
// from cancelling its own job.
Joining& Joining::operator=(Joining&& o) noexcept {
  if (this != &o) {
    outcome.cancel();
    codes = std::move(o.codes);
    outcome = std::move(o.outcome);
    host_name = std::move(o.host_name);
    host_key = std::move(o.host_key);
    pin = std::move(o.pin);
    code = o.code;
    addr = o.addr;
    reconnecting = o.reconnecting;
    anyway = o.anyway;
  }
  return *this;
}

Joining::~Joining() { outcome.cancel(); }

Joining start_join_job(Jobs& jobs, const net::SocketAddr& addr, std::string name, std::optional<net::Style> style,
                       const net::secure::DeviceKey& key, base::Waker wake) {
  Joining j;
  j.codes = std::make_shared<base::Channel<JoinCode>>();
  j.addr = addr;
  j.outcome = jobs.run([addr, name = std::move(name), style = std::move(style), key, wake = std::move(wake),
                        codes = j.codes](std::stop_token stop) mutable -> base::Result<net::Pending::Admitted> {
    auto pending = net::Session::begin_with(addr, name, std::move(style), key);
    if (!pending) return std::unexpected(pending.error());
    // A duplicate of the socket: shutting it down ends the wait for the host
    // when the join is cancelled.
    net::Fd cut;
    if (auto dup = net::dup_fd(pending->sock.get())) cut = std::move(*dup);
    // If a stop was already requested, the callback runs at once. It is declared after `cut` and
    // so destroyed first, which keeps the descriptor alive while the callback uses it.
    std::stop_callback on_stop(stop, [&cut] { cut.shutdown_both(); });
    if (stop.stop_requested()) return std::unexpected(base::Error(base::ErrorKind::Cancelled, "cancelled"));
    // The interface is woken only when the code was accepted by the channel.
    if (codes->send(JoinCode{pending->code, pending->key})) wake();
    return std::move(*pending).wait(wake);
  });
  return j;
}

Reconnect& Reconnect::operator=(Reconnect&& o) noexcept {
  if (this != &o) {
    reached.cancel();
    reached = std::move(o.reached);
    addr = o.addr;
  }
  return *this;
}

Reconnect::~Reconnect() { reached.cancel(); }

Reconnect start_probe(Jobs& jobs, const net::SocketAddr& addr) {
  Reconnect r;
  r.addr = addr;
  r.reached = jobs.run([addr](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (auto c = net::connect_tcp(addr, 1000ms)) {
        c->shutdown_both();
        return;
      }
      // Sleeps 16 times 50 ms, 0.8 s in all, in short pieces so a cancelled probe ends quickly.
      for (int i = 0; i < 16 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(50ms);
    }
  });
  return r;
}

std::string reconnecting_note(const net::SocketAddr& addr) {
  return fmt::format("Connection lost. Reconnecting to {}…", addr.to_string());
}

}  // namespace ui::share
