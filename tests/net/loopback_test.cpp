// Two ends over 127.0.0.1: hello, handshake and short code, then every
// message of the protocol both ways through the secure channel.
#include <gtest/gtest.h>

#include <future>

#include "net/error.hpp"
#include "net/frame.hpp"
#include "net/secure.hpp"
#include "net/socket.hpp"
#include "net/test_keys.hpp"

using namespace net;
using namespace std::chrono_literals;

namespace {

using net_test::key_filled;

// Holds one message for each of the eight ToServer kinds, in index order. Each call builds the
// list afresh, so the sender, the receive count and the final comparison agree without sharing
// state between threads. The 70,000 output bytes exceed the 65,535 that a single Noise message can
// hold, so this frame has to cross in several pieces.
std::vector<ToServer> to_server_all() {
  doc::Node n;
  n.id = 9;
  n.name = "note";
  std::vector<doc::Change> ch = {doc::Change::Page{1, "P"}, doc::Change::Upsert{1, n}};
  Style s;
  s.seed = "x";
  return {ToServer::Hello{"Ana", s},      ToServer::Changes{1, ch},
          ToServer::Presence{{1, doc::Vec2{3, 4}, {9}}}, ToServer::Term{TermKind::Output, 9, Bytes(70'000, 'o')},
          ToServer::Screen{9, 2, {'s'}},  ToServer::Action{9, CardAction::Restart},
          ToServer::Decide{2, false, key_filled(3)}, ToServer::Style{std::nullopt}};
}

// The same for the host's direction. A kind added to the protocol needs an entry here to be
// covered, and the receive loop then adjusts through size().
std::vector<ToClient> to_client_all() {
  doc::Node n;
  n.id = 9;
  std::vector<doc::Change> ch = {doc::Change::Page{1, "P"}, doc::Change::Upsert{1, n}};
  return {ToClient::Welcome{2, ch},
          ToClient::Changes{2, 1, ch},
          ToClient::Joined{3, "Bo", std::nullopt, {}, key_filled(4)},
          ToClient::Left{3},
          ToClient::Term{TermKind::Input, 3, 9, Bytes(200'000, 'i')},
          ToClient::Screen{9, {'s'}},
          ToClient::Action{3, 9, CardAction::Stop},
          ToClient::Refused{false},
          ToClient::Knock{4, "Cy", std::nullopt, 123'456, key_filled(5)},
          ToClient::KnockEnded{4},
          ToClient::Notice{NoticeKind::TextCut}};
}

TEST(Loopback, HelloHandshakeCodeAndEveryMessageBothWays) {
  // Port 0 lets the system pick a free port, which local_addr reads back for the client to dial.
  auto listener = listen_tcp(SocketAddr(IpAddr::loopback(), 0));
  ASSERT_TRUE(listener);
  auto port = local_addr(listener->get())->port();
  auto host_key = *secure::DeviceKey::generate();
  auto client_key = *secure::DeviceKey::generate();

  struct HostSaw {
    std::uint32_t code;
    Key client;
    std::vector<ToServer> got;
  };
  // The host needs its own thread because each end blocks on the other's bytes during hello and
  // handshake. Failures travel back as a Result, since gtest's ASSERT macros can't be used in a
  // lambda that returns a value.
  auto host = std::async(std::launch::async, [&]() -> base::Result<HostSaw> {
    auto acc = QM_TRY_VALUE(accept_tcp(listener->get()));
    QM_TRY(set_recv_timeout(acc.fd.get(), 5s));
    QM_TRY(secure::host_hello(acc.fd.get()));
    // Both ends must pass the same prologue: Noise mixes it into the handshake hash, so a
    // difference makes the handshake fail.
    auto ch = QM_TRY_VALUE(secure::noise(acc.fd.get(), host_key.private_key, false, secure::prologue()));
    auto code = QM_TRY_VALUE(secure::short_code(ch.reader, ch.writer, ch.hash, false));
    HostSaw saw{code, ch.remote, {}};
    // The count has to match what the client sends, as one receive too many would wait for a
    // message that never comes. MAX_FRAME is needed here because the 70,000-byte Term is over the
    // 4096 bytes allowed before admission.
    for (std::size_t i = 0; i < to_server_all().size(); ++i)
      saw.got.push_back(QM_TRY_VALUE(recv_to_server(ch.reader, MAX_FRAME)));
    for (const auto& m : to_client_all()) QM_TRY(send(ch.writer, m));
    return saw;
  });

  auto fd = connect_tcp(SocketAddr(IpAddr::loopback(), port), 3s);
  ASSERT_TRUE(fd) << fd.error().message;
  ASSERT_TRUE(set_recv_timeout(fd->get(), 5s));
  ASSERT_TRUE(secure::client_hello(fd->get()));
  auto s = secure::handshake(fd->get(), client_key, secure::prologue());
  ASSERT_TRUE(s) << s.error().message;
  // The client sends its whole list before it reads, and the host reads that whole list before it
  // answers, so the two never both wait to receive.
  for (const auto& m : to_server_all()) ASSERT_TRUE(send(s->writer, m));
  std::vector<ToClient> got;
  for (std::size_t i = 0; i < to_client_all().size(); ++i) {
    auto m = recv(s->reader);
    ASSERT_TRUE(m) << m.error().message;
    got.push_back(std::move(*m));
  }
  auto saw = host.get();
  ASSERT_TRUE(saw) << saw.error().message;
  EXPECT_EQ(secure::format_code(saw->code), secure::format_code(s->code));
  // Each end must have learned the other's real public key from the handshake, not merely some
  // key.
  EXPECT_EQ(s->key, host_key.public_key);
  EXPECT_EQ(saw->client, client_key.public_key);
  EXPECT_EQ(saw->got, to_server_all());
  EXPECT_EQ(got, to_client_all());
}

// Version byte 5 is reported as older and 7 as newer, so the version spoken here lies between
// them. The third reply lacks the QMESH prefix and must be called foreign, whatever its later
// bytes hold.
TEST(Loopback, AHostOfAnotherVersionGivesEachSentence) {
  struct Case {
    secure::Hello hello;
    const char* sentence;
  } cases[] = {
      {{'Q', 'M', 'E', 'S', 'H', 5, 0}, "This canvas is hosted by an older version of quillmesh. Ask the host to update."},
      {{'Q', 'M', 'E', 'S', 'H', 7, 0}, "This canvas is hosted by a newer version of quillmesh. Update to join."},
      {{'S', 'S', 'H', '-', '2', '.', '0'}, "This canvas is hosted by something that isn't a quillmesh canvas."},
  };
  for (const auto& c : cases) {
    auto listener = listen_tcp(SocketAddr(IpAddr::loopback(), 0));
    ASSERT_TRUE(listener);
    auto port = local_addr(listener->get())->port();
    auto host = std::async(std::launch::async, [&] {
      auto acc = accept_tcp(listener->get());
      ASSERT_TRUE(acc);
      secure::Hello theirs;
      // The client's hello is read before the reply goes out. Closing a TCP socket with unread
      // input can reset the connection, and the client might then lose the reply it is meant to
      // judge.
      ASSERT_TRUE(read_exact(acc->fd.get(), theirs));
      ASSERT_TRUE(write_all(acc->fd.get(), c.hello));
    });
    auto fd = connect_tcp(SocketAddr(IpAddr::loopback(), port), 3s);
    ASSERT_TRUE(fd);
    auto r = secure::client_hello(fd->get());
    host.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), base::Error(base::ErrorKind::Unsupported, c.sentence));
  }
}

TEST(Loopback, ConnectingToAClosedPortFailsQuickly) {
  auto listener = listen_tcp(SocketAddr(IpAddr::loopback(), 0));
  auto port = local_addr(listener->get())->port();
  // Closing the listener leaves a port number that was free a moment ago, so loopback refuses the
  // connection at once and the 3 s limit isn't reached.
  listener->reset();
  auto fd = connect_tcp(SocketAddr(IpAddr::loopback(), port), 3s);
  ASSERT_FALSE(fd);
  EXPECT_EQ(fd.error().kind, base::ErrorKind::Io);
}

}  // namespace
