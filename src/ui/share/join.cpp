#include "ui/share/join.hpp"

#include <sys/socket.h>

#include <thread>

#include <fmt/format.h>

#include "net/error.hpp"

namespace ui::share {

using namespace std::chrono_literals;

Joining& Joining::operator=(Joining&& o) noexcept {
  if (this != &o) {
    cancel_now();
    steps = std::move(o.steps);
    host_name = std::move(o.host_name);
    host_key = std::move(o.host_key);
    pin = std::move(o.pin);
    code = o.code;
    addr = o.addr;
    cancel = std::move(o.cancel);
    reconnecting = o.reconnecting;
    anyway = o.anyway;
  }
  return *this;
}

Joining::~Joining() { cancel_now(); }

void Joining::cancel_now() {
  if (steps) steps->close();  // later sends of the thread fail
  if (!cancel) return;
  std::lock_guard lock(cancel->mu);
  cancel->cancelled = true;
  if (cancel->fd) {
    cancel->fd.shutdown_both();
    cancel->fd.reset();
  }
}

void Joining::release_fd() {
  if (!cancel) return;
  std::lock_guard lock(cancel->mu);
  cancel->fd.reset();
}

Joining start_join_thread(const net::SocketAddr& addr, std::string name, std::optional<net::Style> style,
                          const net::secure::DeviceKey& key, base::Waker wake) {
  Joining j;
  j.steps = std::make_shared<base::Channel<JoinStep>>();
  j.cancel = std::make_shared<CancelJoin>();
  j.addr = addr;
  std::thread([addr, name = std::move(name), style = std::move(style), key, wake = std::move(wake),
               out = j.steps, cancel = j.cancel]() mutable {
    auto finish = [&](base::Result<net::Pending::Admitted> r) {
      // A failed send means nobody waits: dropping the result closes a
      // session that was just made.
      if (out->send(JoinStep{JoinStep::Done{std::move(r)}})) wake();
    };
    auto pending = net::Session::begin_with(addr, name, std::move(style), key);
    if (!pending) return finish(std::unexpected(pending.error()));
    {
      std::lock_guard lock(cancel->mu);
      if (cancel->cancelled) {
        pending->sock.shutdown_both();
        return finish(std::unexpected(base::Error(base::ErrorKind::Cancelled, "cancelled")));
      }
      if (auto dup = net::dup_fd(pending->sock.get())) cancel->fd = std::move(*dup);
    }
    if (out->send(JoinStep{JoinStep::Code{pending->code, pending->key}})) wake();
    finish(std::move(*pending).wait(wake));
  }).detach();
  return j;
}

Reconnect& Reconnect::operator=(Reconnect&& o) noexcept {
  if (this != &o) {
    raise();
    result = std::move(o.result);
    addr = o.addr;
    stop = std::move(o.stop);
  }
  return *this;
}

Reconnect::~Reconnect() { raise(); }

void Reconnect::raise() {
  if (stop) stop->store(true);
  if (result) result->close();
}

Reconnect start_probe(const net::SocketAddr& addr, base::Waker wake) {
  Reconnect r;
  r.result = std::make_shared<base::Channel<Reconnect::Reached>>();
  r.addr = addr;
  r.stop = std::make_shared<std::atomic<bool>>(false);
  std::thread([addr, wake = std::move(wake), out = r.result, stop = r.stop] {
    while (!stop->load()) {
      if (auto c = net::connect_tcp(addr, 1000ms)) {
        c->shutdown_both();
        if (out->send(Reconnect::Reached{})) wake();
        return;
      }
      for (int i = 0; i < 16 && !stop->load(); ++i) std::this_thread::sleep_for(50ms);
    }
  }).detach();
  return r;
}

std::string reconnecting_note(const net::SocketAddr& addr) {
  return fmt::format("Connection lost. Reconnecting to {}…", addr.to_string());
}

}  // namespace ui::share
