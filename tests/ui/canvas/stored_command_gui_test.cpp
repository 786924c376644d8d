// Commands and records that came from outside, through the real program: a
// terminal card's command restored from a canvas file that a participant
// could have written runs only after the user has read it whole and said
// yes (and then again without asking, also after a restart), and an
// unreadable sharing record is set aside with a word to the user.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class StoredCommand : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s_.ok()) << "Xvfb did not start"; }
  static Session::Setup setup() {
    Session::Setup s;
    s.readme = false;
    s.prefs = R"({"auto_updates": false})";
    return s;
  }
  AppWindow& launch() {
    Options o;
    o.env = {{"SHELL", "/bin/sh"}, {"ENV", ""}};
    // Toasts of the first frame stay however slowly the first state comes.
    AppWindow* w = s_.start(o);
    if (!w) throw std::runtime_error("the program did not start");
    return *w;
  }
  void quit(AppWindow& app) { ASSERT_EQ(s_.stop(app, SIGTERM), std::optional<int>(0)); }
  fs::path app_dir() const { return s_.app_dir(); }
  std::optional<fs::path> canvas_file() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(app_dir() / "workspaces", ec))
      if (e.path().extension() == ".json") return e.path();
    return std::nullopt;
  }
  static nlohmann::json nodes(const nlohmann::json& st) { return st["pages"][std::size_t(st["page"])]["nodes"]; }
  static nlohmann::json node(const nlohmann::json& st, std::uint64_t id) {
    for (const auto& n : nodes(st))
      if (n["id"] == id) return n;
    return nullptr;
  }
  static nlohmann::json state(AppWindow& app) {
    auto st = app.state();
    return st.is_null() ? nlohmann::json::object() : st;
  }
  // Selects a card by a click on its header, then presses the inspector's Restart.
  void restart_by_hand(AppWindow& app, std::uint64_t card) {
    ASSERT_TRUE(app.click("node-header:" + std::to_string(card)));
    const auto st = app.until([&](const nlohmann::json& s) {
      return !s["inspector"].is_null() && s["inspector"]["card"] == card && s["spots"].contains("act:Restart");
    });
    ASSERT_TRUE(st["spots"].contains("act:Restart")) << st["inspector"].dump();
    ASSERT_TRUE(app.click("act:Restart"));
  }

  Session s_{setup()};
  fs::path folder_ = s_.folder();
};

TEST_F(StoredCommand, ARestoredCommandRunsOnlyAfterTheUserHasReadItWhole) {
  const fs::path marker = s_.home() / "owned-marker";
  // A participant's card, named like the user's own, whose command writes a
  // file; long enough that a cut line would lose its end.
  std::string command = "touch '" + marker.string() + "'; echo";
  for (int i = 0; i < 40; ++i) command += " participant-wrote-this-" + std::to_string(i);
  command += " end-of-command";
  quit(launch());
  const auto file = canvas_file();
  ASSERT_TRUE(file);
  nlohmann::json saved = nlohmann::json::parse(std::ifstream(*file));
  std::uint64_t card = 0;
  for (auto& n : saved["pages"][0]["nodes"])
    if (n["kind"] == "Terminal") {
      n["command"] = command;
      n["owner"] = 7;  // written by another participant; owners reset on load
      card = n["id"];
    }
  ASSERT_NE(card, 0u) << saved.dump();
  std::ofstream(*file, std::ios::trunc) << saved.dump();

  AppWindow* app = &launch();
  ASSERT_EQ(node(state(*app), card)["status"], "Offline");
  ASSERT_EQ(node(state(*app), card)["owner"], 0);

  // Restart by hand: the command waits for a yes, shown whole.
  restart_by_hand(*app, card);
  nlohmann::json confirm;
  confirm = app->until([](const nlohmann::json& s) { return !s["confirm"].is_null(); })["confirm"];
  ASSERT_FALSE(confirm.is_null()) << state(*app).dump();
  EXPECT_EQ(confirm["card"], card);
  EXPECT_EQ(confirm["shown"], command);
  const auto shot = (*app)->screenshot("stored-command-confirm.png");
  ASSERT_TRUE(shot);
  confirm = state(*app)["confirm"];  // as drawn in the frame of the screenshot
  ASSERT_FALSE(confirm.is_null());
  const auto& w = confirm["window"];
  EXPECT_GE(double(w[0]), 0);
  EXPECT_GE(double(w[1]), 0);
  EXPECT_LE(double(w[2]), shot->width);
  EXPECT_LE(double(w[3]), shot->height);
  for (const char* b : {"run", "cancel"}) {
    const auto& r = confirm[b];
    EXPECT_TRUE(double(r[0]) >= double(w[0]) && double(r[2]) <= double(w[2]) && double(r[1]) >= double(w[1]) &&
                double(r[3]) <= double(w[3]))
        << b << " " << confirm.dump();
  }
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(node(state(*app), card)["status"], "Offline");

  // "Don't run": nothing runs, and the next Restart asks again.
  ASSERT_TRUE(app->click("confirm:cancel"));
  ASSERT_TRUE(app->until([](const nlohmann::json& s) { return s["confirm"].is_null(); })["confirm"].is_null());
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(node(state(*app), card)["status"], "Offline");
  restart_by_hand(*app, card);
  confirm = app->until([](const nlohmann::json& s) { return !s["confirm"].is_null(); })["confirm"];
  ASSERT_FALSE(confirm.is_null());
  EXPECT_FALSE(fs::exists(marker));

  // "Run": the command runs.
  ASSERT_TRUE(app->click("confirm:run"));
  ASSERT_TRUE(eventually([&] { return fs::exists(marker); }, 30s));
  EXPECT_EQ(node(app->until([&](const nlohmann::json& s) { return node(s, card)["status"] == "Running"; }), card)["status"],
            "Running");
  EXPECT_TRUE(state(*app)["confirm"].is_null());
  quit(*app);

  // Confirmed once: after a restart it runs without asking, and the record
  // of it is this user's alone.
  fs::remove(marker);
  EXPECT_EQ(fs::status(app_dir() / "launched.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  app = &launch();
  restart_by_hand(*app, card);
  EXPECT_TRUE(eventually([&] { return fs::exists(marker); }, 30s));
  EXPECT_TRUE(state(*app)["confirm"].is_null());
}

TEST_F(StoredCommand, AnUnreadableSessionRecordIsSetAsideAndTold) {
  fs::create_directories(app_dir());
  std::ofstream(app_dir() / "session.json") << R"({"Join":{"addr":)";
  auto& app = launch();
  ASSERT_TRUE(app.frames(1));  // the record is read in the first frame the window draws
  const std::string told = "The record of the last sharing session couldn't be read. It was kept as ";
  auto is_told = [&](const nlohmann::json& st) {
    for (const auto& t : st["toasts"])
      if (t["text"].get<std::string>().starts_with(told) && t["level"] == 2) return true;
    return false;
  };
  ASSERT_TRUE(is_told(app.until(is_told))) << state(app)["toasts"].dump();
  EXPECT_FALSE(fs::exists(app_dir() / "session.json"));
  EXPECT_TRUE(fs::exists(app_dir() / "session.unreadable-1.json"));
}

}  // namespace
