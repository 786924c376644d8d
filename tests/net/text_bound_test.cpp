// Texts of any size from a participant, through the real host over
// 127.0.0.1: nothing over the bound is kept or relayed, a character is never
// split, and the sender alone is told.
#include <gtest/gtest.h>

#include <thread>

#include "base/utf8.hpp"
#include "net/lib.hpp"
#include "net/secure.hpp"

using namespace net;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kBound = doc::sync::kMaxTextBytes;

TEST(TextBound, EveryTextOfAChangeIsCutAtACharacter) {
  const std::string ascii(kBound + 10, 'a');
  std::string wide;  // "é" is two bytes: the bound falls inside one
  while (wide.size() < kBound + 10) wide += "\xc3\xa9";
  doc::Node big;
  big.id = 9;
  big.name = big.text = big.path = big.command = wide;
  struct Case {
    const char* what;
    doc::Change change;
    std::size_t kept;  // bytes of each text afterwards
    bool cut;
  };
  std::vector<Case> cases;
  cases.push_back({"note text at the bound", doc::Change::Prop{1, 9, doc::Prop::Text{std::string(kBound, 'a')}}, kBound, false});
  cases.push_back({"note text past it", doc::Change::Prop{1, 9, doc::Prop::Text{ascii}}, kBound, true});
  cases.push_back({"two-byte characters", doc::Change::Prop{1, 9, doc::Prop::Text{wide}}, kBound, true});
  cases.push_back({"name", doc::Change::Prop{1, 9, doc::Prop::Name{ascii}}, kBound, true});
  cases.push_back({"path", doc::Change::Prop{1, 9, doc::Prop::Path{ascii}}, kBound, true});
  cases.push_back({"command", doc::Change::Prop{1, 9, doc::Prop::Command{ascii}}, kBound, true});
  cases.push_back({"page name", doc::Change::Page{1, ascii}, kBound, true});
  cases.push_back({"a whole card", doc::Change::Upsert{1, big}, kBound, true});
  for (Case& c : cases) {
    EXPECT_EQ(doc::sync::cut_texts(c.change), c.cut) << c.what;
    std::vector<std::string> texts;
    if (auto* p = std::get_if<doc::Change::Prop>(&c.change.value))
      std::visit([&](const auto& v) {
        if constexpr (requires { v.value.size(); }) texts.push_back(v.value);
      }, p->prop.value);
    if (auto* p = std::get_if<doc::Change::Page>(&c.change.value)) texts.push_back(p->name);
    if (auto* u = std::get_if<doc::Change::Upsert>(&c.change.value))
      texts = {u->node.name, u->node.text, u->node.path, u->node.command};
    ASSERT_FALSE(texts.empty()) << c.what;
    for (const std::string& t : texts) {
      EXPECT_EQ(t.size(), c.kept) << c.what;
      EXPECT_TRUE(base::valid_utf8(t)) << c.what;  // no character split
    }
  }
  // Nothing but texts is touched.
  doc::Change rect = doc::Change::Prop{1, 9, doc::Prop::Rect{{{0, 0}, {1, 1}}}};
  EXPECT_FALSE(doc::sync::cut_texts(rect));
}

// Waits for the next message of type V, skipping others; none when the
// session ends or the wait passes its limit.
template <class V>
std::optional<V> next_of(Session& s, std::chrono::milliseconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (auto in = s.try_recv()) {
      if (in->closed()) return std::nullopt;
      if (const V* v = in->message()->template get<V>()) return *v;
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  return std::nullopt;
}

Session join(const SocketAddr& addr, const std::string& name, const secure::DeviceKey& key) {
  auto p = Session::begin_with(addr, name, std::nullopt, key);
  EXPECT_TRUE(p) << p.error().message;
  auto a = std::move(*p).wait(base::Waker());
  EXPECT_TRUE(a) << a.error().message;
  return std::move(a->session);
}

TEST(TextBound, AHugeNoteFromAParticipantReachesNobodyWhole) {
  auto host_key = *secure::DeviceKey::generate(), a_key = *secure::DeviceKey::generate(),
       b_key = *secure::DeviceKey::generate();
  HostConfig config;
  config.bind = IpAddr::loopback();
  doc::Page page{1, "Main", {}, {}};
  auto server = Server::start_at({page}, "Host", 0, host_key, {a_key.public_key, b_key.public_key}, {}, config);
  ASSERT_TRUE(server) << server.error().message;
  const SocketAddr addr(IpAddr::loopback(), server->port());
  Session own = join(addr, "Host", host_key);
  Session a = join(addr, "A", a_key);
  Session b = join(addr, "B", b_key);

  // A 16 MB note, then the same text as a property of the card.
  const std::string huge(16u << 20, 'x');
  doc::Node note;
  note.id = 100;
  note.kind = doc::Kind::Note;
  note.owner = a.id;
  note.text = huge;
  ASSERT_TRUE(send(a.writer, ToServer::Changes{1, {doc::Change::Upsert{1, note}}}));
  ASSERT_TRUE(send(a.writer, ToServer::Changes{2, {doc::Change::Prop{1, 100, doc::Prop::Text{huge + "y"}}}}));

  for (std::uint64_t seq : {1u, 2u}) {
    auto got = next_of<ToClient::Changes>(b);
    ASSERT_TRUE(got) << seq;
    EXPECT_EQ(got->seq, seq);
    ASSERT_EQ(got->changes.size(), 1u);
    std::string text;
    if (auto* u = std::get_if<doc::Change::Upsert>(&got->changes[0].value)) text = u->node.text;
    if (auto* p = std::get_if<doc::Change::Prop>(&got->changes[0].value))
      if (auto* t = std::get_if<doc::Prop::Text>(&p->prop.value)) text = t->value;
    EXPECT_EQ(text.size(), kBound) << seq;
    EXPECT_EQ(text, huge.substr(0, kBound)) << seq;
  }
  // The sender hears why, after each batch's relay; nobody else does.
  for (int i = 0; i < 2; ++i) {
    auto notice = next_of<ToClient::Notice>(a);
    ASSERT_TRUE(notice) << i;
    EXPECT_EQ(notice->kind, NoticeKind::TextCut);
  }
  // B keeps receiving: the next small edit arrives, and no notice came
  // before it.
  ASSERT_TRUE(send(a.writer, ToServer::Changes{3, {doc::Change::Prop{1, 100, doc::Prop::Text{"small"}}}}));
  const auto until = std::chrono::steady_clock::now() + 20s;
  bool small = false;
  while (!small && std::chrono::steady_clock::now() < until) {
    auto in = b.try_recv();
    if (!in) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    ASSERT_FALSE(in->closed());
    EXPECT_EQ(in->message()->get<ToClient::Notice>(), nullptr);
    if (auto* c = in->message()->get<ToClient::Changes>(); c && c->seq == 3) small = true;
  }
  EXPECT_TRUE(small);
  own.server.emplace(std::move(*server));
}

}  // namespace
