// Typing into cards while a canvas is shared, through a real server over
// 127.0.0.1: each participant runs the interface's per-frame order (the
// user's keys, then what the host relayed, then the user's edits), and every
// relayed batch arrives between two frames, after the user typed again. No
// typed character may be lost in the typist's copy or in anyone else's.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <thread>

#include "net/lib.hpp"
#include "net/secure.hpp"

using namespace net;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t kPage = 1, kNoteA = 5, kNoteB = 6;
constexpr std::string_view kSentence = "The quick brown fox jumps over the lazy dog, twice: 1234567.";

doc::Page two_notes() {
  doc::Page p{kPage, "Main", {}, {}};
  for (std::uint64_t id : {kNoteA, kNoteB}) {
    doc::Node n;
    n.id = id;
    n.kind = doc::Kind::Note;
    n.order = double(id);
    p.nodes.push_back(n);
  }
  return p;
}

HostConfig loopback_config() {
  HostConfig c;
  c.bind = IpAddr::loopback();
  c.beacon_to = std::nullopt;
  return c;
}

// One participant: its session and the user's pages, which the test's
// "frames" change the way the interface does.
struct Person {
  Session s;
  std::vector<doc::Page> pages;
  std::map<std::uint32_t, std::uint64_t> seen;  // sender → last batch received
  std::deque<ToClient::Changes> held;          // received, not yet taken by a frame

  explicit Person(Pending::Admitted a) : s(std::move(a.session)) {
    doc::apply_all(pages, std::move(a.snapshot));
    s.pages = pages;
  }

  std::string& text(std::uint64_t node) { return pages.front().find(node)->text; }

  // Moves what the reader thread delivered into `held` until `done` holds;
  // false when the connection ended or nothing came for 5 s.
  template <class Pred>
  bool receive_until(Pred done) {
    auto limit = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      auto in = s.try_recv();
      if (!in) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(1ms);
        continue;
      }
      if (in->closed()) return false;
      if (auto* c = in->message()->get<ToClient::Changes>()) {
        seen[c->from] = c->seq;
        held.push_back(*c);
        limit = std::chrono::steady_clock::now() + 5s;
      }
    }
    return true;
  }
  bool has_seen(const Person& other) const {
    auto it = seen.find(other.s.id);
    return other.s.seq == 0 || (it != seen.end() && it->second == other.s.seq);
  }

  // One frame: the typed text, then the relayed batches, then the sync.
  void frame(std::optional<std::pair<std::uint64_t, char>> key) {
    if (key) text(key->first) += key->second;
    for (auto& c : held) doc::apply_all(pages, s.take_changes(c.from, c.seq, std::move(c.changes), pages));
    held.clear();
    ASSERT_TRUE(s.send_edits(pages));
  }
};

struct Shared {
  secure::DeviceKey host_key = *secure::DeviceKey::generate();
  secure::DeviceKey guest_key = *secure::DeviceKey::generate();
  Server server;
  SocketAddr addr;
  std::vector<Person> people;  // the host's own session first, then the guest

  Shared()
      : server(*Server::start_at({two_notes()}, "Host", 0, host_key, {guest_key.public_key}, {}, loopback_config())),
        addr(IpAddr::loopback(), server.port()) {
    for (const auto* key : {&host_key, &guest_key}) {
      auto p = Session::begin_with(addr, key == &host_key ? "Host" : "Guest", std::nullopt, *key);
      EXPECT_TRUE(p) << p.error().message;
      auto a = std::move(*p).wait(base::Waker());
      EXPECT_TRUE(a) << a.error().message;
      people.emplace_back(std::move(*a));
    }
  }

  // Until every participant holds every batch sent so far: its own echoes
  // and the relays of the others'.
  bool deliver_all() {
    for (auto& p : people)
      if (!p.receive_until([&] {
            for (const auto& q : people)
              if (!p.has_seen(q)) return false;
            return true;
          }))
        return false;
    return true;
  }

  // Frames without typing until nothing is in flight anywhere.
  void settle() {
    for (int round = 0; round < 8; ++round) {
      ASSERT_TRUE(deliver_all());
      bool quiet = true;
      for (auto& p : people) quiet = quiet && p.held.empty() && p.s.pending.empty();
      if (quiet) return;
      for (auto& p : people) p.frame(std::nullopt);
    }
    FAIL() << "edits still in flight after eight quiet frames";
  }
};

TEST(SharedTyping, EachTypistKeepsEveryCharacterInEveryCopy) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> notes;  // per participant (0: does not type)
  };
  const std::vector<Case> cases{
      {"the host alone", {kNoteA, 0}},
      {"a guest alone", {0, kNoteA}},
      {"host and guest in two notes at once", {kNoteA, kNoteB}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Shared sh;
    for (std::size_t i = 0; i < kSentence.size(); ++i) {
      for (std::size_t p = 0; p < sh.people.size(); ++p) {
        std::optional<std::pair<std::uint64_t, char>> key;
        if (c.notes[p]) key = std::pair{c.notes[p], kSentence[i]};
        sh.people[p].frame(key);
        if (c.notes[p]) {
          ASSERT_EQ(sh.people[p].text(c.notes[p]), kSentence.substr(0, i + 1)) << "typist's own copy";
        }
      }
      // Every echo and relay of this frame arrives before the next key.
      ASSERT_TRUE(sh.deliver_all());
    }
    sh.settle();
    for (auto& p : sh.people)
      for (std::uint64_t note : c.notes) {
        if (note) {
          EXPECT_EQ(p.text(note), kSentence) << "copy of participant " << p.s.id;
        }
      }
  }
}

// Only what the user changed since the last send is held back, and the
// synced copy takes every accepted change, so the next send restates the
// user's value.
TEST(SharedTyping, RelayedChangesSkipOnlyTheUsersUnsentEdits) {
  Shared sh;
  Session& s = sh.people[0].s;
  const std::uint32_t other = sh.people[1].s.id;
  std::vector<doc::Page> local = s.pages;
  local[0].find(kNoteA)->text = "typed here";
  local[0].name = "Renamed here";
  const doc::Rect moved{{10, 20}, {30, 40}};
  std::vector<doc::Change> batch{
      doc::Change::Prop{kPage, kNoteA, doc::Prop::Text{"from afar"}},   // held back: typed here
      doc::Change::Prop{kPage, kNoteA, doc::Prop::Rect{moved}},         // another property: applied
      doc::Change::Prop{kPage, kNoteB, doc::Prop::Text{"other note"}},  // another card: applied
      doc::Change::Page{kPage, "Renamed afar"},                        // held back: renamed here
      doc::Change::Remove{kPage, 99},                                   // not about an edit: applied
  };
  auto for_local = s.take_changes(other, 1, batch, local);
  EXPECT_EQ(for_local, (std::vector<doc::Change>{batch[1], batch[2], batch[4]}));
  EXPECT_EQ(s.pages[0].find(kNoteA)->text, "from afar");
  EXPECT_EQ(s.pages[0].name, "Renamed afar");
  doc::apply_all(local, for_local);
  EXPECT_EQ(local[0].find(kNoteA)->text, "typed here");
  EXPECT_EQ(local[0].find(kNoteA)->rect, moved);
  EXPECT_EQ(local[0].find(kNoteB)->text, "other note");
  // The next send carries the user's text and name, and they are in flight.
  ASSERT_TRUE(s.send_edits(local));
  EXPECT_EQ(s.pages, local);
  EXPECT_EQ(s.pending.size(), 2u);
  EXPECT_FALSE(s.settled(local));
  // With nothing unsent, a relayed change reaches the user's pages again
  // (here the own echo of that send).
  auto echo = s.take_changes(s.id, s.seq, {doc::Change::Prop{kPage, kNoteA, doc::Prop::Text{"typed here"}}}, local);
  EXPECT_EQ(echo.size(), 1u);
}

TEST(SharedTyping, TwoTypistsInOneNoteConvergeWithoutLosingKeysMeanwhile) {
  Shared sh;
  const std::string other = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWX";
  ASSERT_EQ(other.size(), kSentence.size());
  for (std::size_t i = 0; i < kSentence.size(); ++i) {
    sh.people[0].frame(std::pair{kNoteA, kSentence[i]});
    sh.people[1].frame(std::pair{kNoteA, other[i]});
    // While each keeps typing, its own keys stay in its editor.
    ASSERT_EQ(sh.people[0].text(kNoteA), kSentence.substr(0, i + 1));
    ASSERT_EQ(sh.people[1].text(kNoteA), other.substr(0, i + 1));
    ASSERT_TRUE(sh.deliver_all());
  }
  sh.settle();
  // Last writer per property: one of the two whole texts, the same everywhere.
  const std::string final_text = sh.people[0].text(kNoteA);
  EXPECT_TRUE(final_text == kSentence || final_text == other) << final_text;
  EXPECT_EQ(sh.people[1].text(kNoteA), final_text);
  EXPECT_EQ(sh.people[0].s.pages, sh.people[0].pages);
  EXPECT_EQ(sh.people[1].s.pages, sh.people[1].pages);
}

}  // namespace
