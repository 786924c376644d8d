/*
 * Tests the actions on terminal and file cards, from pure decisions (routing, naming, start
 * status) to real child processes and files in a temporary folder. The fixture owns the pages,
 * terminals, open files and toasts. env() lends them to the code under test, so a test triggers an
 * action and then reads the outcome from those same members. Program output reaches a screen only
 * through pump(), which is why checks on screen text go through wait_for().
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "ui/term/process_actions.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ui::terminal;

struct ProcessActionsFixture : ::testing::Test {
  std::vector<doc::Page> pages;
  Terms terms;
  OpenFiles open_files;
  std::vector<std::pair<std::string, ui::toast::Level>> toasts;
  fs::path dir;

  void SetUp() override {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // folder.
    dir = fs::temp_directory_path() / ("qm-actions-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    doc::Page p;
    p.id = 1;
    doc::Node n;
    n.id = 5;
    n.kind = doc::Kind::Terminal;
    // The size matters: 720 by 440 is the card size for which the new-card test expects 86 columns
    // and 21 rows.
    n.rect = {{0, 0}, {720, 440}};
    p.nodes.push_back(n);
    pages.push_back(p);
  }
  void TearDown() override { fs::remove_all(dir); }

  ActionEnv env() {
    // The actions change pages, terms and open_files in place, so an environment made early still
    // sees later edits to a card. The root is a separate string that a test can change for one
    // environment alone.
    return ActionEnv{pages, 0, terms, open_files, dir.string(), {},
                     [this](std::string t, ui::toast::Level l) { toasts.emplace_back(std::move(t), l); }, {}};
  }
  // Looked up on each call, because adding a node to the page can move the nodes and leave an
  // older reference dangling.
  doc::Node& node() { return pages[0].nodes[0]; }

  // Pumps until the screen shows `text` (or 10 s pass).
  bool wait_for(std::uint64_t id, const std::string& text) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      ::term::Term& t = terms.at(id);
      // Without this call the loop would search the same screen until the deadline, since nothing
      // else here moves the program's output into the parser.
      t.pump();
      const auto& s = t.parser.screen();
      // The end column is exclusive, so passing s.cols includes the last cell of the bottom row.
      if (t.parser.text_between(0, 0, s.rows - 1, s.cols).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST(ProcessActions, RoutesByOwner) {
  doc::Page p;
  doc::Node n;
  n.id = 1;
  n.owner = 4;
  p.nodes.push_back(n);
  // The card belongs to 4. Acting as 4 is local, while acting as 2 has to be sent to the owner,
  // which needs a live session.
  EXPECT_EQ(route_action(p, 1, 4, true), Route::Local);
  EXPECT_EQ(route_action(p, 1, 2, true), Route::Send);
  EXPECT_EQ(route_action(p, 1, 0, false), Route::Ignore);  // the session is gone
  EXPECT_EQ(route_action(p, 9, 4, true), Route::Ignore);   // not on this page
}

TEST(ProcessActions, CardNames) {
  const std::vector<std::pair<std::string, std::string>> known{{"Claude Code", "claude"}, {"Cursor Agent", "cursor-agent"}};
  // A known name needs the whole command to match. With an argument added, as in "claude
  // --resume", the name falls back to the first word, and a blank command comes back unchanged.
  EXPECT_EQ(card_name_for("claude", known), "Claude Code");
  EXPECT_EQ(card_name_for("cursor-agent", known), "Cursor Agent");
  EXPECT_EQ(card_name_for("claude --resume", known), "claude");
  EXPECT_EQ(card_name_for("npm run dev", known), "npm");
  EXPECT_EQ(card_name_for("  htop", known), "htop");
  EXPECT_EQ(card_name_for("   ", known), "   ");
  EXPECT_EQ(card_name_for("", known), "");
}

// An agent whose program is not on the PATH starts as an error, not idle;
// terminals and paths are taken as given, and an unknown PATH finds all.
TEST(ProcessActions, StartedStatusMarksMissingAgents) {
  // Knows the bare word "claude" only, so the case with leading spaces and an argument passes only
  // if the program name is cut out before the lookup.
  const std::function<bool(std::string_view)> path = [](std::string_view p) { return p == "claude"; };
  const doc::Status running(doc::Status::Running), missing = doc::Status::exited(127);
  struct Case {
    doc::Kind kind;
    const char* command;
    bool path_known;
    doc::Status want;
  } cases[] = {
      {doc::Kind::Agent, "claude", true, running},
      {doc::Kind::Agent, "  claude --resume", true, running},
      {doc::Kind::Agent, "codex", true, missing},
      {doc::Kind::Agent, "codex --full-auto", true, missing},
      {doc::Kind::Agent, "./bin/codex", true, running},
      {doc::Kind::Agent, "   ", true, running},
      {doc::Kind::Agent, "codex", false, running},
      {doc::Kind::Terminal, "cd src && make", true, running},
  };
  for (const Case& c : cases)
    EXPECT_EQ(started_status(c.kind, c.command, c.path_known ? path : nullptr), c.want) << c.command;
}

using ProcessRun = ProcessActionsFixture;

// A restart uses the launch record of the running terminal (command and
// folder), not the card's edited command or the current workspace folder.
TEST_F(ProcessRun, RestartReusesTheLaunchRecord) {
  // The shell has to compute the 42, so finding "marker-42" proves that the command ran and was
  // not merely echoed. $PWD reveals the folder it ran in.
  node().command = "echo marker-$((6*7)) in $PWD";
  ActionEnv e = env();
  run_action(e, 5, Action::Start);
  ASSERT_TRUE(terms.contains(5)) << (toasts.empty() ? "" : toasts[0].first);
  EXPECT_EQ(node().status, doc::Status(doc::Status::Running));
  // A copy, because the restart below replaces the terminal that holds the record.
  const ::term::Launch first = *terms.at(5).launch;
  EXPECT_EQ(first.cwd, dir.string());
  ASSERT_TRUE(wait_for(5, "marker-42 in " + dir.string()));

  node().command = "echo changed";
  ActionEnv moved = env();
  moved.root = "/";
  // Read before the restart. A different pid afterwards shows that a new process runs, even though
  // the launch record is equal.
  const pid_t old_pid = terms.at(5).pty->pid();
  run_action(moved, 5, Action::Start);
  EXPECT_NE(terms.at(5).pty->pid(), old_pid);
  EXPECT_EQ(*terms.at(5).launch, first);
  EXPECT_TRUE(wait_for(5, "marker-42 in " + dir.string()));

  run_action(e, 5, Action::Stop);
  EXPECT_EQ(node().status, doc::Status::exited(130));
  // Stopping leaves the terminal in the map, so its last screen can still be shown.
  EXPECT_FALSE(terms.at(5).running());
  EXPECT_TRUE(toasts.empty());
}

TEST_F(ProcessRun, FailedRestartKeepsTheOldTerminal) {
  ActionEnv e = env();
  run_action(e, 5, Action::Start);
  ASSERT_TRUE(terms.contains(5));
  const pid_t pid = terms.at(5).pty->pid();
  // Only the record is spoiled, while the environment's root stays valid. The restart therefore
  // fails just because it takes its folder from the record.
  terms.at(5).launch->cwd = (dir / "gone").string();
  run_action(e, 5, Action::Start);
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_TRUE(toasts[0].first.starts_with("Restart failed: ")) << toasts[0].first;
  EXPECT_EQ(toasts[0].second, ui::toast::Level::Error);
  // The same pid and a Running status mean that the old program is not given up before its
  // replacement is known to work.
  EXPECT_EQ(terms.at(5).pty->pid(), pid);
  EXPECT_EQ(node().status, doc::Status(doc::Status::Running));
}

TEST_F(ProcessRun, StopWithoutTerminalStillShowsStopped) {
  ActionEnv e = env();
  run_action(e, 5, Action::Stop);
  EXPECT_EQ(node().status, doc::Status::exited(130));
  EXPECT_TRUE(terms.empty());
  run_action(e, 99, Action::Start);  // no such card: nothing
  EXPECT_TRUE(terms.empty());
}

TEST_F(ProcessRun, NewCardNamedAndStartedOrReported) {
  const std::vector<std::pair<std::string, std::string>> known{{"Claude Code", "claude"}};
  ActionEnv e = env();
  node().name = "Terminal";
  node().command = "claude";
  EXPECT_TRUE(start_new_card(e, node(), known));
  EXPECT_EQ(node().name, "Claude Code");
  EXPECT_EQ(node().cols, 86);
  EXPECT_EQ(node().rows, 21);
  EXPECT_EQ(node().path, dir.string());
  EXPECT_EQ(node().status, doc::Status(doc::Status::Running));

  // Second half: the folder does not exist and the empty command asks for a plain shell. The start
  // fails, the name stays as it was, and exited(-1) marks a program that never ran.
  e.root = (dir / "gone").string();
  node().command = "";
  node().name = "Terminal";
  EXPECT_FALSE(start_new_card(e, node(), known));
  EXPECT_EQ(node().name, "Terminal");
  EXPECT_EQ(node().status, doc::Status::exited(-1));
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_TRUE(toasts[0].first.starts_with("Couldn't start shell: ")) << toasts[0].first;
}

TEST_F(ProcessRun, SaveWritesOpenFileCards) {
  doc::Node f;
  f.id = 8;
  f.kind = doc::Kind::File;
  f.name = "notes.txt";
  f.text = "new text\n";
  pages[0].nodes.push_back(f);
  ActionEnv e = env();
  // A card on the page is not enough, as saving needs an entry in open_files. The refusal is
  // silent: the single toast counted below comes from the later save.
  EXPECT_FALSE(save_local(e, 8));  // not opened here
  // The pair holds the path and the text last known to be on disk. A successful save brings the
  // second part up to date.
  open_files[8] = {dir / "notes.txt", "old"};
  run_action(e, 8, Action::Save);
  std::ifstream in(dir / "notes.txt");
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, "new text\n");
  EXPECT_EQ(open_files[8].second, "new text\n");
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].first, "Saved notes.txt");

  // The parent folder is missing, so the write fails. The stored text must then stay "new text\n"
  // and not become "other", which never reached the disk.
  open_files[8].first = dir / "missing" / "notes.txt";
  pages[0].nodes[1].text = "other";
  run_action(e, 8, Action::Save);
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_TRUE(toasts[1].first.starts_with("Save failed: ")) << toasts[1].first;
  EXPECT_EQ(open_files[8].second, "new text\n");
}

}  // namespace
