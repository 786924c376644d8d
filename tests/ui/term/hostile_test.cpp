// A terminal card whose program prints sequences built to break the
// emulator: the card keeps working and shows later output, and so does the
// screen of the same card on another computer, fed with the relayed bytes in
// arbitrary pieces.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "ui/term/upkeep.hpp"

namespace {

using ui::terminal::terminal_upkeep;
using ui::terminal::Terms;

doc::Node card(std::uint64_t id, std::uint32_t owner) {
  doc::Node n;
  n.id = id;
  n.kind = doc::Kind::Terminal;
  n.rect = {{100, 100}, {820, 540}};
  n.owner = owner;
  n.status = doc::Status::Running;
  return n;
}

TEST(HostileOutput, CardAndItsRelayedScreenKeepWorking) {
  struct Case {
    const char* name;
    const char* script;  // for /bin/sh; prints the sequence, then "after"
  } cases[] = {
      {"csi-17", R"(printf '\033[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1mafter')"},
      {"csi-64", R"(printf '\033['; yes '2;' | head -n 63 | tr -d '\n'; printf '4mafter')"},
      {"csi-4096", R"(printf '\033['; yes '1;' | head -n 4095 | tr -d '\n'; printf '1mafter')"},
      {"private-modes-300", R"(printf '\033[?'; yes '1049;' | head -n 299 | tr -d '\n'; printf '1hafter')"},
      {"osc-16m", R"(printf '\033]0;'; head -c 16777216 /dev/zero | tr '\000' x; printf '\007after')"},
      {"dcs-1m", R"(printf '\033P'; head -c 1048576 /dev/zero | tr '\000' y; printf '\033\\after')"},
      {"apc", R"(printf '\033_Gf=100;'; head -c 200000 /dev/zero | tr '\000' A; printf '\033\\after')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This computer (0) runs card 3; the other computer (5) shows it.
    std::vector<doc::Page> pages{{1, "Main", {card(3, 0)}, {}}};
    std::vector<doc::Page> theirs{{1, "Main", {card(3, 0)}, {}}};
    Terms terms, their_terms;
    ::term::ProgramSpec prog{"/bin/sh", {"-c", c.script}, {"TERM=xterm-256color", "PATH=/usr/bin:/bin"}, ""};
    auto t = ::term::Term::spawn_program(prog, ::term::Launch{"x", "/"}, 86, 21, {});
    ASSERT_TRUE(t) << t.error().message;
    terms.emplace(3, std::move(*t));
    std::size_t relayed = 0;
    std::mt19937 rng(7);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pages[0].nodes[0].status == doc::Status(doc::Status::Running) && std::chrono::steady_clock::now() < until) {
      auto up = terminal_upkeep(pages, terms, 0, nullptr);
      for (auto& [id, bytes] : up.outgoing) {
        relayed += bytes.size();
        // The relay on the other side, in pieces of its own.
        auto& screen = ui::terminal::screen_for(their_terms, theirs[0].nodes[0], 5);
        for (std::size_t at = 0; at < bytes.size();) {
          const std::size_t n = std::min<std::size_t>(1 + rng() % 5000, bytes.size() - at);
          screen.feed(std::span(bytes).subspan(at, n));
          at += n;
        }
      }
      if (!up.repaint_in || *up.repaint_in > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(pages[0].nodes[0].status, doc::Status::exited(0));
    EXPECT_GT(relayed, 0u);
    EXPECT_EQ(terms.at(3).parser.text_between(0, 0, 0, 40), "after");
    ASSERT_TRUE(their_terms.contains(3));
    EXPECT_EQ(their_terms.at(3).parser.text_between(0, 0, 0, 40), "after");
  }
}

}  // namespace
