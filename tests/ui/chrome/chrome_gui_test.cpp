// The workspace panels in the real program under Xvfb, driven with real X
// input (xdotool through XTEST; without a window manager the keyboard follows
// the pointer): the sidebar's edge, hiding and showing it, spaces, the file
// tree, the command palette, the dock's agent menu and the workspace menu.
#include <gtest/gtest.h>

#include <fstream>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The sidebar's fixed layout at its starting width (points = pixels here).
constexpr int kTitle = 44, kWorkspaceRow = 46, kBody = 176;
constexpr int kSpacesHeaderY = kBody + 14, kFirstSpaceY = kBody + 28 + 16;

class Chrome : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = Xvfb::start();
    ASSERT_TRUE(x_) << "Xvfb did not start";
    folder_ = home_.path() / "project";
    other_ = home_.path() / "elsewhere";
    fs::create_directories(folder_ / "src/ui");
    fs::create_directories(folder_ / "notes");
    fs::create_directories(other_);
    std::ofstream(folder_ / "README.md") << "# Project\n";
    std::ofstream(folder_ / "notes/todo.txt") << "- one\n";
    std::ofstream(folder_ / "src/main.cpp") << "int main() {}\n";
    std::ofstream(folder_ / "src/ui/app.cpp") << "// app\n";
  }
  void launch(Options o = {}) {
    o.home = home_.path();
    o.args = {"--dir", folder_.string()};
    app_ = Program::start(x_.get(), o);
    ASSERT_TRUE(app_->state().has_value()) << app_->stderr_text();
    id_ = app_->window_id().value_or("");
    ASSERT_FALSE(id_.empty());
  }
  void xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    EXPECT_EQ(run_tool(*x_, args).first, 0);
  }
  void move(int x, int y) { xdo({"mousemove", "--window", id_, std::to_string(x), std::to_string(y)}); }
  // Answered frames: each report is written once a frame after the request
  // is drawn.
  void frames() {
    app_->state();
    app_->state();
  }
  // Frames see the pointer over the target before the click and the click
  // before the next input, as the harness's clicks give them.
  void click(int x, int y, int button = 1) {
    move(x, y);
    frames();
    xdo({"click", std::to_string(button)});
    frames();
  }
  // A key held over at least one frame: the toolkit's text fields see keys
  // only as held or not at each frame.
  void press(const std::string& key) {
    xdo({"keydown", key});
    app_->state();
    app_->state();
    xdo({"keyup", key});
  }
  nlohmann::json st() { return app_->state().value_or(nlohmann::json::object()); }
  template <class F>
  bool until(F pred) {
    return eventually([&] { return pred(st()); }, 20s);
  }
  static std::size_t cards(const nlohmann::json& s) { return s["pages"][std::size_t(s["page"])]["nodes"].size(); }
  static bool has_card(const nlohmann::json& s, const std::string& kind, const std::string& name) {
    for (const auto& n : s["pages"][std::size_t(s["page"])]["nodes"])
      if (n["kind"] == kind && n["name"] == name) return true;
    return false;
  }
  // A point on the canvas away from the starter cards (the keyboard follows the pointer).
  std::pair<int, int> canvas_spot() {
    auto v = st()["view"];
    return {int(v[2].get<float>()) - 120, int(v[1].get<float>()) + 80};
  }

  TempDir home_;
  fs::path folder_, other_;
  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<Program> app_;
  std::string id_;
};

TEST_F(Chrome, SidebarSpacesFilesAndEdge) {
  launch();
  auto s = st();
  EXPECT_EQ(s["sidebar_width"], 256.0);
  EXPECT_EQ(s["sidebar_tab"], 0);
  app_->screenshot("chrome-sidebar-canvas.png");

  // Add a space: it becomes current and its name field takes the keyboard.
  click(256 - 4 - 22, kSpacesHeaderY);
  ASSERT_TRUE(until([](const auto& s) { return s["pages"].size() == 2 && s["page"] == 1; })) << st().dump();
  EXPECT_EQ(st()["rename_space"], "Space 2");
  ASSERT_TRUE(until([](const auto& s) { return s["text_input"] == true; }));  // the field has the keyboard
  EXPECT_TRUE(st()["selection"].empty());
  xdo({"type", "--delay", "30", "Ideas"});
  press("Return");
  ASSERT_TRUE(until([](const auto& s) { return s["pages"][1]["name"] == "Ideas" && s["rename_space"].is_null(); }))
      << st().dump();
  // Switch by a click, then rename the current space by a double click.
  click(100, kFirstSpaceY);
  ASSERT_TRUE(until([](const auto& s) { return s["page"] == 0; }));
  click(100, kFirstSpaceY + 32);
  ASSERT_TRUE(until([](const auto& s) { return s["page"] == 1; }));
  click(100, kFirstSpaceY);
  ASSERT_TRUE(until([](const auto& s) { return s["page"] == 0; }));
  // The row's context menu renames it (a double click does too: the slow
  // frames suite drives that).
  click(100, kFirstSpaceY, 3);
  app_->state();  // the menu is drawn before its row is clicked
  app_->state();
  click(160, kFirstSpaceY + 6 + 16);
  ASSERT_TRUE(until([](const auto& s) { return s["page"] == 0 && s["rename_space"] == "Main"; })) << st().dump();
  ASSERT_TRUE(until([](const auto& s) { return s["text_input"] == true; }));
  xdo({"type", "--delay", "30", "   "});  // blanks only: the old name stays
  press("Return");
  ASSERT_TRUE(until([](const auto& s) { return s["rename_space"].is_null(); })) << st().dump();
  EXPECT_EQ(st()["pages"][0]["name"], "Main");

  // The Files tab: open a folder, then a file as a card.
  const int files_tab_x = 10 + 2 + 116 + 58;
  click(files_tab_x, kTitle + kWorkspaceRow + 6 + 36 + 14 + 15);
  ASSERT_TRUE(until([](const auto& s) { return s["sidebar_tab"] == 1; }));
  const int row0 = kBody + 6 + 24 + 2 + 14;  // README.md, notes, src
  app_->screenshot("chrome-sidebar-files-closed.png");
  click(100, row0 + 2 * 28);
  ASSERT_TRUE(until([](const auto& s) { return s["open_folders"] == nlohmann::json::array({"src"}); })) << st()["open_folders"];
  app_->screenshot("chrome-sidebar-files.png");
  const std::size_t before = cards(st());
  click(100, row0 + 3 * 28);  // src/main.cpp
  ASSERT_TRUE(until([&](const auto& s) { return cards(s) == before + 1 && has_card(s, "File", "main.cpp"); }))
      << st().dump();

  // The edge: dragged wide and narrow, clamped to 200-420.
  move(254, 600);
  app_->state();
  xdo({"mousedown", "1"});
  app_->state();  // a frame sees the press on the edge before the pointer leaves it
  app_->state();
  xdo({"mousemove", "--window", id_, "700", "600"});
  ASSERT_TRUE(until([](const auto& s) { return s["sidebar_width"] == 420.0; })) << st()["sidebar_width"];
  xdo({"mousemove", "--window", id_, "120", "600"});
  ASSERT_TRUE(until([](const auto& s) { return s["sidebar_width"] == 200.0; })) << st()["sidebar_width"];
  xdo({"mousemove", "--window", id_, "300", "600"});  // grabbed 2 inside the edge
  ASSERT_TRUE(until([](const auto& s) { return s["sidebar_width"] == 302.0; })) << st()["sidebar_width"];
  xdo({"mouseup", "1"});

  // Hide by its button, show again by Ctrl+\.
  click(302 - 24, 24);
  ASSERT_TRUE(until([](const auto& s) { return s["show_sidebar"] == false; }));
  auto [cx, cy] = canvas_spot();
  move(cx, cy);
  xdo({"key", "ctrl+backslash"});
  ASSERT_TRUE(until([](const auto& s) { return s["show_sidebar"] == true; }));
}

TEST_F(Chrome, PaletteRunsCommandsOpensFilesAndAlwaysCloses) {
  launch();
  auto [cx, cy] = canvas_spot();
  move(cx, cy);
  std::size_t n = cards(st());

  // Ctrl+K, a query, Enter: "New note" runs and the palette closes.
  xdo({"key", "ctrl+k"});
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_object(); }));
  xdo({"type", "--delay", "30", "note"});
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_object() && s["palette"]["query"] == "note"; }))
      << st().dump();
  EXPECT_EQ(st()["palette"]["rows"][0], "New note");
  press("Return");
  ASSERT_TRUE(until([&](const auto& s) { return s["palette"].is_null() && cards(s) == n + 1; })) << st().dump();
  EXPECT_TRUE(has_card(st(), "Note", "Note 1"));
  ++n;

  // A screenshot with results, then Escape closes and forgets the query.
  move(cx, cy);
  xdo({"key", "Escape"});  // the new note gives the keyboard back
  xdo({"key", "ctrl+p"});
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_object(); }));
  xdo({"type", "--delay", "30", "new"});
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_object() && s["palette"]["query"] == "new"; }));
  xdo({"key", "Down"});
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_object() && s["palette"]["selected"] == 1; }));
  app_->screenshot("chrome-palette.png");
  xdo({"key", "Escape"});
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_null(); })) << app_->stderr_text();

  // A click outside closes it too, and the keys are the canvas's again.
  xdo({"key", "ctrl+k"});
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_object(); }));
  auto v = st()["view"];
  click(int(v[0].get<float>()) + 40, int(v[3].get<float>()) - 40);
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_null(); })) << app_->stderr_text();
  move(cx, cy);
  xdo({"key", "z"});
  ASSERT_TRUE(until([&](const auto& s) { return cards(s) == n + 1; })) << st().dump();
  ++n;

  // F opens the file list; a fuzzy name and Enter open the file as a card.
  move(cx, cy);
  xdo({"key", "Escape"});
  xdo({"key", "f"});
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_object() && s["palette"]["files"] == true; }));
  EXPECT_EQ(st()["palette"]["query"], "");  // the F itself is not typed
  xdo({"type", "--delay", "30", "uiapp"});
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_object() && s["palette"]["query"] == "uiapp"; }));
  EXPECT_EQ(st()["palette"]["rows"], nlohmann::json::array({"app.cpp"}));
  press("Return");
  ASSERT_TRUE(until([&](const auto& s) { return s["palette"].is_null() && has_card(s, "File", "app.cpp"); }))
      << st().dump();
}

TEST_F(Chrome, AgentMenuAndWorkspaceMenu) {
  // A stand-in agent tool on the login shell's PATH, and a remembered folder.
  fs::create_directories(home_.path() / "bin");
  {
    std::ofstream tool(home_.path() / "bin/codex");
    tool << "#!/bin/sh\necho stand-in agent\nsleep 30\n";
  }
  fs::permissions(home_.path() / "bin/codex", fs::perms::owner_all);
  std::ofstream(home_.path() / ".profile") << "PATH=\"$HOME/bin:$PATH\"\nexport PATH\n";
  const fs::path app_dir = home_.path() / ".local/share/Quillmesh";
  fs::create_directories(app_dir);
  std::ofstream(app_dir / "recent.json") << nlohmann::json::array({other_.string()}).dump();
  Options o;
  o.env["SHELL"] = "/bin/sh";
  launch(o);
  ASSERT_TRUE(until([](const auto& s) {
    for (const auto& a : s["agents"])
      if (a[1] == "codex") return true;
    return false;
  })) << st()["agents"];

  // The dock's chevron opens the agent menu above the dock.
  auto v = st()["view"];
  const float mid = (v[0].get<float>() + v[2].get<float>()) / 2, bottom = v[3].get<float>() - 18;
  const float dock_left = mid - 287.0f / 2;
  const int chevron_x = int(dock_left + 5 + 34 * 4 + 9 + 2 * 5 + 7), chevron_y = int(bottom - 22);
  click(chevron_x, chevron_y);
  app_->state();
  app_->screenshot("chrome-agent-menu.png");
  // Its rows from the top: heading (28), one per agent (32), divider, "Run a command…".
  const std::size_t agents = st()["agents"].size();
  const float menu_h = 6 + 28 + 32 * float(agents) + 9 + 32 + 6;
  const float menu_top = (bottom - 44 + 5) - 4 - menu_h;
  std::size_t codex_row = 0;
  for (std::size_t i = 0; i < agents; ++i)
    if (st()["agents"][i][1] == "codex") codex_row = i;
  const std::size_t n = cards(st());
  click(chevron_x + 100, int(menu_top + 6 + 28 + 32 * float(codex_row) + 16));
  ASSERT_TRUE(until([&](const auto& s) {
    if (cards(s) != n + 1) return false;
    for (const auto& c : s["pages"][std::size_t(s["page"])]["nodes"])
      if (c["kind"] == "Agent") return true;
    return false;
  })) << st().dump();

  // The workspace menu lists the other folder; choosing it switches to it.
  click(100, kTitle + kWorkspaceRow / 2);
  app_->state();
  app_->screenshot("chrome-workspace-menu.png");
  const int recent_row_y = kTitle + kWorkspaceRow + 6 + 48 + 9 + 32 + 32 + 9 + 28 + 20;
  click(120, recent_row_y);
  ASSERT_TRUE(until([&](const auto& s) { return s["root"] == other_.string(); })) << st()["root"];
}

}  // namespace
