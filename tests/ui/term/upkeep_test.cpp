#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ui/term/upkeep.hpp"

namespace {

using ui::terminal::terminal_upkeep;
using ui::terminal::Terms;

doc::Node card(std::uint64_t id, doc::Kind kind, float w, float h, std::uint32_t owner = 0) {
  doc::Node n;
  n.id = id;
  n.kind = kind;
  n.rect = {{100, 100}, {100 + w, 100 + h}};
  n.owner = owner;
  return n;
}

doc::Page page_of(std::vector<doc::Node> nodes) {
  doc::Page p;
  p.id = 1;
  p.nodes = std::move(nodes);
  return p;
}

TEST(TermUpkeep, OwnCardsSizedFromTheirRectangle) {
  std::vector<doc::Page> pages{page_of({card(1, doc::Kind::Terminal, 720, 440), card(2, doc::Kind::Agent, 100, 60),
                                        card(3, doc::Kind::Note, 500, 500)})};
  pages.push_back(page_of({card(4, doc::Kind::Terminal, 5000, 6000)}));
  Terms terms;
  terminal_upkeep(pages, terms, 0, nullptr);
  // Cards that never ran get their size but no screen: a canvas of thousands
  // of stopped terminals opens without thousands of emulators.
  EXPECT_TRUE(terms.empty());
  EXPECT_EQ(pages[0].nodes[0].cols, 86);
  EXPECT_EQ(pages[0].nodes[0].rows, 21);
  EXPECT_EQ(pages[0].nodes[1].cols, 10);
  EXPECT_EQ(pages[0].nodes[1].rows, 3);
  EXPECT_EQ(pages[1].nodes[0].cols, 500);
  EXPECT_EQ(pages[1].nodes[0].rows, 300);

  // A card with a screen (started once) has it follow the rectangle.
  terms.emplace(1, ::term::Term::screen_only(10, 3));
  terminal_upkeep(pages, terms, 0, nullptr);
  EXPECT_EQ(terms.at(1).parser.cols(), 86);
  EXPECT_EQ(terms.at(1).parser.rows(), 21);
  pages[0].nodes[0].rect.max = {100 + 828, 100 + 496};
  terminal_upkeep(pages, terms, 0, nullptr);
  EXPECT_EQ(terms.at(1).parser.cols(), 99);
  EXPECT_EQ(terms.at(1).parser.rows(), 25);
  EXPECT_EQ(pages[0].nodes[0].cols, 99);
  EXPECT_EQ(pages[0].nodes[0].rows, 25);
  EXPECT_EQ(terms.size(), 1u);
}

// Screens of other computers' cards are made only when needed, at the owner's
// size brought within the grid limits, and never follow the local rectangle.
TEST(TermUpkeep, OthersScreensLazyAndWithinLimits) {
  doc::Node other = card(7, doc::Kind::Terminal, 720, 440, /*owner=*/5);
  other.cols = 65535;
  other.rows = 65535;
  std::vector<doc::Page> pages{page_of({other})};
  Terms terms;
  auto up = terminal_upkeep(pages, terms, 2, nullptr);
  EXPECT_TRUE(terms.empty());
  EXPECT_TRUE(up.outgoing.empty());

  ::term::Term& t = ui::terminal::screen_for(terms, pages[0].nodes[0], 2);
  EXPECT_EQ(t.parser.cols(), ::term::kMaxCols);
  EXPECT_EQ(t.parser.rows(), ::term::kMaxRows);
  EXPECT_FALSE(t.running());

  pages[0].nodes[0].cols = 80;
  pages[0].nodes[0].rows = 24;
  pages[0].nodes[0].rect.max = {3000, 3000};  // resized here: no effect
  terminal_upkeep(pages, terms, 2, nullptr);
  EXPECT_EQ(terms.at(7).parser.cols(), 80);
  EXPECT_EQ(terms.at(7).parser.rows(), 24);
  EXPECT_EQ(pages[0].nodes[0].cols, 80);  // not written: the owner's property

  pages[0].nodes[0].cols = 0;
  pages[0].nodes[0].rows = 1;
  terminal_upkeep(pages, terms, 2, nullptr);
  EXPECT_EQ(terms.at(7).parser.cols(), ::term::kMinCols);
  EXPECT_EQ(terms.at(7).parser.rows(), ::term::kMinRows);
}

TEST(TermUpkeep, RemovedCardsDroppedAndRunningWithoutProcessOffline) {
  doc::Node a = card(1, doc::Kind::Terminal, 400, 300);
  a.status = doc::Status::Running;
  std::vector<doc::Page> pages{page_of({a, card(2, doc::Kind::Terminal, 400, 300)})};
  Terms terms;
  terms.emplace(2, ::term::Term::screen_only(40, 5));
  terminal_upkeep(pages, terms, 0, nullptr);
  EXPECT_EQ(pages[0].nodes[0].status, doc::Status(doc::Status::Offline));
  pages[0].nodes.pop_back();
  terminal_upkeep(pages, terms, 0, nullptr);
  EXPECT_TRUE(terms.empty());  // the removed card's screen is gone
}

TEST(TermUpkeep, FileCardsModifiedAgainstTheirSavedText) {
  doc::Node f = card(9, doc::Kind::File, 400, 300);
  f.text = "edited";
  std::vector<doc::Page> pages{page_of({f})};
  Terms terms;
  ui::terminal::OpenFiles open{{9, {"/tmp/x", "saved"}}};
  terminal_upkeep(pages, terms, 0, &open);
  EXPECT_EQ(pages[0].nodes[0].status, doc::Status(doc::Status::Modified));
  pages[0].nodes[0].text = "saved";
  terminal_upkeep(pages, terms, 0, &open);
  EXPECT_EQ(pages[0].nodes[0].status, doc::Status(doc::Status::Idle));
}

// A real program: its output is pumped, relayed, and its exit code shown
// once the output is drained; the process is then released.
TEST(TermUpkeep, ExitCodeAfterOutputDrained) {
  doc::Node c = card(3, doc::Kind::Terminal, 720, 440);
  c.status = doc::Status::Running;
  std::vector<doc::Page> pages{page_of({c})};
  Terms terms;
  ::term::ProgramSpec prog{"/bin/sh", {"-c", "printf 'hello-upkeep'; exit 3"}, {"TERM=xterm-256color"}, ""};
  auto t = ::term::Term::spawn_program(prog, ::term::Launch{"x", "/"}, 86, 21, {});
  ASSERT_TRUE(t) << t.error().message;
  terms.emplace(3, std::move(*t));
  std::string relayed;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pages[0].nodes[0].status == doc::Status(doc::Status::Running) && std::chrono::steady_clock::now() < until) {
    auto up = terminal_upkeep(pages, terms, 0, nullptr);
    for (auto& [id, bytes] : up.outgoing) {
      EXPECT_EQ(id, 3u);
      relayed.append(bytes.begin(), bytes.end());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(pages[0].nodes[0].status, doc::Status::exited(3));
  EXPECT_EQ(relayed, "hello-upkeep");
  EXPECT_FALSE(terms.at(3).running());
  EXPECT_EQ(terms.at(3).parser.text_between(0, 0, 0, 20), "hello-upkeep");
  // Nothing is relayed for a computer that is not the owner.
  terminal_upkeep(pages, terms, 0, nullptr);
  EXPECT_EQ(pages[0].nodes[0].status, doc::Status::exited(3));
}

}  // namespace

namespace {

using ui::terminal::UpkeepIndex;

// The index kept from frame to frame follows every way the cards can change:
// a card added or removed, a card changed in place with the page's revision
// moved on, cards exchanged or replaced in place (caught by the noted ids),
// a page added, and file cards that share an id.
TEST(TermUpkeep, KeptIndexFollowsTheCards) {
  std::vector<doc::Page> pages{page_of({card(1, doc::Kind::Terminal, 720, 440), card(2, doc::Kind::Note, 400, 300),
                                        card(3, doc::Kind::Agent, 720, 440)})};
  Terms terms;
  UpkeepIndex index;
  // Every terminal has been started once: each has a screen, and what the
  // index misses shows as a screen kept for a card that is gone.
  auto upkeep = [&](const ui::terminal::OpenFiles* open = nullptr) {
    for (const auto& p : pages)
      for (const auto& n : p.nodes)
        if (doc::is_terminal(n.kind)) terms.try_emplace(n.id, ::term::Term::screen_only(10, 3));
    terminal_upkeep(pages, terms, 0, open, index);
    std::vector<std::uint64_t> ids;
    for (const auto& [id, t] : terms) ids.push_back(id);
    return ids;
  };
  using Ids = std::vector<std::uint64_t>;
  EXPECT_EQ(upkeep(), (Ids{1, 3}));

  pages[0].nodes.push_back(card(4, doc::Kind::Terminal, 400, 300));  // added
  EXPECT_EQ(upkeep(), (Ids{1, 3, 4}));

  pages[0].nodes[1].kind = doc::Kind::Terminal;  // a note made a terminal, as an applied change does
  ++pages[0].revision;
  EXPECT_EQ(upkeep(), (Ids{1, 2, 3, 4}));

  std::swap(pages[0].nodes[0], pages[0].nodes[3]);  // exchanged in place, nothing told
  pages[0].nodes[0].rect.max = {100 + 828, 100 + 496};
  upkeep();
  EXPECT_EQ(terms.at(4).parser.cols(), 99);
  EXPECT_EQ(pages[0].nodes[0].cols, 99);

  pages[0].nodes[2] = card(9, doc::Kind::Note, 10, 10);  // terminal 3 replaced in place, nothing told
  EXPECT_EQ(upkeep(), (Ids{1, 2, 4}));

  pages.push_back(page_of({card(5, doc::Kind::Terminal, 400, 300)}));
  EXPECT_EQ(upkeep(), (Ids{1, 2, 4, 5}));
  pages.erase(pages.begin());
  EXPECT_EQ(upkeep(), (Ids{5}));

  doc::Node f = card(7, doc::Kind::File, 400, 300);
  f.text = "edited";
  pages[0].nodes.push_back(f);
  pages[0].nodes.push_back(card(6, doc::Kind::File, 400, 300));
  pages[0].nodes.push_back(f);  // the same id again, as a peer may send
  ui::terminal::OpenFiles open{{7, {"/tmp/x", "saved"}}};
  upkeep(&open);
  EXPECT_EQ(pages[0].nodes[1].status, doc::Status(doc::Status::Modified));
  EXPECT_EQ(pages[0].nodes[2].status, doc::Status(doc::Status::Idle));
  EXPECT_EQ(pages[0].nodes[3].status, doc::Status(doc::Status::Modified));
  pages[0].nodes[3].text = "saved";
  upkeep(&open);
  EXPECT_EQ(pages[0].nodes[1].status, doc::Status(doc::Status::Modified));
  EXPECT_EQ(pages[0].nodes[3].status, doc::Status(doc::Status::Idle));
}

}  // namespace
