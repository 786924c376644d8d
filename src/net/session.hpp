#pragma once
// A participant's side of a hosted canvas. begin_with connects, exchanges
// the hello, runs the handshake and the short code and says Hello; the
// Pending connection then waits for the host's decision. Once admitted, the
// Session numbers and sends the user's changes, remembers which are in
// flight (a local edit in flight wins over others' changes to the same
// thing), sends presence only when it changes, and carries typed input. A
// reader thread feeds the incoming channel; the session owns it, and
// dropping the session shuts the connection down and joins it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/waker.hpp"
#include "doc/lib.hpp"
#include "net/message.hpp"
#include "net/secure/channel.hpp"
#include "net/secure/device_key.hpp"
#include "net/server.hpp"
#include "net/socket.hpp"

namespace net {

// One element of a session's incoming channel: a message, or Closed, which
// the reader thread sends last.
struct Incoming {
  struct Closed {};
  std::variant<ToClient, Closed> value;
  bool closed() const { return std::holds_alternative<Closed>(value); }
  const ToClient* message() const { return std::get_if<ToClient>(&value); }
};

// Another participant, as the host's latest Joined described it.
struct PeerInfo {
  std::string name;
  std::optional<Style> style;
  Presence presence;
  Key key{};
};

// (card or page id, property index 0..12, or 255 for a page change).
struct PendingKey {
  std::uint64_t id = 0;
  std::uint8_t kind = 0;
  friend bool operator==(const PendingKey&, const PendingKey&) = default;
};
struct PendingKeyHash {
  std::size_t operator()(const PendingKey& k) const noexcept;
};
inline constexpr std::uint8_t PAGE_KEY_KIND = 255;
// The pending-edit key of a change, if it has one.
std::optional<PendingKey> pending_key(const doc::Change& c);

class Session;

// A connection that passed the short code and waits for admission. The
// caller shows `code` and may duplicate `sock` to cancel the wait.
struct Pending {
  secure::SecureReader reader;
  SocketAddr addr;
  secure::SecureWriter writer;
  Key key{};
  Fd sock;
  std::uint32_t code = 0;

  struct Admitted;
  // Waits for the host's decision (at most 130 s); on Welcome starts the
  // reader thread, which calls `wake` after each delivery.
  base::Result<Admitted> wait(base::Waker wake) &&;

 private:
  base::Result<Admitted> wait_for_welcome(Fd& own, base::Waker wake);
};

class Session {
 public:
  static base::Result<Pending> begin_with(const SocketAddr& addr, std::string_view name, std::optional<Style> style,
                                          const secure::DeviceKey& key);

  Session(Session&&) noexcept = default;
  Session& operator=(Session&&) noexcept;
  ~Session();

  base::Status send_changes(std::vector<doc::Change> changes);
  base::Status send_presence(Presence p);
  // Whether to apply one change of a relayed Changes batch.
  bool accept(std::uint32_t from, std::uint64_t seq, const doc::Change& change);
  // Takes one relayed batch: every change that accept() admits goes into
  // the synced copy, and the result holds those of them that the user's
  // pages `local` should get too: all but those to a property (or page name)
  // that the user changed after the last send.
  std::vector<doc::Change> take_changes(std::uint32_t from, std::uint64_t seq, std::vector<doc::Change> changes,
                                        const std::vector<doc::Page>& local);
  // Sends the user's edits: each page of `local` that differs from the
  // synced copy has its sibling orders renumbered and is diffed against it
  // (a page the copy lacks goes as a whole); the changes enter the synced
  // copy and go out as one batch. Nothing is sent when nothing changed.
  base::Status send_edits(std::vector<doc::Page>& local);
  // Whether `local` and the host's copy agree as far as this session knows:
  // no edit in flight and none made since the last send.
  bool settled(const std::vector<doc::Page>& local) const;
  std::optional<Incoming> try_recv();
  base::Status send_term(TermKind kind, std::uint64_t node, std::vector<std::uint8_t> bytes);

  std::shared_ptr<base::Channel<Incoming>> incoming;
  std::optional<Server> server;
  std::vector<doc::Page> pages;
  Presence presence;
  SocketAddr addr;
  std::map<std::uint32_t, PeerInfo> peers;
  secure::SecureWriter writer;
  std::unordered_map<PendingKey, std::uint64_t, PendingKeyHash> pending;
  Key key{};
  std::uint64_t seq = 0;
  std::uint32_t id = 0;

 private:
  friend struct Pending;
  Session(secure::SecureWriter w, SocketAddr a, Key k, std::uint32_t i, std::shared_ptr<base::Channel<Incoming>> in,
          std::thread reader);
  void close();
  std::thread reader_;  // feeds `incoming`; joined by close()
};

struct Pending::Admitted {
  Session session;
  std::vector<doc::Change> snapshot;
};

}  // namespace net
