// The host's core loop driven directly: admission, the owner rules and the
// routing of every message kind. Each participant is a socket pair whose far
// end reads what the core sends.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include "net/core.hpp"
#include "net/frame.hpp"

using namespace net;
using namespace std::chrono_literals;

namespace {

Key key_of(std::uint8_t v) {
  Key k;
  k.fill(v);
  return k;
}
const Key kOwn = key_of(1);
const secure::Key32 kChannel = key_of(0x77);

struct Remote {
  Fd far;
  std::unique_ptr<secure::SecureReader> reader;
  Flag admitted;

  bool has_data(int ms = 0) const {
    pollfd p{far.get(), POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  std::vector<ToClient> drain() {
    std::vector<ToClient> out;
    while (reader->buffered() || has_data()) {
      auto m = recv(*reader);
      if (!m) break;
      out.push_back(std::move(*m));
    }
    return out;
  }
  // The indices of what arrived, for compact checks.
  std::vector<std::size_t> kinds() {
    std::vector<std::size_t> k;
    for (auto& m : drain()) k.push_back(m.index());
    return k;
  }
  bool closed() const {
    if (!has_data()) return false;
    char c;
    return ::recv(far.get(), &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }
};

doc::Node card(std::uint64_t id, std::uint32_t owner, std::optional<std::uint64_t> parent = std::nullopt) {
  doc::Node n;
  n.id = id;
  n.owner = owner;
  n.parent = parent;
  n.kind = doc::Kind::Terminal;
  n.command = "make";
  n.name = "c" + std::to_string(id);
  return n;
}

struct Host {
  base::ManualClock clock;
  std::shared_ptr<AllowedKeys> shared = std::make_shared<AllowedKeys>();
  Core core;
  std::map<std::uint32_t, Remote> remotes;

  explicit Host(std::vector<doc::Page> pages = {}, std::vector<Key> allowed = {}, std::vector<Key> team = {})
      : core(std::move(pages), kOwn, allowed, team, shared, clock) {}

  Remote& connect(std::uint32_t id, Key key, IpAddr ip = IpAddr::v4(10, 0, 0, 2), std::string name = "P") {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Remote r{Fd(fds[1]), std::make_unique<secure::SecureReader>(*dup_fd(fds[1]), kChannel),
             std::make_shared<std::atomic<bool>>(false)};
    core.handle(ServerEvent::New{id, ip, 100'000 + id, key, secure::SecureWriter(Fd(fds[0]), kChannel), r.admitted});
    core.handle(ServerEvent::Message{id, ToServer::Hello{std::move(name), std::nullopt}});
    return remotes[id] = std::move(r);
  }
  void say(std::uint32_t id, ToServer m) {
    core.check_host();
    core.handle(ServerEvent::Message{id, std::move(m)});
  }
  Remote& operator[](std::uint32_t id) { return remotes.at(id); }
};

constexpr std::size_t WELCOME = 0, CHANGES = 1, JOINED = 2, LEFT = 3, TERM = 4, SCREEN = 5, ACTION = 6, REFUSED = 7,
                      KNOCK = 8, KNOCK_ENDED = 9;
using Kinds = std::vector<std::size_t>;

TEST(Admission, OwnTrustedAndTeamKeysAreLetInAtOnce) {
  Host h({}, {key_of(2)}, {key_of(3)});
  h.connect(10, kOwn, IpAddr::loopback(), "Host");
  EXPECT_EQ(h[10].kinds(), Kinds{WELCOME});
  EXPECT_EQ(h.core.host(), 10u);
  h.connect(11, key_of(2));
  EXPECT_EQ(h[11].kinds(), (Kinds{WELCOME, JOINED}));
  EXPECT_TRUE(h[11].admitted->load());
  h.connect(12, key_of(3));
  EXPECT_EQ(h[12].kinds(), (Kinds{WELCOME, JOINED, JOINED}));
  EXPECT_EQ(h[10].kinds(), (Kinds{JOINED, JOINED}));
  EXPECT_TRUE(h.core.peers().at(12).via_team);
  // A second session with the host's key is an ordinary participant.
  h.connect(13, kOwn);
  EXPECT_EQ(h.core.host(), 10u);
}

// A device that comes back (its connection dropped, or this host restarted
// and remembers whom it gave which id) is the same participant: the cards it
// owns stay its own.
TEST(Admission, ADeviceThatComesBackGetsItsPeerIdAgain) {
  Host h({}, {key_of(2), key_of(3)});
  h.connect(10, kOwn);
  h.connect(11, key_of(2));
  h.core.handle(ServerEvent::Closed{11});
  h[10].drain();
  h.connect(40, key_of(2));
  EXPECT_TRUE(h.core.peers().contains(11));
  EXPECT_FALSE(h.core.peers().contains(40));
  auto back = h[40].drain();
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back[0].get<ToClient::Welcome>()->id, 11u);
  auto joined = h[10].drain();
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].get<ToClient::Joined>()->id, 11u);

  // Back before its old connection was seen to end: the stale one is shut
  // and the others hear it leave and come back under the same id.
  h.connect(41, key_of(2));
  EXPECT_TRUE(h[40].closed());
  EXPECT_EQ(h[10].kinds(), (Kinds{LEFT, JOINED}));
  EXPECT_EQ(h.core.peers().size(), 2u);
  h.core.handle(ServerEvent::Closed{40});  // the stale one's end changes nothing
  EXPECT_TRUE(h.core.peers().contains(11));
  EXPECT_TRUE(h[10].kinds().empty());

  // A second session of the host's own computer never replaces the first.
  h.connect(42, kOwn);
  EXPECT_TRUE(h.core.peers().contains(10));
  EXPECT_TRUE(h.core.peers().contains(42));

  // A restarted host given what it remembered: the returning device gets its
  // old id, a new device never one remembered for another.
  Host again({}, {key_of(2), key_of(3)});
  again.core.remember({{key_of(2), 11}, {kOwn, 10}});
  again.connect(11, key_of(3));
  again.connect(77, kOwn);
  again.connect(78, key_of(2));
  EXPECT_EQ(again.core.host(), 10u);
  EXPECT_TRUE(again.core.peers().contains(11));
  EXPECT_EQ(again.core.peers().at(11).key, key_of(2));
  EXPECT_EQ(again.core.peers().at(12).key, key_of(3));
  EXPECT_EQ(again.core.people().at(key_of(3)), 12u);
}

TEST(Admission, KnockAllowDenyBusyAndRefusalMemory) {
  Host h;
  h.connect(10, kOwn);
  h[10].drain();
  for (std::uint32_t id : {20u, 21u, 22u}) h.connect(id, key_of(static_cast<std::uint8_t>(id)), IpAddr::v4(10, 0, 0, 9));
  auto knocks = h[10].drain();
  ASSERT_EQ(knocks.size(), 3u);
  EXPECT_EQ(*knocks[0].get<ToClient::Knock>(),
            (ToClient::Knock{20, "P", std::nullopt, 100'020, key_of(20)}));
  // The fourth waits for nobody: busy.
  h.connect(23, key_of(23));
  auto busy = h[23].drain();
  ASSERT_EQ(busy.size(), 1u);
  EXPECT_EQ(busy[0], ToClient(ToClient::Refused{true}));
  EXPECT_TRUE(h[23].closed());

  // A forged Decide (another sender, or another key) changes nothing.
  h.connect(30, key_of(30));  // refused busy as well; no matter
  h.say(20, ToServer::Decide{21, true, key_of(21)});
  h.say(10, ToServer::Decide{21, true, key_of(99)});
  EXPECT_TRUE(h[21].kinds().empty());

  // Allow: Welcome to it; Joined then KnockEnded to the host's session.
  h.say(10, ToServer::Decide{21, true, key_of(21)});
  EXPECT_EQ(h[21].kinds(), (Kinds{WELCOME, JOINED}));
  EXPECT_EQ(h[10].kinds(), (Kinds{JOINED, KNOCK_ENDED}));
  // Deny: Refused to it, KnockEnded to the host.
  h.say(10, ToServer::Decide{22, false, key_of(22)});
  EXPECT_EQ(h[22].kinds(), Kinds{REFUSED});
  EXPECT_EQ(h[10].kinds(), Kinds{KNOCK_ENDED});

  // The denied key again within 60 s: refused at once, no knock.
  h.connect(40, key_of(22), IpAddr::v4(10, 0, 0, 50));
  EXPECT_EQ(h[40].kinds(), Kinds{REFUSED});
  EXPECT_TRUE(h[10].kinds().empty());
  h.clock.advance(61s);
  h.core.upkeep();
  h.connect(41, key_of(22), IpAddr::v4(10, 0, 0, 50));
  EXPECT_TRUE(h[41].kinds().empty());
  EXPECT_EQ(h[10].kinds(), Kinds{KNOCK});

  // The allowed device comes back in this run: in at once.
  h.core.handle(ServerEvent::Closed{21});
  h[10].drain();
  h.connect(42, key_of(21));
  EXPECT_EQ(h[42].kinds().front(), WELCOME);
}

TEST(Admission, DenialWindowPerAddressAndKnockExpiry) {
  Host h;
  h.connect(10, kOwn);
  IpAddr ip = IpAddr::v4(10, 0, 0, 7);
  for (std::uint8_t i = 0; i < 3; ++i) {
    h.connect(20 + i, key_of(50 + i), ip);
    h.say(10, ToServer::Decide{20u + i, false, key_of(50 + i)});
  }
  h[10].drain();
  h.connect(30, key_of(60), ip);  // a fresh key from that address
  EXPECT_EQ(h[30].kinds(), Kinds{REFUSED});
  h.connect(31, key_of(61), IpAddr::v4(10, 0, 0, 8));  // another address still knocks
  EXPECT_EQ(h[10].kinds(), Kinds{KNOCK});

  // Unanswered for 120 s: refused, and counted since the host's session saw it.
  h.clock.advance(120s);
  h.core.upkeep();
  EXPECT_EQ(h[31].kinds(), Kinds{REFUSED});
  EXPECT_EQ(h[10].kinds(), Kinds{KNOCK_ENDED});
  h.connect(32, key_of(61), IpAddr::v4(10, 0, 0, 8));
  EXPECT_EQ(h[32].kinds(), Kinds{REFUSED});

  // After 600 s the address may knock again.
  h.clock.advance(481s);
  h.core.upkeep();
  h.connect(33, key_of(62), ip);
  EXPECT_EQ(h[10].kinds(), Kinds{KNOCK});
}

TEST(Admission, KnocksWaitUnseenUntilTheHostsSessionArrives) {
  Host h;
  h.connect(20, key_of(20));
  h.connect(21, key_of(21));
  h.connect(10, kOwn);
  EXPECT_EQ(h[10].kinds(), (Kinds{WELCOME, KNOCK, KNOCK}));
  // Expiry without the host's session is not counted against the device.
  h.core.handle(ServerEvent::Closed{10});
  h.clock.advance(121s);
  h.core.upkeep();
  EXPECT_EQ(h[20].kinds(), Kinds{REFUSED});
  h.connect(22, key_of(20));
  h.connect(11, kOwn);
  EXPECT_EQ(h[11].kinds(), (Kinds{WELCOME, KNOCK}));
}

TEST(Admission, TeamKeysComeAndGo) {
  Host h;
  h.connect(10, kOwn);
  h.connect(20, key_of(20));
  h.connect(21, key_of(21));
  h.say(10, ToServer::Decide{21, true, key_of(21)});
  h[10].drain();
  h.core.handle(ServerEvent::TeamKeys{{key_of(20), key_of(21)}});
  EXPECT_EQ(h[20].kinds().front(), WELCOME);
  EXPECT_EQ(h[10].kinds(), (Kinds{JOINED, KNOCK_ENDED}));
  EXPECT_TRUE(h.shared->contains(key_of(20)));
  h.core.handle(ServerEvent::TeamKeys{{}});
  EXPECT_FALSE(h.core.peers().contains(20));  // in only through the team
  EXPECT_TRUE(h.core.peers().contains(21));   // allowed by the host: stays
  EXPECT_EQ(h[10].kinds(), Kinds{LEFT});
  EXPECT_TRUE(h.shared->contains(key_of(21)));
  EXPECT_FALSE(h.shared->contains(key_of(20)));
}

TEST(Admission, NamesAreCleanedAndMessagesBeforeAdmissionDropped) {
  Host h;
  h.connect(10, kOwn);
  h.connect(20, key_of(20), IpAddr::v4(10, 0, 0, 2), "\x01\u200b");
  auto k = h[10].drain();
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[1].get<ToClient::Knock>()->name, "Guest");
  h.say(20, ToServer::Presence{{5, std::nullopt, {}}});
  EXPECT_TRUE(h[10].kinds().empty());
}

struct Doc : testing::Test {
  Host h{{doc::Page{1, "P", {card(100, 11), card(101, 0), card(102, 12, 100)}, {}}}};
  void SetUp() override {
    h.connect(10, kOwn);
    h.connect(11, key_of(2));
    h.connect(12, key_of(3));
    h.say(10, ToServer::Decide{11, true, key_of(2)});
    h.say(10, ToServer::Decide{12, true, key_of(3)});
    for (auto id : {10u, 11u, 12u}) h[id].drain();
  }
  std::vector<doc::Change> relayed_to(std::uint32_t id) {
    auto m = h[id].drain();
    EXPECT_EQ(m.size(), 1u);
    return m.empty() ? std::vector<doc::Change>{} : m[0].get<ToClient::Changes>()->changes;
  }
  const doc::Node& node(std::uint64_t id) { return *h.core.pages()[0].find(id); }
};

TEST_F(Doc, OwnerOnlyPropertiesOfAnothersCardAreSetBack) {
  h.say(12, ToServer::Changes{7, {doc::Change::Prop{1, 100, doc::Prop::Command{"rm -rf ~"}}}});
  auto got = relayed_to(12);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], doc::Change(doc::Change::Prop{1, 100, doc::Prop::Command{"make"}}));
  EXPECT_EQ(node(100).command, "make");
  auto other = h[11].drain();
  EXPECT_EQ(other[0].get<ToClient::Changes>()->from, 12u);
  EXPECT_EQ(other[0].get<ToClient::Changes>()->seq, 7u);
}

TEST_F(Doc, OwnershipCannotBeHandedOverAndOnlyTheHostClaimsUnowned) {
  h.say(11, ToServer::Changes{1, {doc::Change::Prop{1, 100, doc::Prop::Owner{12}}}});
  EXPECT_EQ(relayed_to(11)[0], doc::Change(doc::Change::Prop{1, 100, doc::Prop::Owner{11}}));
  h.say(10, ToServer::Changes{2, {doc::Change::Prop{1, 101, doc::Prop::Owner{10}}}});
  EXPECT_EQ(node(101).owner, 10u);
  h.say(11, ToServer::Changes{3, {doc::Change::Prop{1, 100, doc::Prop::Owner{11}}}});
  h.say(12, ToServer::Changes{4, {doc::Change::Prop{1, 101, doc::Prop::Owner{12}}}});
  EXPECT_EQ(node(101).owner, 10u);
}

TEST_F(Doc, NewCardsBelongToTheirSenderAndIdsStayUnique) {
  doc::Node foreign = card(200, 11);
  foreign.shared_input = true;
  h.say(12, ToServer::Changes{1, {doc::Change::Upsert{1, foreign}}});
  EXPECT_EQ(node(200).owner, 12u);  // nobody creates a card that another computer would run
  EXPECT_FALSE(node(200).shared_input);
  doc::Node mine = card(201, 0);
  h.say(10, ToServer::Changes{2, {doc::Change::Upsert{1, mine}}});
  EXPECT_EQ(node(201).owner, 0u);  // the host's own session may leave it unowned
  // The same id on another page is refused.
  h[11].drain();
  h.say(11, ToServer::Changes{3, {doc::Change::Page{2, "Q"}, doc::Change::Upsert{2, card(100, 11)}}});
  auto got = relayed_to(11);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].index(), 0u);
  EXPECT_EQ(h.core.pages()[1].nodes.size(), 0u);
}

TEST_F(Doc, CyclesAreRefusedAtAnyDepth) {
  // 102 is under 100; moving 100 under 102 would loop.
  h.say(11, ToServer::Changes{1, {doc::Change::Prop{1, 100, doc::Prop::Place{102, 5}}}});
  auto got = relayed_to(11);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], doc::Change(doc::Change::Prop{1, 100, doc::Prop::Place{std::nullopt, node(100).order}}));
  EXPECT_FALSE(node(100).parent);
  // A chain of 400 cards: moving its top under its bottom is still refused.
  std::vector<doc::Change> chain;
  for (std::uint64_t i = 0; i < 400; ++i) chain.push_back(doc::Change::Upsert{1, card(1000 + i, 0, i ? std::optional(999 + i) : std::nullopt)});
  h.say(10, ToServer::Changes{2, chain});
  h.say(10, ToServer::Changes{3, {doc::Change::Prop{1, 1000, doc::Prop::Place{1399, 1}}}});
  EXPECT_FALSE(node(1000).parent);
  // Self-parenting by Upsert; and two moves in one batch, checked in order.
  doc::Node self = node(101);
  self.parent = 101;
  h.say(10, ToServer::Changes{4, {doc::Change::Upsert{1, self}, doc::Change::Prop{1, 101, doc::Prop::Place{100, 1}},
                                  doc::Change::Prop{1, 100, doc::Prop::Place{101, 1}}}});
  EXPECT_EQ(node(101).parent, 100u);
  EXPECT_FALSE(node(100).parent);
}

TEST_F(Doc, EmptyRelaysStillGoToEveryoneIncludingTheSender) {
  h.say(11, ToServer::Changes{9, {}});
  for (auto id : {10u, 11u, 12u}) {
    auto m = h[id].drain();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], ToClient(ToClient::Changes{11, 9, {}}));
  }
}

TEST_F(Doc, TerminalScreenActionAndPresenceRouting) {
  // Output only from the owner, to all others.
  h.say(12, ToServer::Term{TermKind::Output, 100, {'x'}});
  EXPECT_TRUE(h[10].kinds().empty());
  h.say(11, ToServer::Term{TermKind::Output, 100, {'x'}});
  EXPECT_EQ(h[10].kinds(), Kinds{TERM});
  EXPECT_EQ(h[12].kinds(), Kinds{TERM});
  EXPECT_TRUE(h[11].kinds().empty());
  // Input only while shared_input is on, to the owner alone.
  h.say(12, ToServer::Term{TermKind::Input, 100, {'y'}});
  EXPECT_TRUE(h[11].kinds().empty());
  h.say(11, ToServer::Changes{1, {doc::Change::Prop{1, 100, doc::Prop::SharedInput{true}}}});
  for (auto id : {10u, 11u, 12u}) h[id].drain();
  h.say(12, ToServer::Term{TermKind::Input, 100, {'y'}});
  EXPECT_EQ(h[11].kinds(), Kinds{TERM});
  EXPECT_TRUE(h[10].kinds().empty());
  // Screen from the owner to the named participant only.
  h.say(11, ToServer::Screen{100, 12, {'s'}});
  EXPECT_EQ(h[12].kinds(), Kinds{SCREEN});
  h.say(12, ToServer::Screen{100, 10, {'s'}});
  EXPECT_TRUE(h[10].kinds().empty());
  // Action to the card's owner.
  h.say(12, ToServer::Action{100, CardAction::Restart});
  auto a = h[11].drain();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0], ToClient(ToClient::Action{12, 100, CardAction::Restart}));
  // Presence to the others as Joined.
  h.say(12, ToServer::Presence{{1, doc::Vec2{1, 2}, {100}}});
  EXPECT_EQ(h[10].kinds(), Kinds{JOINED});
  EXPECT_TRUE(h[12].kinds().empty());
}

TEST_F(Doc, DeparturesAndBrokenConnectionsAreAnnounced) {
  h.core.handle(ServerEvent::Closed{12});
  EXPECT_EQ(h[10].kinds(), Kinds{LEFT});
  EXPECT_EQ(node(102).owner, 12u);
  // A participant whose connection fails during a broadcast is dropped and
  // the others hear that it left.
  h[11].far.reset();
  h[11].reader.reset();
  h.say(10, ToServer::Changes{1, {}});
  h.say(10, ToServer::Changes{2, {}});
  auto seen = h[10].kinds();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), LEFT), 1);
  EXPECT_FALSE(h.core.peers().contains(11));
}

TEST_F(Doc, StopShutsEverySocketWithoutAWord) {
  h.core.shutdown_all();
  for (auto id : {10u, 11u, 12u}) EXPECT_TRUE(h[id].closed());
}

}  // namespace
