// The inspector in the real program under Xvfb, driven with real X input: a
// file card and a terminal card selected by clicks on their headers, the
// outline entry that puts the editor on its line, the git changes of the
// terminal's folder, and the Stop, Restart, Duplicate and Delete buttons; a
// name with an emoji edited in the name field.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kEmojiFile = "plan\U0001F642.md";

class InspectorApp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s_.ok()) << "Xvfb did not start";
    folder_ = s_.folder();
    std::string code;
    for (int i = 1; i <= 12; ++i) code += "fn f" + std::to_string(i) + "() {}\n";
    std::ofstream(folder_ / "main.rs") << code;
    std::ofstream(folder_ / "changed.txt") << "before\n";
    std::ofstream(folder_ / kEmojiFile) << "# plan\n";
    env_ = {{"SHELL", "/bin/sh"},
            {"ENV", ""},
            {"GIT_CONFIG_GLOBAL", "/dev/null"},
            {"GIT_CONFIG_NOSYSTEM", "1"},
            {"GIT_AUTHOR_NAME", "t"},
            {"GIT_AUTHOR_EMAIL", "t@example.invalid"},
            {"GIT_COMMITTER_NAME", "t"},
            {"GIT_COMMITTER_EMAIL", "t@example.invalid"}};
    for (const auto& [k, v] : env_) setenv(k.c_str(), v.c_str(), 1);
    git({"init", "-q", "-b", "main"});
    git({"add", "."});
    git({"commit", "-q", "-m", "first"});
    std::ofstream(folder_ / "changed.txt") << "after\n";
    std::ofstream(folder_ / "new.txt") << "new\n";

    // A key for an emoji, typed into the name field below.
    ASSERT_TRUE(map_keys(s_.x(), U"\U0001F680"));
    s_.env = env_;
    ASSERT_TRUE(s_.start());
    app_ = &s_.app().program();
  }
  void git(std::vector<std::string> args) {
    std::string cmd = "git -C '" + folder_.string() + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  void click_at(float x, float y) { EXPECT_TRUE(s_.click_at(x, y)); }
  nlohmann::json state() { return app_->state().value_or(nlohmann::json::object()); }
  static nlohmann::json nodes(const nlohmann::json& st) { return st["pages"][std::size_t(st["page"])]["nodes"]; }
  static nlohmann::json node(const nlohmann::json& st, std::uint64_t id) {
    for (const auto& n : nodes(st))
      if (n["id"] == id) return n;
    return nullptr;
  }
  // Waits until the camera rests (a reveal flight has ended), as the
  // program reports.
  nlohmann::json settled() {
    return s_.until([](const nlohmann::json& j) { return !j["flight"].get<bool>(); });
  }
  // Frames every card: a click on empty canvas (which also takes the
  // keyboard from a focused terminal), then Shift+1.
  void show_all() {
    const nlohmann::json st = settled();
    const auto& cam = st["pages"][std::size_t(st["page"])]["cam"];
    const float zoom = cam[2], cx = cam[0], cy = cam[1], vx = st["view"][0], vy = st["view"][1];
    const float vx1 = st["view"][2], vy1 = st["view"][3];
    for (float sy = vy + 60; sy < vy1 - 120; sy += 40)
      for (float sx = vx + 40; sx < vx1 - 40; sx += 40) {
        const float wx = (sx - vx) / zoom + cx, wy = (sy - vy) / zoom + cy;
        bool free = true;
        for (const auto& n : nodes(st))
          if (wx >= float(n["rect"][0]) - 8 && wx <= float(n["rect"][2]) + 8 && wy >= float(n["rect"][1]) - 8 &&
              wy <= float(n["rect"][3]) + 8)
            free = false;
        if (!free) continue;
        click_at(sx, sy);
        EXPECT_TRUE(eventually([&] { return state()["focused"].is_null(); }));
        s_.press("shift+1");
        settled();
        return;
      }
    ADD_FAILURE() << "no empty spot on the canvas";
  }
  // Clicks the header band of a card, framing every card first when the
  // header is out of view.
  void click_header(std::uint64_t id) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const nlohmann::json st = settled();
      const nlohmann::json n = node(st, id);
      ASSERT_FALSE(n.is_null());
      const auto& cam = st["pages"][std::size_t(st["page"])]["cam"];
      const float zoom = cam[2], cx = cam[0], cy = cam[1], vx = st["view"][0], vy = st["view"][1];
      const float wx = float(n["rect"][0]) + 60, wy = float(n["rect"][1]) + 18;
      const float sx = (wx - cx) * zoom + vx, sy = (wy - cy) * zoom + vy;
      if (sx > vx + 4 && sx < float(st["view"][2]) - 4 && sy > vy + 4 && sy < float(st["view"][3]) - 4) {
        click_at(sx, sy);
        return;
      }
      show_all();
    }
    ADD_FAILURE() << "card " << id << " stays out of view";
  }
  // Clicks an inspector row by its key once the panel has drawn it.
  void click_row(const std::string& key) {
    nlohmann::json at;
    ASSERT_TRUE(eventually([&] {
      const auto st = state();
      if (st["inspector"].is_null() || !st["spots"].contains(key)) return false;
      at = st["spots"][key];
      return true;
    })) << key << " not drawn: " << state()["spots"].dump();
    click_at((at[0].get<float>() + at[2].get<float>()) / 2, (at[1].get<float>() + at[3].get<float>()) / 2);
  }
  std::optional<std::uint64_t> shown() {
    const auto st = state();
    if (st["inspector"].is_null()) return std::nullopt;
    return st["inspector"]["card"].get<std::uint64_t>();
  }

  Session s_;
  fs::path folder_;
  std::map<std::string, std::string> env_;
  Program* app_ = nullptr;
};

TEST_F(InspectorApp, FileAndTerminalCards) {
  // A file card: its outline, and the jump to a line.
  app_->send("open main.rs");
  std::uint64_t file = 0;
  ASSERT_TRUE(eventually([&] {
    for (const auto& n : nodes(state()))
      if (n["kind"] == "File" && n["path"] == "main.rs") file = n["id"];
    return file != 0;
  })) << state().dump();
  // A terminal card made with its key starts in the workspace folder.
  s_.app().move(700, 500);
  const std::size_t before = nodes(state()).size();
  s_.press("ctrl+shift+t");
  std::uint64_t term = 0;
  ASSERT_TRUE(eventually([&] {
    const auto st = state();
    for (const auto& n : nodes(st))
      if (n["kind"] == "Terminal" && n["status"] == "Running") term = n["id"];
    return nodes(st).size() == before + 1 && term != 0;
  })) << nodes(state()).dump();

  // Selecting the file card by a click on its header shows it.
  click_header(file);
  ASSERT_TRUE(eventually([&] { return shown() == file; })) << state()["inspector"].dump();
  EXPECT_TRUE(eventually([&] { return state()["inspector"]["outline"] == 12; }));
  app_->screenshot("inspector-file.png");

  // The tenth line's entry puts the editor's caret at the start of that line.
  click_row("outline:9");
  ASSERT_TRUE(eventually([&] {
    const auto st = state();
    return st["goto_line"].is_null() && st["focused"] == file;
  })) << state().dump();
  s_.type("Z");
  EXPECT_TRUE(eventually([&] {
    const std::string text = node(state(), file)["text"];
    return text.find("\nZfn f10() {}\n") != std::string::npos;
  })) << node(state(), file)["text"];
  s_.press("Escape");

  // The terminal card: its folder's git changes.
  click_header(term);
  ASSERT_TRUE(eventually([&] { return shown() == term; })) << state()["inspector"].dump();
  ASSERT_TRUE(eventually([&] {
    const auto ins = state()["inspector"];
    return ins["git"] == "repo" && ins["files"].size() == 2;
  }, 20s)) << state()["inspector"].dump();
  const auto ins = state()["inspector"];
  EXPECT_EQ(ins["branch"], "main");
  EXPECT_EQ(ins["files"][0], nlohmann::json({"M", "changed.txt"}));
  EXPECT_EQ(ins["files"][1], nlohmann::json({"A", "new.txt"}));
  app_->screenshot("inspector-terminal.png");

  // Stop, then Restart.
  click_row("act:Stop");
  ASSERT_TRUE(eventually([&] { return node(state(), term)["status"] == "Exited"; })) << node(state(), term).dump();
  click_row("act:Restart");
  ASSERT_TRUE(eventually([&] { return node(state(), term)["status"] == "Running"; })) << node(state(), term).dump();

  // A changed file opens as a card beside the terminal, in the same zone.
  click_row("change:new.txt");
  std::uint64_t opened = 0;
  ASSERT_TRUE(eventually([&] {
    for (const auto& n : nodes(state()))
      if (n["kind"] == "File" && n["path"] == "new.txt") opened = n["id"];
    return opened != 0;
  })) << nodes(state()).dump();
  {
    const auto st = state();
    const auto t = node(st, term), f = node(st, opened);
    EXPECT_EQ(f["parent"], t["parent"]);
    EXPECT_FLOAT_EQ(float(f["rect"][0]), float(t["rect"][2]) + 40);
    EXPECT_FLOAT_EQ(float(f["rect"][2]) - float(f["rect"][0]), 640);
  }

  // Duplicate the terminal: a copy, selected and shown; Delete removes it.
  click_header(term);
  ASSERT_TRUE(eventually([&] { return shown() == term; }));
  const std::size_t count = nodes(state()).size();
  click_row("act:Duplicate");
  std::uint64_t copy = 0;
  ASSERT_TRUE(eventually([&] {
    const auto st = state();
    if (nodes(st).size() != count + 1 || st["selection"].size() != 1) return false;
    copy = st["selection"][0];
    return copy != term && node(st, copy)["kind"] == "Terminal";
  })) << state()["selection"].dump();
  ASSERT_TRUE(eventually([&] { return shown() == copy; }));
  click_row("act:Delete");
  ASSERT_TRUE(eventually([&] {
    const auto st = state();
    return nodes(st).size() == count && node(st, copy).is_null() && st["inspector"].is_null();
  })) << state()["selection"].dump();
  EXPECT_FALSE(node(state(), term).is_null());
}

// The name field holds 16-bit characters: an emoji already in the name
// survives an edit byte for byte.
TEST_F(InspectorApp, NameFieldKeepsEmoji) {
  app_->send("open " + kEmojiFile);
  std::uint64_t file = 0;
  ASSERT_TRUE(eventually([&] {
    for (const auto& n : nodes(state()))
      if (n["kind"] == "File" && n["path"] == kEmojiFile) file = n["id"];
    return file != 0;
  })) << state().dump();
  const std::string name = node(state(), file)["name"];
  ASSERT_NE(name.find("\U0001F642"), std::string::npos) << name;
  click_header(file);
  ASSERT_TRUE(eventually([&] { return shown() == file; })) << state()["inspector"].dump();
  click_row("inspector:name");
  ASSERT_TRUE(s_.press("End"));
  ASSERT_TRUE(s_.type(" v2"));
  ASSERT_TRUE(eventually([&] { return node(state(), file)["name"] == name + " v2"; }))
      << node(state(), file)["name"];
  app_->screenshot("inspector-name-emoji.png");
}

}  // namespace
