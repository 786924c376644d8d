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

class Chrome : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s_.ok()) << "Xvfb did not start";
    const fs::path& folder = s_.folder();  // holds README.md
    other_ = s_.home() / "elsewhere";
    fs::create_directories(folder / "src/ui");
    fs::create_directories(folder / "notes");
    fs::create_directories(other_);
    std::ofstream(folder / "notes/todo.txt") << "- one\n";
    std::ofstream(folder / "src/main.cpp") << "int main() {}\n";
    std::ofstream(folder / "src/ui/app.cpp") << "// app\n";
  }
  void launch(Options o = {}) { ASSERT_TRUE(s_.start(std::move(o))); }
  AppWindow& app() { return s_.app(); }
  nlohmann::json st() { return s_.state(); }
  template <class F>
  bool until(F pred) {
    const auto s = s_.until([&](const nlohmann::json& j) { return pred(j); });
    return !s.is_null() && pred(s);
  }
  bool click(const std::string& name, int button = 1) { return s_.click(name, button); }
  bool press(const std::string& key) { return s_.press(key); }
  bool type(const std::string& text) { return s_.type(text); }
  // The name of a space's row in the sidebar.
  std::string space_row(std::size_t index) { return "space-row:" + st()["pages"][index]["id"].dump(); }
  static std::size_t cards(const nlohmann::json& s) { return s["pages"][std::size_t(s["page"])]["nodes"].size(); }
  static bool has_card(const nlohmann::json& s, const std::string& kind, const std::string& name) {
    for (const auto& n : s["pages"][std::size_t(s["page"])]["nodes"])
      if (n["kind"] == kind && n["name"] == name) return true;
    return false;
  }
  // Puts the pointer on the canvas away from the starter cards (the keyboard
  // follows the pointer).
  bool to_canvas() {
    auto v = st()["view"];
    return app().move(v[2].get<float>() - 120, v[1].get<float>() + 80);
  }

  Session s_;
  fs::path other_;
};

TEST_F(Chrome, SidebarSpacesFilesAndEdge) {
  launch();
  auto s = st();
  EXPECT_EQ(s["sidebar_width"], 256.0);
  EXPECT_EQ(s["sidebar_tab"], 0);
  app()->screenshot("chrome-sidebar-canvas.png");

  // Add a space: it becomes current and its name field takes the keyboard.
  ASSERT_TRUE(click("add:Spaces"));
  ASSERT_TRUE(until([](const auto& s) { return s["pages"].size() == 2 && s["page"] == 1; })) << st().dump();
  EXPECT_EQ(st()["rename_space"], "Space 2");
  ASSERT_TRUE(until([](const auto& s) { return s["text_input"] == true; }));  // the field has the keyboard
  EXPECT_TRUE(st()["selection"].empty());
  ASSERT_TRUE(type("Ideas"));
  ASSERT_TRUE(press("Return"));
  ASSERT_TRUE(until([](const auto& s) { return s["pages"][1]["name"] == "Ideas" && s["rename_space"].is_null(); }))
      << st().dump();
  // Switch by a click.
  const std::string main_row = space_row(0), ideas_row = space_row(1);
  ASSERT_TRUE(click(main_row));
  ASSERT_TRUE(until([](const auto& s) { return s["page"] == 0; }));
  ASSERT_TRUE(click(ideas_row));
  ASSERT_TRUE(until([](const auto& s) { return s["page"] == 1; }));
  ASSERT_TRUE(click(main_row));
  ASSERT_TRUE(until([](const auto& s) { return s["page"] == 0; }));
  // The row's context menu renames it (a double click does too: the slow
  // frames suite drives that).
  ASSERT_TRUE(click(main_row, 3));
  ASSERT_TRUE(click("menu:Rename"));
  ASSERT_TRUE(until([](const auto& s) { return s["page"] == 0 && s["rename_space"] == "Main"; })) << st().dump();
  ASSERT_TRUE(until([](const auto& s) { return s["text_input"] == true; }));
  ASSERT_TRUE(type("   "));  // blanks only: the old name stays
  ASSERT_TRUE(press("Return"));
  ASSERT_TRUE(until([](const auto& s) { return s["rename_space"].is_null(); })) << st().dump();
  EXPECT_EQ(st()["pages"][0]["name"], "Main");

  // The Files tab: open a folder, then a file as a card.
  ASSERT_TRUE(click("sidebar-tab:Files"));
  ASSERT_TRUE(until([](const auto& s) { return s["sidebar_tab"] == 1; }));
  app()->screenshot("chrome-sidebar-files-closed.png");
  ASSERT_TRUE(click("file:src"));
  ASSERT_TRUE(until([](const auto& s) { return s["open_folders"] == nlohmann::json::array({"src"}); })) << st()["open_folders"];
  app()->screenshot("chrome-sidebar-files.png");
  const std::size_t before = cards(st());
  ASSERT_TRUE(click("file:src/main.cpp"));
  ASSERT_TRUE(until([&](const auto& s) { return cards(s) == before + 1 && has_card(s, "File", "main.cpp"); }))
      << st().dump();

  // The edge (the sidebar's last 4 pixels): dragged wide and narrow, clamped
  // to 200-420.
  ASSERT_TRUE(app().move(st()["sidebar_width"].get<float>() - 2, 600));
  ASSERT_TRUE(app().xdo({"mousedown", "1"}));
  ASSERT_TRUE(app().frames());  // a frame sees the press on the edge before the pointer leaves it
  ASSERT_TRUE(app().xdo({"mousemove", "--window", app().id(), "700", "600"}));
  ASSERT_TRUE(until([](const auto& s) { return s["sidebar_width"] == 420.0; })) << st()["sidebar_width"];
  ASSERT_TRUE(app().xdo({"mousemove", "--window", app().id(), "120", "600"}));
  ASSERT_TRUE(until([](const auto& s) { return s["sidebar_width"] == 200.0; })) << st()["sidebar_width"];
  ASSERT_TRUE(app().xdo({"mousemove", "--window", app().id(), "300", "600"}));  // grabbed 2 inside the edge
  ASSERT_TRUE(until([](const auto& s) { return s["sidebar_width"] == 302.0; })) << st()["sidebar_width"];
  ASSERT_TRUE(app().xdo({"mouseup", "1"}));
  ASSERT_TRUE(app().frames());

  // Hide by its button, show again by Ctrl+\.
  ASSERT_TRUE(click("hide-sidebar"));
  ASSERT_TRUE(until([](const auto& s) { return s["show_sidebar"] == false; }));
  ASSERT_TRUE(to_canvas());
  ASSERT_TRUE(press("ctrl+backslash"));
  ASSERT_TRUE(until([](const auto& s) { return s["show_sidebar"] == true; }));
}

TEST_F(Chrome, PaletteRunsCommandsOpensFilesAndAlwaysCloses) {
  launch();
  ASSERT_TRUE(to_canvas());
  std::size_t n = cards(st());

  // Ctrl+K, a query, Enter: "New note" runs and the palette closes.
  ASSERT_TRUE(press("ctrl+k"));
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_object(); }));
  ASSERT_TRUE(type("note"));
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_object() && s["palette"]["query"] == "note"; }))
      << st().dump();
  EXPECT_EQ(st()["palette"]["rows"][0], "New note");
  ASSERT_TRUE(press("Return"));
  ASSERT_TRUE(until([&](const auto& s) { return s["palette"].is_null() && cards(s) == n + 1; })) << st().dump();
  EXPECT_TRUE(has_card(st(), "Note", "Note 1"));
  ++n;

  // A screenshot with results, then Escape closes and forgets the query.
  ASSERT_TRUE(to_canvas());
  ASSERT_TRUE(press("Escape"));  // the new note gives the keyboard back
  ASSERT_TRUE(press("ctrl+p"));
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_object(); }));
  ASSERT_TRUE(type("new"));
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_object() && s["palette"]["query"] == "new"; }));
  ASSERT_TRUE(press("Down"));
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_object() && s["palette"]["selected"] == 1; }));
  app()->screenshot("chrome-palette.png");
  ASSERT_TRUE(press("Escape"));
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_null(); })) << app()->stderr_text();

  // A click outside closes it too, and the keys are the canvas's again.
  ASSERT_TRUE(press("ctrl+k"));
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_object(); }));
  auto v = st()["view"];
  ASSERT_TRUE(app().click_at(v[0].get<float>() + 40, v[3].get<float>() - 40));
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_null(); })) << app()->stderr_text();
  ASSERT_TRUE(to_canvas());
  ASSERT_TRUE(press("z"));
  ASSERT_TRUE(until([&](const auto& s) { return cards(s) == n + 1; })) << st().dump();
  ++n;

  // F opens the file list; a fuzzy name and Enter open the file as a card.
  ASSERT_TRUE(to_canvas());
  ASSERT_TRUE(press("Escape"));
  ASSERT_TRUE(press("f"));
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_object() && s["palette"]["files"] == true; }));
  EXPECT_EQ(st()["palette"]["query"], "");  // the F itself is not typed
  ASSERT_TRUE(type("uiapp"));
  ASSERT_TRUE(until([](const auto& s) { return s["palette"].is_object() && s["palette"]["query"] == "uiapp"; }));
  EXPECT_EQ(st()["palette"]["rows"], nlohmann::json::array({"app.cpp"}));
  ASSERT_TRUE(press("Return"));
  ASSERT_TRUE(until([&](const auto& s) { return s["palette"].is_null() && has_card(s, "File", "app.cpp"); }))
      << st().dump();
}

TEST_F(Chrome, AgentMenuAndWorkspaceMenu) {
  // A stand-in agent tool on the login shell's PATH, and a remembered folder.
  fs::create_directories(s_.home() / "bin");
  {
    std::ofstream tool(s_.home() / "bin/codex");
    tool << "#!/bin/sh\necho stand-in agent\nsleep 30\n";
  }
  fs::permissions(s_.home() / "bin/codex", fs::perms::owner_all);
  std::ofstream(s_.home() / ".profile") << "PATH=\"$HOME/bin:$PATH\"\nexport PATH\n";
  fs::create_directories(s_.app_dir());
  std::ofstream(s_.app_dir() / "recent.json") << nlohmann::json::array({other_.string()}).dump();
  Options o;
  o.env["SHELL"] = "/bin/sh";
  launch(o);
  ASSERT_TRUE(until([](const auto& s) {
    for (const auto& a : s["agents"])
      if (a[1] == "codex") return true;
    return false;
  })) << st()["agents"];

  // The dock's chevron opens the agent menu above the dock: a row per agent.
  ASSERT_TRUE(click("agent-chevron"));
  std::string codex;
  const auto agents = st()["agents"];
  for (const auto& a : agents)
    if (a[1] == "codex") codex = a[0].get<std::string>();
  ASSERT_TRUE(app().spot("menu:" + codex)) << st()["spots"].dump();
  app()->screenshot("chrome-agent-menu.png");
  const std::size_t n = cards(st());
  ASSERT_TRUE(click("menu:" + codex));
  ASSERT_TRUE(until([&](const auto& s) {
    if (cards(s) != n + 1) return false;
    for (const auto& c : s["pages"][std::size_t(s["page"])]["nodes"])
      if (c["kind"] == "Agent") return true;
    return false;
  })) << st().dump();

  // The workspace menu lists the other folder; choosing it switches to it.
  ASSERT_TRUE(click("workspace-row"));
  ASSERT_TRUE(app().spot("recent:0")) << st()["spots"].dump();
  app()->screenshot("chrome-workspace-menu.png");
  ASSERT_TRUE(click("recent:0"));
  ASSERT_TRUE(until([&](const auto& s) { return s["root"] == other_.string(); })) << st()["root"];
}

}  // namespace
