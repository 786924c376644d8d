#pragma once
// Joining another computer's canvas in the background, and probing a lost
// host until it answers again. The GUI thread keeps a Joining or a Reconnect
// and takes their jobs' outcomes; dropping either cancels its job (a join's
// socket is shut down once the code step was reached).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/channel.hpp"
#include "base/waker.hpp"
#include "net/session.hpp"
#include "ui/shell/jobs.hpp"

namespace ui::share {

// The short code, reported while the join waits for the host's decision.
struct JoinCode {
  std::uint32_t code = 0;
  net::Key key{};
};

// A join in progress. Moving keeps the join; dropping cancels it.
class Joining {
 public:
  Joining() = default;
  Joining(Joining&&) noexcept = default;
  Joining& operator=(Joining&& o) noexcept;
  ~Joining();

  // The code comes mid-way, before the job's outcome: the one value the job
  // reports while it runs.
  std::shared_ptr<base::Channel<JoinCode>> codes;
  Job<base::Result<net::Pending::Admitted>> outcome;
  std::optional<std::string> host_name;
  std::optional<std::string> host_key;
  std::optional<std::string> pin;
  std::optional<std::uint32_t> code;
  net::SocketAddr addr;
  bool reconnecting = false;
  bool anyway = false;
};

// Starts a join job: connect, handshake, code (reported on `codes`), Hello,
// then the host's decision (the outcome). The returned Joining holds only the
// job, the channel and the address; the caller fills in the rest.
Joining start_join_job(Jobs& jobs, const net::SocketAddr& addr, std::string name, std::optional<net::Style> style,
                       const net::secure::DeviceKey& key, base::Waker wake);

// A probe of a lost host's address; dropping it stops the probe.
class Reconnect {
 public:
  Reconnect() = default;
  Reconnect(Reconnect&&) noexcept = default;
  Reconnect& operator=(Reconnect&& o) noexcept;
  ~Reconnect();

  Job<Done> reached;
  net::SocketAddr addr;
};

// Starts the probe job: a TCP connection every 0.8 s (1 s time-out) until
// one succeeds (the job ends) or the probe is stopped.
Reconnect start_probe(Jobs& jobs, const net::SocketAddr& addr);

// The share note while a lost host is probed.
std::string reconnecting_note(const net::SocketAddr& addr);

}  // namespace ui::share
