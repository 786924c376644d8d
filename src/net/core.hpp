#pragma once
// The host's core loop: the one thread that owns the host's copy of the
// document and the table of connected participants. Connection threads hand
// it events; it holds every edit to the owner rules, applies and relays it,
// routes presence, terminal bytes, screens and card actions to exactly those
// who may receive them, and runs admission (knocks, the host's decisions,
// team keys, the limits on knocking).
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "doc/sync.hpp"
#include "net/message.hpp"
#include "net/secure/channel.hpp"
#include "net/socket.hpp"

namespace net {

// The keys whose devices skip the short-code budget: the host's own, the
// allowed and the team's. Written by admission, read by connection threads.
class AllowedKeys {
 public:
  bool contains(const Key& k) const {
    std::shared_lock lock(mu_);
    return keys_.contains(k);
  }
  void add(const Key& k) {
    std::unique_lock lock(mu_);
    keys_.insert(k);
  }
  void replace(std::set<Key> keys) {
    std::unique_lock lock(mu_);
    keys_ = std::move(keys);
  }

 private:
  mutable std::shared_mutex mu_;
  std::set<Key> keys_;
};

using Flag = std::shared_ptr<std::atomic<bool>>;

struct ServerEvent {
  // A connection that passed its handshake phase with a Hello first.
  struct New {
    std::uint32_t id = 0;
    IpAddr ip;
    std::uint32_t code = 0;
    Key key{};
    secure::SecureWriter writer;
    Flag admitted;
  };
  struct Message {
    std::uint32_t id = 0;
    ToServer msg;
  };
  struct Closed {
    std::uint32_t id = 0;
  };
  // The device keys of the team's registered computers.
  struct TeamKeys {
    std::vector<Key> keys;
  };
  using Value = std::variant<New, Message, Closed, TeamKeys>;
  Value value;

  template <class V>
    requires std::is_constructible_v<Value, V&&>
  ServerEvent(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from a variant
};

using Events = base::Channel<ServerEvent>;

struct Peer {
  Presence presence;
  std::optional<std::string> name;
  std::optional<Style> style;
  std::optional<base::Instant> knocked;
  secure::SecureWriter writer;
  Flag admitted;
  Key key{};
  std::uint32_t code = 0;
  IpAddr ip;
  bool joined = false;
  bool via_team = false;
  // Relayed frames not yet written: a burst of events is written to each
  // recipient with as few records and system calls as it allows.
  std::vector<std::uint8_t> out;
};

inline constexpr std::chrono::seconds KNOCK_EXPIRY{120};
inline constexpr std::chrono::seconds REFUSAL_MEMORY{60};
inline constexpr std::chrono::seconds DENIAL_WINDOW{600};
inline constexpr std::size_t DENIAL_LIMIT = 3;
inline constexpr std::size_t KNOCK_LIMIT = 3;
inline constexpr std::chrono::seconds WRITE_TIMEOUT{5};
inline constexpr const char* DEFAULT_NAME = "Guest";

// The core loop's state and its handlers. One thread owns it; tests drive
// it directly with a manual clock.
class Core {
 public:
  Core(std::vector<doc::Page> pages, Key own_key, const std::vector<Key>& allowed, const std::vector<Key>& team,
       std::shared_ptr<AllowedKeys> shared, const base::Clock& clock = base::system_clock());
  Core(Core&&) = default;

  // Handles one event and writes out everything it queued.
  void handle(ServerEvent ev);
  // Handles one event of a burst; flush() writes the burst's output.
  void handle_queued(ServerEvent ev);
  void flush();
  // Knock expiry and the forgetting of old refusals and denials.
  void upkeep();
  // Shuts every participant's socket down, without any message.
  void shutdown_all();

  const std::vector<doc::Page>& pages() const { return pages_; }
  const std::map<std::uint32_t, Peer>& peers() const { return peers_; }
  std::optional<std::uint32_t> host() const { return host_; }
  // The peer id each device key was given: a device that comes back, after a
  // dropped connection or a restart of this host, gets its id again, so the
  // cards it owns stay its own. Ids given earlier are passed in.
  void remember(const std::vector<std::pair<Key, std::uint32_t>>& people);
  const std::map<Key, std::uint32_t>& people() const { return people_; }
  // Clears `host` when its participant is gone (each pass, before an event).
  void check_host();

 private:
  // Messages.
  void on_message(std::uint32_t id, ToServer msg);
  void on_changes(std::uint32_t s, std::uint64_t seq, std::vector<doc::Change> changes);
  void on_closed(std::uint32_t id);
  bool may_act_as_owner(std::uint32_t s, const doc::Node& card) const;
  const doc::Node* find_card(std::uint64_t node) const;
  bool id_on_other_page(std::uint64_t page, std::uint64_t node) const;

  // Admission.
  void on_hello(std::uint32_t id, ToServer::Hello hello);
  void on_decide(std::uint32_t s, const ToServer::Decide& d);
  void on_team_keys(std::vector<Key> keys);
  void admit(std::uint32_t id);
  void refuse(std::uint32_t id, bool busy);
  void knock_ended(std::uint32_t id);
  std::vector<ToClient> knocks() const;
  void record_denial(const Peer& p);
  void rebuild_shared();

  // Sending. A broadcast drops every recipient whose write fails and then
  // tells the others that it left; a direct send ignores failures.
  void broadcast(const ToClient& msg, std::optional<std::uint32_t> skip = std::nullopt);
  bool send_to(Peer& p, const ToClient& msg);
  bool write_frame(Peer& p, std::span<const std::uint8_t> frame);
  // Writes what is queued for p; false when its connection failed.
  bool flush(Peer& p);
  void drop(std::uint32_t id);
  // The peer id for a new connection from `key` (see remember()).
  std::uint32_t peer_for(std::uint32_t conn, const Key& key);
  // A connection's peer id, or none for one unknown or replaced.
  std::optional<std::uint32_t> peer_of(std::uint32_t conn) const;

  std::vector<doc::Page> pages_;
  // Connections are numbered as they are accepted, before their key is
  // known; everything past the event's arrival speaks of peer ids.
  std::map<std::uint32_t, std::uint32_t> conns_;
  std::map<Key, std::uint32_t> people_;
  std::map<std::uint32_t, Peer> peers_;
  std::optional<std::uint32_t> host_;
  Key own_key_;
  std::set<Key> trusted_, team_keys_;
  std::map<Key, base::Instant> refused_;
  std::map<IpAddr, std::vector<base::Instant>> denials_;
  std::shared_ptr<AllowedKeys> shared_;
  const base::Clock* clock_;
};

// The body of the core-loop thread: runs until the stop flag is raised, then
// shuts every participant down and closes the channel.
void core_loop(Core core, std::shared_ptr<Events> events, Flag stop);

}  // namespace net
