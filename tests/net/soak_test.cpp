// Many participants edit one canvas at once through a real server over
// 127.0.0.1; afterwards every copy equals the host's. The CI run is short;
// QM_NET_SOAK_SECONDS=60 QM_NET_SOAK_PEOPLE=32 runs the long form by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "net/lib.hpp"
#include "net/secure.hpp"

using namespace net;
using namespace std::chrono_literals;

namespace {

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

// One participant's copy: the pages as this participant sees them, kept by
// the session's rules (own edits at once, relayed ones when accepted).
struct Copy {
  Session session;
  std::vector<doc::Page> pages;
  std::uint64_t last_echo = 0;
  std::uint64_t created = 0;

  void take(const ToClient& m) {
    auto* c = m.get<ToClient::Changes>();
    if (!c) return;
    if (c->from == session.id) last_echo = c->seq;
    std::vector<doc::Change> keep;
    for (const auto& ch : c->changes)
      if (session.accept(c->from, c->seq, ch)) keep.push_back(ch);
    doc::apply_all(pages, std::move(keep));
  }
  bool drain() {
    bool any = false;
    while (auto in = session.try_recv()) {
      if (in->closed()) return any;
      take(*in->message());
      any = true;
    }
    return any;
  }
  void edit(std::mt19937& rng) {
    const auto& nodes = pages[0].nodes;
    std::vector<doc::Change> batch;
    int what = static_cast<int>(rng() % 10);
    if (what < 1 || nodes.empty()) {
      doc::Node n;
      n.id = (std::uint64_t(session.id) << 32) | ++created;
      n.owner = session.id;
      n.name = "card";
      n.order = double(rng() % 1000);
      batch.push_back(doc::Change::Upsert{1, n});
    } else {
      const doc::Node& target = nodes[rng() % nodes.size()];
      if (what < 7) {
        batch.push_back(doc::Change::Prop{1, target.id, doc::Prop::Text{std::to_string(rng() % 100000)}});
      } else if (what < 9) {
        float x = float(rng() % 500);
        batch.push_back(doc::Change::Prop{1, target.id, doc::Prop::Rect{doc::Rect{{x, x}, {x + 10, x + 10}}}});
      } else {
        batch.push_back(doc::Change::Remove{1, target.id});
      }
    }
    doc::apply_all(pages, batch);
    ASSERT_TRUE(session.send_changes(std::move(batch)));
  }
};

void converge(int people, std::chrono::milliseconds run) {
  auto host_key = *secure::DeviceKey::generate();
  std::vector<secure::DeviceKey> keys;
  std::vector<Key> allowed;
  for (int i = 0; i < people; ++i) {
    keys.push_back(*secure::DeviceKey::generate());
    allowed.push_back(keys.back().public_key);
  }
  HostConfig config;
  config.bind = IpAddr::loopback();
  config.beacon_to = std::nullopt;
  auto server = Server::start_at({doc::Page{1, "Main", {}, {}}}, "Host", 0, host_key, allowed, {}, config);
  ASSERT_TRUE(server);
  SocketAddr addr(IpAddr::loopback(), server->port());

  auto join = [&](const secure::DeviceKey& k) -> std::optional<Copy> {
    auto p = Session::begin_with(addr, "P", std::nullopt, k);
    if (!p) return std::nullopt;
    auto a = std::move(*p).wait(base::Waker());
    if (!a) return std::nullopt;
    std::vector<doc::Page> pages;
    doc::apply_all(pages, std::move(a->snapshot));
    return Copy{std::move(a->session), std::move(pages)};
  };
  auto host = join(host_key);
  ASSERT_TRUE(host);
  std::vector<Copy> copies;
  for (const auto& k : keys) {
    auto c = join(k);
    ASSERT_TRUE(c);
    copies.push_back(std::move(*c));
  }

  std::vector<std::thread> threads;
  for (int i = 0; i < people; ++i)
    threads.emplace_back([&, i] {
      std::mt19937 rng(static_cast<unsigned>(i * 7919 + 1));
      Copy& c = copies[i];
      auto until = std::chrono::steady_clock::now() + run;
      while (std::chrono::steady_clock::now() < until) {
        c.drain();
        c.edit(rng);
        // About 25 batches a second each: a busy room of people editing.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 40));
      }
      // Wait for the echo of the last batch, then for quiet.
      auto limit = std::chrono::steady_clock::now() + 30s;
      while (c.last_echo < c.session.seq && std::chrono::steady_clock::now() < limit)
        if (!c.drain()) std::this_thread::sleep_for(1ms);
    });
  for (auto& t : threads) t.join();
  // Everything sent has been relayed to everyone by now; take the rest.
  std::this_thread::sleep_for(300ms);
  host->drain();
  for (auto& c : copies) c.drain();

  ASSERT_FALSE(host->pages.empty());
  // Cards were made; as many removals as additions may leave none at the end.
  std::uint64_t created = 0;
  for (const auto& c : copies) created += c.created;
  EXPECT_GT(created, 0u);
  for (int i = 0; i < people; ++i) {
    EXPECT_EQ(copies[i].last_echo, copies[i].session.seq) << "participant " << i << " lost a batch";
    EXPECT_TRUE(copies[i].pages == host->pages) << "participant " << i << " differs from the host";
  }
}

// Lets the detached threads of dropped sessions and servers finish before
// the next test or the end of the program.
void settle() { std::this_thread::sleep_for(300ms); }

TEST(Convergence, TwoParticipants) {
  converge(2, 500ms);
  settle();
}

TEST(Convergence, ManyParticipantsSoak) {
  converge(env_int("QM_NET_SOAK_PEOPLE", 32), std::chrono::seconds(env_int("QM_NET_SOAK_SECONDS", 3)));
  settle();
}

}  // namespace
