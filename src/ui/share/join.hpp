#pragma once
// Joining another computer's canvas in the background, and probing a lost
// host until it answers again. The GUI thread keeps a Joining or a Reconnect
// and reads their channels each frame; dropping either stops its thread's
// work (a join's socket is shut down once the code step was reached).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "base/channel.hpp"
#include "base/waker.hpp"
#include "net/session.hpp"

namespace ui::share {

// Shared by the GUI thread and one join thread.
struct CancelJoin {
  std::mutex mu;
  bool cancelled = false;
  net::Fd fd;  // a duplicate of the join's socket, from the code step on
};

struct JoinStep {
  struct Code {
    std::uint32_t code = 0;
    net::Key key{};
  };
  struct Done {
    base::Result<net::Pending::Admitted> result;
  };
  std::variant<Code, Done> value;
};

// A join in progress. Moving keeps the join; dropping cancels it.
class Joining {
 public:
  Joining() = default;
  Joining(Joining&&) noexcept = default;
  Joining& operator=(Joining&& o) noexcept;
  ~Joining();

  std::shared_ptr<base::Channel<JoinStep>> steps;
  std::optional<std::string> host_name;
  std::optional<std::string> host_key;
  std::optional<std::string> pin;
  std::optional<std::uint32_t> code;
  net::SocketAddr addr;
  std::shared_ptr<CancelJoin> cancel;
  bool reconnecting = false;
  bool anyway = false;

  // Closes the duplicate descriptor once the join is done (nothing to cancel).
  void release_fd();

 private:
  void cancel_now();
};

// Starts a join thread: connect, handshake, code (reported as Code), Hello,
// then the host's decision (reported as Done). The returned Joining holds
// only the channel, the address and the cancel state; the caller fills in
// the rest.
Joining start_join_thread(const net::SocketAddr& addr, std::string name, std::optional<net::Style> style,
                          const net::secure::DeviceKey& key, base::Waker wake);

// A probe of a lost host's address.
class Reconnect {
 public:
  Reconnect() = default;
  Reconnect(Reconnect&&) noexcept = default;
  Reconnect& operator=(Reconnect&& o) noexcept;
  ~Reconnect();

  struct Reached {};
  std::shared_ptr<base::Channel<Reached>> result;
  net::SocketAddr addr;
  std::shared_ptr<std::atomic<bool>> stop;

 private:
  void raise();
};

// Starts the probe thread: a TCP connection every 0.8 s (1 s time-out) until
// one succeeds (one message, a repaint) or stop rises.
Reconnect start_probe(const net::SocketAddr& addr, base::Waker wake);

// The share note while a lost host is probed.
std::string reconnecting_note(const net::SocketAddr& addr);

}  // namespace ui::share
