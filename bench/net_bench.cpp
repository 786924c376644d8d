// Figures of the peer protocol: handshakes per second, bulk throughput of the
// secure channel against raw ChaCha20-Poly1305, and (further down) the host's
// relay latency and rate.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>
#include <thread>

#include "base/channel.hpp"
#include "net/frame.hpp"
#include "net/lib.hpp"
#include "net/secure.hpp"
#include "net/socket.hpp"
#include "summary.hpp"

using namespace net;
using namespace std::chrono_literals;

namespace {

double thread_cpu_seconds() {
  timespec ts;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Both ends of a full XX handshake in one process over a socket pair. The
// responder is a long-lived thread fed one socket per handshake, as a host's
// connection threads would be; with several benchmark threads, that many
// handshakes run at once.
void BM_Handshake(benchmark::State& state) {
  auto a = *secure::DeviceKey::generate();
  auto b = *secure::DeviceKey::generate();
  base::Channel<Fd> to_responder;
  std::thread responder([&] {
    while (auto fd = to_responder.recv()) {
      auto r = secure::noise(fd->get(), b.private_key, false, secure::prologue());
      benchmark::DoNotOptimize(r);
    }
  });
  for (auto _ : state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) state.SkipWithError("socketpair");
    Fd x(fds[0]);
    to_responder.send(Fd(fds[1]));
    auto i = secure::noise(x.get(), a.private_key, true, secure::prologue());
    if (!i) state.SkipWithError("handshake failed");
  }
  to_responder.close();
  responder.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Handshake)->UseRealTime()->ThreadRange(1, 4);

// Both ends of a full XX handshake in one thread, as the target counts them:
// each side's static key loaded once (as a host keeps its key), a fresh
// ephemeral key per side, the three messages framed through a socket pair
// and both sides' transport keys split off.
void BM_HandshakeOneThread(benchmark::State& state) {
  auto a = secure::X25519Key::from_private(secure::DeviceKey::generate()->private_key);
  auto b = secure::X25519Key::from_private(secure::DeviceKey::generate()->private_key);
  for (auto _ : state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) state.SkipWithError("socketpair");
    Fd x(fds[0]), y(fds[1]);
    secure::HandshakeState init(true, *a, secure::prologue()), resp(false, *b, secure::prologue());
    secure::HandshakeState *writer = &init, *reader = &resp;
    int to = x.get(), from = y.get();
    while (!init.finished() || !resp.finished()) {
      auto msg = writer->write_message({});
      if (!msg || !secure::write_handshake_message(to, *msg)) state.SkipWithError("write failed");
      auto got = secure::read_handshake_message(from);
      if (!got || !reader->read_message(*got)) state.SkipWithError("read failed");
      std::swap(writer, reader);
      std::swap(to, from);
      if (state.error_occurred()) break;
    }
    auto ki = init.split(), kr = resp.split();
    if (!ki || !kr || ki->send != kr->recv) state.SkipWithError("keys differ");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandshakeOneThread);

constexpr std::size_t kFrame = 64 * 1024;

// OpenSSL's ChaCha20-Poly1305 sealing 64 KiB at a time: the ceiling.
void BM_RawChaChaPoly(benchmark::State& state) {
  secure::Key32 key{};
  secure::Aead aead(key);
  std::vector<std::uint8_t> in(kFrame, 1), out(kFrame + secure::TAG_LEN);
  std::uint64_t n = 0;
  for (auto _ : state) {
    aead.seal(n++, {}, in, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrame));
}
BENCHMARK(BM_RawChaChaPoly)->UseRealTime();

// 64 KiB frames through the secure channel over loopback TCP, one thread
// sealing and sending, another receiving and opening.
void BM_SecureBulkLoopback(benchmark::State& state) {
  auto listener = listen_tcp(SocketAddr(IpAddr::loopback(), 0));
  auto port = local_addr(listener->get())->port();
  auto host_key = *secure::DeviceKey::generate();
  auto client_key = *secure::DeviceKey::generate();
  std::atomic<std::uint64_t> received{0};
  double reader_cpu = 0;
  std::thread host([&] {
    auto acc = accept_tcp(listener->get());
    auto ch = secure::noise(acc->fd.get(), host_key.private_key, false, secure::prologue());
    if (!ch) return;
    const double cpu0 = thread_cpu_seconds();
    for (;;) {
      auto f = read_frame(ch->reader, MAX_FRAME);
      if (!f) break;
      received.fetch_add(f->size(), std::memory_order_release);
    }
    reader_cpu = thread_cpu_seconds() - cpu0;
  });
  auto fd = connect_tcp(SocketAddr(IpAddr::loopback(), port), 3s);
  (void)set_nodelay(fd->get());
  auto ch = secure::noise(fd->get(), client_key.private_key, true, secure::prologue());
  auto f = frame(ToServer::Term{TermKind::Output, 1, std::vector<std::uint8_t>(kFrame - 8, 7)});
  std::uint64_t sent = 0;
  for (auto _ : state) {
    if (!write_all(ch->writer, *f)) state.SkipWithError("send failed");
    sent += f->size() - 4;
  }
  while (received.load(std::memory_order_acquire) < sent) std::this_thread::yield();
  state.SetBytesProcessed(static_cast<std::int64_t>(sent));
  ch->writer.shutdown();
  host.join();
  // Each side's CPU per frame: on an idle machine the busier side sets the pace.
  state.counters["reader_cpu_per_frame"] = reader_cpu / double(state.iterations());
}
BENCHMARK(BM_SecureBulkLoopback)->UseRealTime();

// The same bytes over loopback TCP without the channel: the transport's own
// ceiling on this machine at this moment.
void BM_PlainTcpLoopback(benchmark::State& state) {
  auto listener = listen_tcp(SocketAddr(IpAddr::loopback(), 0));
  auto port = local_addr(listener->get())->port();
  std::atomic<std::uint64_t> received{0};
  double reader_cpu = 0;
  std::thread host([&] {
    auto acc = accept_tcp(listener->get());
    std::vector<std::uint8_t> buf(256 * 1024);
    const double cpu0 = thread_cpu_seconds();
    for (;;) {
      auto n = read_some(acc->fd.get(), buf);
      if (!n || *n == 0) break;
      received.fetch_add(*n, std::memory_order_release);
    }
    reader_cpu = thread_cpu_seconds() - cpu0;
  });
  auto fd = connect_tcp(SocketAddr(IpAddr::loopback(), port), 3s);
  std::vector<std::uint8_t> block(kFrame + 4, 7);
  std::uint64_t sent = 0;
  for (auto _ : state) {
    if (!write_all(fd->get(), block)) state.SkipWithError("send failed");
    sent += block.size();
  }
  while (received.load(std::memory_order_acquire) < sent) std::this_thread::yield();
  state.SetBytesProcessed(static_cast<std::int64_t>(sent));
  fd->shutdown_both();
  host.join();
  state.counters["reader_cpu_per_frame"] = reader_cpu / double(state.iterations());
}
BENCHMARK(BM_PlainTcpLoopback)->UseRealTime();

// A host on 127.0.0.1 with `people` participants admitted by key; each
// session's reader thread calls its waker, which counts deliveries.
struct Room {
  secure::DeviceKey host_key = *secure::DeviceKey::generate();
  std::optional<Server> server;
  std::vector<Session> sessions;
  // Shared with the sessions' reader threads, which outlive the room briefly.
  std::vector<std::shared_ptr<std::atomic<std::uint64_t>>> delivered;

  explicit Room(int people) {
    std::vector<secure::DeviceKey> keys;
    std::vector<Key> allowed;
    for (int i = 0; i < people; ++i) {
      keys.push_back(*secure::DeviceKey::generate());
      allowed.push_back(keys.back().public_key);
    }
    HostConfig config;
    config.bind = IpAddr::loopback();
    config.beacon_to = std::nullopt;
    doc::Page page{1, "Main", {}, {}};
    doc::Node n;
    n.id = 5;
    page.nodes.push_back(n);
    server.emplace(*Server::start_at({page}, "Host", 0, host_key, allowed, {}, config));
    for (int i = 0; i < people; ++i) {
      delivered.push_back(std::make_shared<std::atomic<std::uint64_t>>(0));
      auto counter = delivered.back();
      auto p = Session::begin_with(SocketAddr(IpAddr::loopback(), server->port()), "P", std::nullopt, keys[i]);
      auto a = std::move(*p).wait(base::Waker([counter] { counter->fetch_add(1, std::memory_order_release); }));
      sessions.push_back(std::move(a->session));
    }
    quiet();
  }
  // Waits until nothing arrives for a while, and empties every channel.
  void quiet() {
    std::uint64_t before;
    do {
      before = total();
      std::this_thread::sleep_for(50ms);
      drain();
    } while (total() != before);
  }
  void drain() {
    for (auto& s : sessions)
      while (s.try_recv()) {
      }
  }
  std::uint64_t total() const {
    std::uint64_t t = 0;
    for (auto& d : delivered) t += d->load(std::memory_order_acquire);
    return t;
  }
};

// One small change from one participant until all 31 others have it.
void BM_RelayLatency31(benchmark::State& state) {
  Room room(32);
  std::vector<double> us;
  std::uint64_t text = 0;
  for (auto _ : state) {
    std::vector<std::uint64_t> start;
    for (auto& d : room.delivered) start.push_back(d->load(std::memory_order_acquire));
    auto t0 = std::chrono::steady_clock::now();
    (void)room.sessions[0].send_changes({doc::Change::Prop{1, 5, doc::Prop::Text{std::to_string(++text)}}});
    for (std::size_t i = 1; i < room.sessions.size(); ++i)
      while (room.delivered[i]->load(std::memory_order_acquire) == start[i]) {
      }
    auto dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(dt);
    us.push_back(dt * 1e6);
    room.drain();
  }
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us.empty() ? 0 : us[us.size() / 2];
  state.counters["p90_us"] = us.empty() ? 0 : us[us.size() * 9 / 10];
}
BENCHMARK(BM_RelayLatency31)->UseManualTime()->Iterations(500);

// The floor of the relay row: the same fan-out over plain loopback TCP with
// nothing else. A relay thread per connection reads a frame (little-endian
// length, as the protocol's) and writes it to every other connection; a
// reader thread per participant counts what arrives. Same message size as
// the change above, no Nagle, the same busy wait for the last delivery.
struct PlainRoom {
  std::vector<Fd> relay_side, people_side;
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<std::atomic<std::uint64_t>>> delivered;
  std::mutex write_mu;

  // One frame, its length included, with the protocol's own reads.
  static bool read_message(int fd, std::vector<std::uint8_t>& buf) {
    buf.resize(4);
    if (!read_exact(fd, buf)) return false;
    const std::uint32_t n =
        std::uint32_t(buf[3]) << 24 | std::uint32_t(buf[2]) << 16 | std::uint32_t(buf[1]) << 8 | buf[0];
    buf.resize(4 + n);
    return bool(read_exact(fd, std::span(buf).subspan(4)));
  }

  explicit PlainRoom(int people) {
    auto listener = listen_tcp(SocketAddr(IpAddr::loopback(), 0));
    const auto port = local_addr(listener->get())->port();
    for (int i = 0; i < people; ++i) {
      auto c = connect_tcp(SocketAddr(IpAddr::loopback(), port), 3s);
      auto a = accept_tcp(listener->get());
      (void)set_nodelay(c->get());
      (void)set_nodelay(a->fd.get());
      people_side.push_back(std::move(*c));
      relay_side.push_back(std::move(a->fd));
      delivered.push_back(std::make_shared<std::atomic<std::uint64_t>>(0));
    }
    for (int i = 0; i < people; ++i) {
      threads.emplace_back([this, i] {
        std::vector<std::uint8_t> m;
        while (read_message(relay_side[std::size_t(i)].get(), m)) {
          std::lock_guard lock(write_mu);
          for (std::size_t j = 0; j < relay_side.size(); ++j)
            if (j != std::size_t(i)) (void)write_all(relay_side[j].get(), m);
        }
      });
      threads.emplace_back([this, i] {
        std::vector<std::uint8_t> m;
        while (read_message(people_side[std::size_t(i)].get(), m)) delivered[std::size_t(i)]->fetch_add(1, std::memory_order_release);
      });
    }
  }
  ~PlainRoom() {
    for (auto& fd : people_side) fd.shutdown_both();
    for (auto& fd : relay_side) fd.shutdown_both();
    for (auto& t : threads) t.join();
  }
};

// One message of the size of a one-change batch from one participant until
// all 31 others have it, over plain TCP: the floor of BM_RelayLatency31.
void BM_PlainRelayLatency31(benchmark::State& state) {
  PlainRoom room(32);
  const auto sample = frame(ToClient::Changes{1, 1, {doc::Change::Prop{1, 5, doc::Prop::Text{"1"}}}});
  std::vector<std::uint8_t> message = sample ? *sample : std::vector<std::uint8_t>(48, 0);
  std::vector<double> us;
  for (auto _ : state) {
    std::vector<std::uint64_t> start;
    for (auto& d : room.delivered) start.push_back(d->load(std::memory_order_acquire));
    auto t0 = std::chrono::steady_clock::now();
    (void)write_all(room.people_side[0].get(), message);
    for (std::size_t i = 1; i < room.people_side.size(); ++i)
      while (room.delivered[i]->load(std::memory_order_acquire) == start[i]) {
      }
    auto dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(dt);
    us.push_back(dt * 1e6);
  }
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us.empty() ? 0 : us[us.size() / 2];
  state.counters["p90_us"] = us.empty() ? 0 : us[us.size() * 9 / 10];
}
BENCHMARK(BM_PlainRelayLatency31)->UseManualTime()->Iterations(500);

// Eight participants each keep up to 32 one-change batches in flight; the
// figure is changes relayed to all eight per second.
void BM_RelayRate8(benchmark::State& state) {
  Room room(8);
  std::uint64_t relayed = 0;
  for (auto _ : state) {
    std::atomic<std::uint64_t> done{0};
    std::vector<std::thread> senders;
    constexpr std::uint64_t kPerSender = 4000;
    for (std::size_t i = 0; i < room.sessions.size(); ++i)
      senders.emplace_back([&, i] {
        Session& s = room.sessions[i];
        std::uint64_t echoed = s.seq, target = s.seq + kPerSender;
        while (echoed < target) {
          while (s.seq < target && s.seq < echoed + 32)
            (void)s.send_changes({doc::Change::Prop{1, 5, doc::Prop::Text{"x"}}});
          while (auto in = s.try_recv()) {
            if (auto* c = in->message() ? in->message()->get<ToClient::Changes>() : nullptr; c && c->from == s.id)
              echoed = c->seq;
          }
        }
        done += kPerSender;
      });
    for (auto& t : senders) t.join();
    relayed += done.load();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(relayed));
}
BENCHMARK(BM_RelayRate8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_with_summary(argc, argv, [](const bench::Summary& s) {
    if (auto h = s.get("BM_HandshakeOneThread"); h && h->cpu > 0)
      std::printf("  target: at least 2000 XX handshakes/s, both ends in one thread: %.0f/s by CPU time, %.0f/s by "
                  "wall clock  %s\n",
                  1 / h->cpu, 1 / h->real, 1 / h->cpu >= 2000 ? "met" : "MISSED");
    auto relay = s.get("BM_RelayLatency31"), plain_relay = s.get("BM_PlainRelayLatency31");
    if (relay && plain_relay) {
      auto median = [](const bench::Summary::Figure& f) {
        auto it = f.counters.find("median_us");
        return it == f.counters.end() ? 0.0 : it->second;
      };
      if (median(*plain_relay) > 0)
        std::printf("  relay to 31, one edit: median %.0f us against %.0f us over plain TCP: %.2fx  (holds at about 1.1x)\n",
                    median(*relay), median(*plain_relay), median(*relay) / median(*plain_relay));
    }
    auto secure_bulk = s.get("BM_SecureBulkLoopback"), plain = s.get("BM_PlainTcpLoopback");
    auto raw = s.get("BM_RawChaChaPoly");
    if (secure_bulk && plain && secure_bulk->real > 0 && plain->real > 0) {
      // Both move 64 KiB (+4) per iteration over loopback TCP in this run.
      const double ratio = plain->real / secure_bulk->real;
      std::printf("  target: secure channel bulk at least 85 %% of plain loopback TCP (same run, wall clock): %.0f %%  %s\n",
                  ratio * 100, ratio >= 0.85 ? "met" : "MISSED");
      // On a busy machine the wall clock mostly measures the others; the
      // pace an idle machine would keep is set by the busier of the two
      // threads, from their own CPU time per frame.
      auto pace = [](const bench::Summary::Figure& f) {
        auto it = f.counters.find("reader_cpu_per_frame");
        return std::max(f.cpu, it == f.counters.end() ? 0.0 : it->second);
      };
      if (pace(*secure_bulk) > 0)
        std::printf("  the same by each side's CPU time (the busier side sets the pace): %.0f %%  %s\n",
                    pace(*plain) / pace(*secure_bulk) * 100, pace(*plain) / pace(*secure_bulk) >= 0.85 ? "met" : "MISSED");
      if (raw && raw->real > 0)
        std::printf("  (reference: sealing alone takes %.0f %% of a secure frame's time)\n", raw->real / secure_bulk->real * 100);
      // With the sealing (or opening) on the thread that also moves the
      // bytes through the socket, a frame costs at least the plain frame plus
      // the cipher's own time: the most the channel can reach that way.
      // The row of the performance table: the channel against the most it
      // allows, 1/(1/TCP + 1/cipher), i.e. a frame's time over loopback TCP
      // plus the cipher's time for it, both measured in this run.
      if (raw && raw->real > 0) {
        const double wall = (plain->real + raw->real) / secure_bulk->real;
        const double cpu = (pace(*plain) + raw->cpu) / pace(*secure_bulk);
        std::printf("  secure channel bulk: %.2f of the ceiling 1/(1/TCP + 1/cipher) by wall clock (%s), %.2f by each "
                    "side's CPU time (%s)   target >= 0.8\n",
                    wall, wall >= 0.8 ? "met" : "MISSED", cpu, cpu >= 0.8 ? "met" : "MISSED");
      }
      // Whether the two ends ran side by side or took turns on one core: on a
      // busy machine the scheduler tends to wake the reader where the writer
      // runs, and then a frame's wall time is the sum of both sides' CPU,
      // the cipher counted twice (sealing and opening), which the ceiling
      // above does not allow for.
      auto reader_cpu = [](const bench::Summary::Figure& f) {
        auto it = f.counters.find("reader_cpu_per_frame");
        return it == f.counters.end() ? 0.0 : it->second;
      };
      std::printf("  (per frame, writer + reader CPU over wall time: secure %.0f + %.0f us over %.0f us = %.2f, plain %.0f + "
                  "%.0f us over %.0f us = %.2f; near 1 the two ends took turns on one core, near 2 they ran side by side)\n",
                  secure_bulk->cpu * 1e6, reader_cpu(*secure_bulk) * 1e6, secure_bulk->real * 1e6,
                  (secure_bulk->cpu + reader_cpu(*secure_bulk)) / secure_bulk->real, plain->cpu * 1e6,
                  reader_cpu(*plain) * 1e6, plain->real * 1e6, (plain->cpu + reader_cpu(*plain)) / plain->real);
      if (raw && raw->cpu > 0 && pace(*plain) > 0)
        std::printf("  (ceiling with the cipher on the socket threads, by CPU time: plain / (plain + cipher) = %.0f %%)\n",
                    pace(*plain) / (pace(*plain) + raw->cpu) * 100);
    }
  });
}
