// Server, sessions and discovery together over 127.0.0.1 only: admission by
// key and by knock, relaying, the session's in-flight rule, the server's
// limits, beacons and the parsing services.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <future>
#include <random>
#include <thread>

#include "net/error.hpp"
#include "net/lib.hpp"
#include "net/secure.hpp"
#include "threads_named.hpp"

using namespace net;
using namespace std::chrono_literals;

namespace {

HostConfig loopback_config(std::optional<SocketAddr> beacon = std::nullopt) {
  HostConfig c;
  c.bind = IpAddr::loopback();
  c.beacon_to = beacon;
  c.beacon_interval = 100ms;
  return c;
}

doc::Page starter() {
  doc::Page p{1, "Main", {}, {}};
  doc::Node n;
  n.id = 5;
  n.name = "note";
  p.nodes.push_back(n);
  return p;
}

// Waits for the next message that satisfies `want`, skipping others.
template <class Pred>
std::optional<ToClient> next(Session& s, Pred want, std::chrono::milliseconds limit = 60s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (auto in = s.try_recv()) {
      if (in->closed()) return std::nullopt;
      if (want(*in->message())) return *in->message();
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  return std::nullopt;
}
template <class V>
std::optional<V> next_of(Session& s, std::chrono::milliseconds limit = 60s) {
  auto m = next(s, [](const ToClient& c) { return c.template get<V>() != nullptr; }, limit);
  if (!m) return std::nullopt;
  return *m->template get<V>();
}

struct Hosting {
  secure::DeviceKey key = *secure::DeviceKey::generate();
  Server server;
  SocketAddr addr;
  std::optional<Session> own;

  explicit Hosting(std::vector<Key> allowed = {}, HostConfig config = loopback_config())
      : server(*Server::start_at({starter()}, "Host", 0, key, std::move(allowed), {}, config)),
        addr(IpAddr::loopback(), server.port()) {
    auto p = Session::begin_with(addr, "Host", std::nullopt, key);
    EXPECT_TRUE(p) << p.error().message;
    auto a = std::move(*p).wait(base::Waker());
    EXPECT_TRUE(a) << a.error().message;
    EXPECT_EQ(a->snapshot, doc::snapshot(std::vector{starter()}));
    own.emplace(std::move(a->session));
  }
};

TEST(Hosting, KnockAllowEditAndLeave) {
  Hosting h;
  auto guest_key = *secure::DeviceKey::generate();
  auto pending = Session::begin_with(h.addr, "Guest One", std::nullopt, guest_key);
  ASSERT_TRUE(pending) << pending.error().message;
  EXPECT_EQ(pending->key, h.key.public_key);
  auto knock = next_of<ToClient::Knock>(*h.own);
  ASSERT_TRUE(knock);
  EXPECT_EQ(knock->code, pending->code);  // both screens show the same code
  EXPECT_EQ(knock->key, guest_key.public_key);
  EXPECT_EQ(knock->name, "Guest One");

  auto waiting = std::async(std::launch::async, [p = std::move(*pending)]() mutable { return std::move(p).wait(base::Waker()); });
  ASSERT_TRUE(send(h.own->writer, ToServer::Decide{knock->id, true, knock->key}));
  auto admitted = waiting.get();
  ASSERT_TRUE(admitted) << admitted.error().message;
  Session& guest = admitted->session;
  EXPECT_EQ(guest.id, knock->id);
  ASSERT_TRUE(next_of<ToClient::Joined>(*h.own));
  ASSERT_TRUE(next_of<ToClient::KnockEnded>(*h.own));

  // An edit: relayed to the host's session and echoed to the sender.
  doc::Change c = doc::Change::Prop{1, 5, doc::Prop::Text{"hello"}};
  ASSERT_TRUE(guest.send_changes({c}));
  auto seen = next_of<ToClient::Changes>(*h.own);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->from, guest.id);
  EXPECT_EQ(seen->changes, std::vector{c});
  EXPECT_TRUE(h.own->accept(seen->from, seen->seq, seen->changes[0]));
  auto echo = next_of<ToClient::Changes>(guest);
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->seq, 1u);
  EXPECT_TRUE(guest.accept(echo->from, echo->seq, echo->changes[0]));
  EXPECT_TRUE(guest.pending.empty());

  // Presence reaches the host as Joined; the same presence is not sent twice.
  ASSERT_TRUE(guest.send_presence({1, doc::Vec2{3, 4}, {5}}));
  auto j = next_of<ToClient::Joined>(*h.own);
  ASSERT_TRUE(j);
  EXPECT_EQ(j->presence, (Presence{1, doc::Vec2{3, 4}, {5}}));

  // Leaving: the host's session hears Left.
  guest_key = {};
  { Session gone = std::move(guest); }
  auto left = next_of<ToClient::Left>(*h.own);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->id, knock->id);
}

// The connection of a knocking computer waits under the small limit for
// frames before admission; the first batch after admission may be far larger
// (a whole page of owner changes) and must still arrive.
TEST(Hosting, ALargeFirstBatchAfterAdmissionArrives) {
  Hosting h;
  auto guest_key = *secure::DeviceKey::generate();
  auto pending = Session::begin_with(h.addr, "Guest", std::nullopt, guest_key);
  ASSERT_TRUE(pending) << pending.error().message;
  auto knock = next_of<ToClient::Knock>(*h.own);
  ASSERT_TRUE(knock);
  // The knock reached the host: the guest's connection waits for bytes under
  // the small limit from here on.
  auto waiting = std::async(std::launch::async, [p = std::move(*pending)]() mutable { return std::move(p).wait(base::Waker()); });
  ASSERT_TRUE(send(h.own->writer, ToServer::Decide{knock->id, true, knock->key}));
  auto admitted = waiting.get();
  ASSERT_TRUE(admitted) << admitted.error().message;
  Session& guest = admitted->session;
  std::vector<doc::Change> big;
  for (int i = 0; i < 400; ++i) {
    doc::Node n;
    n.id = (std::uint64_t(guest.id) << 32) + std::uint64_t(i) + 1;
    n.name = "card " + std::to_string(i);
    n.text = std::string(40, 'x');
    n.owner = guest.id;
    big.push_back(doc::Change::Upsert{1, n});
  }
  ASSERT_TRUE(guest.send_changes(big));
  auto seen = next_of<ToClient::Changes>(*h.own);
  ASSERT_TRUE(seen) << "the guest's connection was dropped";
  EXPECT_EQ(seen->changes.size(), big.size());
}

TEST(Hosting, DenyAndAllowedKeysAndStoppingTheServer) {
  auto friend_key = *secure::DeviceKey::generate();
  Hosting h({friend_key.public_key});
  auto stranger = *secure::DeviceKey::generate();
  auto pending = Session::begin_with(h.addr, "S", std::nullopt, stranger);
  ASSERT_TRUE(pending);
  auto knock = next_of<ToClient::Knock>(*h.own);
  ASSERT_TRUE(knock);
  ASSERT_TRUE(send(h.own->writer, ToServer::Decide{knock->id, false, knock->key}));
  auto r = std::move(*pending).wait(base::Waker());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), base::Error(base::ErrorKind::Denied, "The host didn't let you in."));

  auto p2 = Session::begin_with(h.addr, "F", std::nullopt, friend_key);
  ASSERT_TRUE(p2);
  std::atomic<int> wakes{0};
  auto a = std::move(*p2).wait(base::Waker([&] { ++wakes; }));
  ASSERT_TRUE(a) << a.error().message;
  ASSERT_TRUE(next_of<ToClient::Joined>(a->session));  // the host's own session
  EXPECT_GT(wakes.load(), 0);

  // Dropping the host's own session stops its server: the friend sees Closed.
  h.own->server.emplace(std::move(h.server));
  h.own.reset();
  auto until = std::chrono::steady_clock::now() + 60s;
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() < until) {
    if (auto in = a->session.try_recv()) closed = in->closed();
    else std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(closed);
  EXPECT_FALSE(a->session.try_recv());  // nothing after Closed, ever
  // New connections are no longer accepted, once the listener has seen the
  // stop (it looks between waits for a connection).
  const auto end = std::chrono::steady_clock::now() + 60s;
  bool refused = false;
  while (!refused && std::chrono::steady_clock::now() < end) refused = !Session::begin_with(h.addr, "L", std::nullopt, friend_key);
  EXPECT_TRUE(refused);
}

TEST(Session, InFlightEditsWinUntilTheirEcho) {
  Hosting h;
  Session& s = *h.own;
  doc::Change text4 = doc::Change::Prop{1, 5, doc::Prop::Text{"4"}};
  doc::Change text5 = doc::Change::Prop{1, 5, doc::Prop::Text{"5"}};
  s.seq = 3;
  s.pending[{5, 3}] = 5;  // text edits with seq 4 and then 5 in flight
  std::uint32_t me = s.id, other = me + 1;
  EXPECT_FALSE(s.accept(me, 4, text4));                                     // stale echo
  EXPECT_FALSE(s.accept(other, 9, text4));                                  // others wait
  EXPECT_TRUE(s.accept(me, 5, text5));                                      // latest echo clears
  EXPECT_TRUE(s.accept(other, 9, text4));                                   // then others apply
  EXPECT_TRUE(s.accept(me, 7, doc::Change::Prop{1, 5, doc::Prop::Owner{0}}));  // host's correction
  EXPECT_FALSE(s.accept(me, 8, doc::Change::Upsert{1, doc::Node{}}));       // own insertion
  s.pending[{5, PAGE_KEY_KIND}] = 9;  // a page rename in flight does not hold back card 5
  EXPECT_TRUE(s.accept(other, 9, text4));
  EXPECT_TRUE(s.accept(other, 9, doc::Change::Upsert{1, doc::Node{}}));
  // An empty batch still counts; presence is sent only on change.
  auto seq = s.seq;
  EXPECT_TRUE(s.send_changes({}));
  EXPECT_EQ(s.seq, seq + 1);
  EXPECT_TRUE(s.send_presence({}));  // equal to the start: nothing sent
  auto nan = Presence{0, doc::Vec2{std::nanf(""), 0}, {}};
  EXPECT_TRUE(s.send_presence(nan));
  EXPECT_FALSE(s.presence == nan);  // never equal: sent every time
}

// A raw client: hello, handshake and code as a stranger would do them.
struct Raw {
  Fd fd;
  std::optional<secure::Secure> s;
  explicit Raw(const SocketAddr& a, bool handshake = true) {
    fd = *connect_tcp(a, 3s);
    EXPECT_TRUE(set_recv_timeout(fd.get(), 5s));
    if (!handshake) return;
    EXPECT_TRUE(secure::client_hello(fd.get()));
    auto r = secure::handshake(fd.get(), *secure::DeviceKey::generate(), secure::prologue());
    EXPECT_TRUE(r) << r.error().message;
    s.emplace(std::move(*r));
  }
  // True when the host closed the connection.
  bool closed_by_host() {
    std::uint8_t b;
    auto n = read_some(fd.get(), {&b, 1});
    return !n || *n == 0;
  }
};

TEST(Server, OversizedFirstFramesAndMessagesBeforeAdmissionCloseTheConnection) {
  Hosting h;
  {
    Raw r(h.addr);
    std::vector<std::uint8_t> big = {0x01, 0x10, 0, 0};  // 4097
    ASSERT_TRUE(write_all(r.s->writer, big));
    EXPECT_TRUE(r.closed_by_host());
  }
  {
    Raw r(h.addr);  // a first frame of exactly 4096 bytes is read
    ToServer hello = ToServer::Hello{std::string(4096 - 4, 'n'), std::nullopt};
    auto f = *frame(hello);
    ASSERT_EQ(f.size(), 4u + 4096u);
    ASSERT_TRUE(write_all(r.s->writer, f));
    auto knock = next_of<ToClient::Knock>(*h.own);
    ASSERT_TRUE(knock);
    EXPECT_EQ(knock->name.size(), 80u);
    // Anything before admission closes it, and the knock card goes.
    ASSERT_TRUE(send(r.s->writer, ToServer::Presence{{}}));
    EXPECT_TRUE(r.closed_by_host());
    EXPECT_TRUE(next_of<ToClient::KnockEnded>(*h.own));
  }
  {
    Raw r(h.addr);  // a first message that is not a Hello
    ASSERT_TRUE(send(r.s->writer, ToServer::Changes{1, {}}));
    EXPECT_TRUE(r.closed_by_host());
  }
}

TEST(Server, HandshakeCountsPerAddress) {
  Hosting h;
  // Silent, in their handshake phase. Connections are accepted in the order
  // they were made, so these two are counted before the third.
  Raw a(h.addr, false), b(h.addr, false);
  Raw c(h.addr, false);
  EXPECT_TRUE(c.closed_by_host());  // the third from this address is closed at once
  // A protocol mismatch is answered with our hello, then closed.
  secure::Hello old = secure::HELLO;
  old[5] = 5;
  ASSERT_TRUE(write_all(a.fd.get(), old));
  secure::Hello answer;
  ASSERT_TRUE(read_exact(a.fd.get(), answer));
  EXPECT_EQ(answer, secure::HELLO);
  EXPECT_TRUE(a.closed_by_host());
}

TEST(Server, BusyPortFallsBackToAnother) {
  auto taken = listen_tcp(SocketAddr(IpAddr::loopback(), DEFAULT_PORT));
  auto key = *secure::DeviceKey::generate();
  auto s = Server::start({}, "H", key, {}, {}, loopback_config());
  ASSERT_TRUE(s);
  if (taken) {
    EXPECT_NE(s->port(), DEFAULT_PORT);
  }
}

TEST(Server, ConnectionIdsAreConsecutiveAndWrap) {
  EXPECT_EQ(connection_id(0, 0), 2u);
  EXPECT_EQ(connection_id(5, 1), 8u);
  EXPECT_EQ(connection_id(16'777'213, 0), 16'777'215u);
  EXPECT_EQ(connection_id(16'777'214, 0), 1u);
  EXPECT_LT(connection_seed(), 1u << 24);
}

using test_support::threads_named;

// Dropping a listener takes its thread with it, there and then, whether it
// is destroyed or assigned over.
TEST(Discovery, DroppedListenerLeavesNoThread) {
  auto listeners = [] { return threads_named("qm-discovery"); };
  const std::size_t before = listeners();
  std::optional<Discovery> d;
  for (std::uint16_t p = 47'900; p < 47'950 && !d; ++p) d = Discovery::start(p, IpAddr::loopback());
  ASSERT_TRUE(d);
  EXPECT_EQ(listeners(), before + 1);
  std::optional<Discovery> e;
  for (std::uint16_t p = 47'950; p < 48'000 && !e; ++p) e = Discovery::start(p, IpAddr::loopback());
  ASSERT_TRUE(e);
  *d = std::move(*e);
  EXPECT_EQ(listeners(), before + 1);
  d.reset();
  e.reset();
  EXPECT_EQ(listeners(), before);
}

// Dropping a session joins its reader, which was waiting on a live
// connection; dropping the server then ends the connection of a computer
// still knocking (its thread waits for bytes with no time limit) and of a
// stranger stuck in its handshake, joins every thread of the server, and
// both of them see the end of the stream.
TEST(Server, DroppedOwnersLeaveNoThread) {
  const std::vector<std::string_view> names{"qm-session", "qm-accept", "qm-core", "qm-connection"};
  auto count = [&] {
    std::vector<std::size_t> n;
    for (auto name : names) n.push_back(threads_named(name));
    return n;
  };
  const auto before = count();
  std::optional<Hosting> h(std::in_place);
  ASSERT_TRUE(h->own);
  auto guest_key = *secure::DeviceKey::generate();
  auto knocking = Session::begin_with(h->addr, "Guest", std::nullopt, guest_key);
  ASSERT_TRUE(knocking) << knocking.error().message;
  ASSERT_TRUE(next_of<ToClient::Knock>(*h->own));
  auto stranger = connect_tcp(h->addr, 3s);
  ASSERT_TRUE(stranger);
  ASSERT_TRUE(secure::client_hello(stranger->get()));  // answered: its thread now waits for the handshake
  EXPECT_EQ(count(), (std::vector{before[0] + 1, before[1] + 1, before[2] + 1, before[3] + 3}));

  h->own.reset();
  EXPECT_EQ(threads_named("qm-session"), before[0]);
  const auto dropping = std::chrono::steady_clock::now();
  h.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - dropping, HANDSHAKE_TIME);  // no watchdog had to end it
  EXPECT_EQ(count(), before);
  for (int fd : {knocking->sock.get(), stranger->get()}) {
    std::uint8_t byte = 0;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
  }
}

TEST(Discovery, BeaconsOverLoopbackAreListedAndAge) {
  // Our own listener on 127.0.0.1 at a port of our own; beacons go only there.
  std::optional<Discovery> d;
  std::uint16_t port = 0;
  for (std::uint16_t p = 47'900; p < 47'950 && !d; ++p)
    if ((d = Discovery::start(p, IpAddr::loopback()))) port = p;
  ASSERT_TRUE(d);
  Hosting h({}, loopback_config(SocketAddr(IpAddr::loopback(), port)));
  std::vector<Found> seen;
  for (int i = 0; i < 100 && seen.empty(); ++i) {
    std::this_thread::sleep_for(20ms);
    seen = d->list();
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "Host");
  EXPECT_EQ(seen[0].key, secure::hex(std::span(h.key.public_key).first(8)));
  EXPECT_EQ(seen[0].addr, SocketAddr(IpAddr::loopback(), h.server.port()));
}

TEST(Discovery, OneEntryPerAddressUntilThreeSecondsPass) {
  base::ManualClock clock;
  std::optional<Discovery> d;
  std::uint16_t port = 0;
  for (std::uint16_t p = 47'950; p < 48'000 && !d; ++p)
    if ((d = Discovery::start(p, IpAddr::loopback(), clock))) port = p;
  ASSERT_TRUE(d);
  Fd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_storage ss;
  socklen_t len = SocketAddr(IpAddr::loopback(), port).to_raw(ss);
  auto beacon = [&](std::uint16_t tcp) {
    auto t = beacon_text(tcp, "00112233445566ff", "Ana");
    ::sendto(udp.get(), t.data(), t.size(), 0, reinterpret_cast<sockaddr*>(&ss), len);
  };
  beacon(1000);
  beacon(1000);
  beacon(2000);  // a second server on the same computer
  std::vector<Found> seen;
  for (int i = 0; i < 100 && seen.size() < 2; ++i) {
    std::this_thread::sleep_for(10ms);
    seen = d->list();
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].addr.port(), 2000);
  clock.advance(2999ms);
  EXPECT_EQ(d->list().size(), 2u);
  clock.advance(1ms);
  EXPECT_TRUE(d->list().empty());
}

TEST(Discovery, ParsingAndAgeing) {
  auto now = base::Instant(10s);
  IpAddr from = IpAddr::v4(192, 168, 1, 7);
  auto f = parse_beacon("QMESH6\t47800\t0123456789ABCDEF\tAna", from, now);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->name, "Ana");
  EXPECT_EQ(f->key, "0123456789abcdef");
  EXPECT_EQ(f->addr.to_string(), "192.168.1.7:47800");
  EXPECT_EQ(parse_beacon("QMESH6\t1\t0123456789abcdef\ta\tb\u202Ec\n", from, now)->name, "a b c");  // tabs arrive, then show as spaces
  EXPECT_EQ(parse_beacon("QMESH6\t1\t0123456789abcdef\t   ", from, now)->name, "");
  for (const char* bad : {"QMESH6\t47800\t0123456789abcde\tA", "QMESH6\t47800\t0123456789abcdef0\tA",
                          "QMESH6\t47800\t0123456789abcdeg\tA", "QMESH6\t65536\t0123456789abcdef\tA",
                          "QMESH6\t\t0123456789abcdef\tA", "QMESH6\t-1\t0123456789abcdef\tA",
                          "QMESH7\t1\t0123456789abcdef\tA", "QMESH66\t1\t0123456789abcdef\tA", "QMESH6\t1\t0123"})
    EXPECT_FALSE(parse_beacon(bad, from, now)) << bad;
  // A cut multi-byte character at the end becomes U+FFFD.
  std::string cut = "QMESH6\t1\t0123456789abcdef\tx\xc3";
  EXPECT_EQ(parse_beacon(cut, from, now)->name, "x\uFFFD");
}

TEST(Names, PlainName) {
  EXPECT_EQ(plain_name("  Bob\u202E\n"), "Bob");
  EXPECT_EQ(plain_name(std::string(100, 'a')), std::string(80, 'a'));
  EXPECT_EQ(plain_name("\x01\x02\u200b\ufeff"), "");
  EXPECT_EQ(plain_name("\u00e9l\u00e8ve\u3000"), "\u00e9l\u00e8ve");
  std::string long_wide;
  for (int i = 0; i < 90; ++i) long_wide += "\u00e9";
  EXPECT_EQ(plain_name(long_wide).size(), 160u);  // 80 characters of two bytes
}

TEST(Addresses, ParseAddr) {
  EXPECT_EQ(parse_addr("192.168.1.20")->to_string(), "192.168.1.20:47800");
  EXPECT_EQ(parse_addr("  192.168.1.20:9000 \n")->to_string(), "192.168.1.20:9000");
  EXPECT_EQ(parse_addr("fe80::1")->to_string(), "[fe80::1]:47800");
  EXPECT_EQ(parse_addr("[::1]:5")->to_string(), "[::1]:5");
  for (const char* bad : {"example.com", "", "1.2.3.4:", "1.2.3.4:70000", "[::1]", "1.2.3", "localhost:80"})
    EXPECT_FALSE(parse_addr(bad)) << bad;
  auto ip = lan_ip();  // may be absent here; never loopback
  if (ip) {
    EXPECT_NE(ip->bytes[0], 127);
  }
}

TEST(Guards, CodeBudgetAndDeadline) {
  base::ManualClock clock;
  CodeBudget b(clock);
  IpAddr a = IpAddr::v4(10, 0, 0, 1);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(b.allow(a));
  EXPECT_FALSE(b.allow(a));
  EXPECT_TRUE(b.allow(IpAddr::v4(10, 0, 0, 2)));
  clock.advance(600s);
  EXPECT_TRUE(b.allow(a));

  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Fd x(fds[0]), y(fds[1]);
  { auto cancelled = deadline(x.get(), 50ms); }
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(write_all(x.get(), std::vector<std::uint8_t>{1}));  // still open
  auto d = deadline(x.get(), 50ms);
  std::uint8_t buf[2];
  auto n = read_some(x.get(), buf);  // the byte we wrote went to y; this read waits for the shutdown
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
}

}  // namespace
