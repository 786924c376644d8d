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
  void SetUp() override {
    x_ = Xvfb::start();
    ASSERT_TRUE(x_);
    folder_ = home_.path() / "project";
    fs::create_directories(folder_);
    fs::create_directories(app_dir());
    std::ofstream(app_dir() / "prefs.json") << R"({"auto_updates": false})";
  }
  std::unique_ptr<Program> launch() {
    Options o;
    o.home = home_.path();
    o.args = {"--dir", folder_.string()};
    o.env = {{"SHELL", "/bin/sh"}, {"ENV", ""}};
    auto p = Program::start(x_.get(), o);
    // Toasts of the first frame stay however slowly the first state comes.
    p->send("toasts hold");
    EXPECT_TRUE(p->state()) << p->stderr_text();
    id_ = p->window_id().value_or("");
    return p;
  }
  void quit(std::unique_ptr<Program>& app) {
    app->signal(SIGTERM);
    ASSERT_EQ(app->wait_exit(), std::optional<int>(0));
    app.reset();
  }
  fs::path app_dir() const { return home_.path() / ".local/share/Quillmesh"; }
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
  nlohmann::json state(Program& app) { return app.state().value_or(nlohmann::json::object()); }
  void xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    EXPECT_EQ(run_tool(*x_, args).first, 0);
  }
  void click_at(Program& app, double x, double y) {
    xdo({"mousemove", "--window", id_, std::to_string(int(x)), std::to_string(int(y))});
    answered_frames(app);  // a frame sees the pointer before the press
    xdo({"click", "1"});
  }
  void click_centre(Program& app, const nlohmann::json& r) {
    click_at(app, (double(r[0]) + double(r[2])) / 2, (double(r[1]) + double(r[3])) / 2);
  }
  // Selects a card by a click on its header, then presses the inspector's Restart.
  void restart_by_hand(Program& app, std::uint64_t card) {
    const auto st = state(app);
    const auto n = node(st, card);
    const auto& cam = st["pages"][std::size_t(st["page"])]["cam"];
    const double zoom = cam[2], cx = cam[0], cy = cam[1], vx = st["view"][0], vy = st["view"][1];
    click_at(app, (double(n["rect"][0]) + 60 - cx) * zoom + vx, (double(n["rect"][1]) + 18 - cy) * zoom + vy);
    nlohmann::json at;
    ASSERT_TRUE(eventually([&] {
      const auto s = state(app);
      if (s["inspector"].is_null() || s["inspector"]["card"] != card || !s["spots"].contains("act:Restart"))
        return false;
      at = s["spots"]["act:Restart"];
      return true;
    })) << state(app)["inspector"].dump();
    click_centre(app, at);
  }

  TempDir home_;
  fs::path folder_;
  std::string id_;
  std::unique_ptr<Xvfb> x_;
};

TEST_F(StoredCommand, ARestoredCommandRunsOnlyAfterTheUserHasReadItWhole) {
  const fs::path marker = home_.path() / "owned-marker";
  // A participant's card, named like the user's own, whose command writes a
  // file; long enough that a cut line would lose its end.
  std::string command = "touch '" + marker.string() + "'; echo";
  for (int i = 0; i < 40; ++i) command += " participant-wrote-this-" + std::to_string(i);
  command += " end-of-command";
  {
    auto app = launch();
    quit(app);
  }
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

  auto app = launch();
  ASSERT_EQ(node(state(*app), card)["status"], "Offline");
  ASSERT_EQ(node(state(*app), card)["owner"], 0);

  // Restart by hand: the command waits for a yes, shown whole.
  restart_by_hand(*app, card);
  nlohmann::json confirm;
  ASSERT_TRUE(eventually([&] { return !(confirm = state(*app)["confirm"]).is_null(); })) << state(*app).dump();
  EXPECT_EQ(confirm["card"], card);
  EXPECT_EQ(confirm["shown"], command);
  const auto shot = app->screenshot("stored-command-confirm.png");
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
  click_centre(*app, confirm["cancel"]);
  ASSERT_TRUE(eventually([&] { return state(*app)["confirm"].is_null(); }));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(node(state(*app), card)["status"], "Offline");
  restart_by_hand(*app, card);
  ASSERT_TRUE(eventually([&] { return !(confirm = state(*app)["confirm"]).is_null(); }));
  EXPECT_FALSE(fs::exists(marker));

  // "Run": the command runs.
  click_centre(*app, confirm["run"]);
  ASSERT_TRUE(eventually([&] { return fs::exists(marker); }, 30s));
  EXPECT_TRUE(eventually([&] { return node(state(*app), card)["status"] == "Running"; }));
  EXPECT_TRUE(state(*app)["confirm"].is_null());
  quit(app);

  // Confirmed once: after a restart it runs without asking, and the record
  // of it is this user's alone.
  fs::remove(marker);
  EXPECT_EQ(fs::status(app_dir() / "launched.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  app = launch();
  restart_by_hand(*app, card);
  EXPECT_TRUE(eventually([&] { return fs::exists(marker); }, 30s));
  EXPECT_TRUE(state(*app)["confirm"].is_null());
}

TEST_F(StoredCommand, AnUnreadableSessionRecordIsSetAsideAndTold) {
  std::ofstream(app_dir() / "session.json") << R"({"Join":{"addr":)";
  auto app = launch();
  app->send("frame");  // the record is read in the first frame the window draws
  const std::string told = "The record of the last sharing session couldn't be read. It was kept as ";
  ASSERT_TRUE(eventually([&] {
    const auto st = state(*app);
    for (const auto& t : st["toasts"])
      if (t["text"].get<std::string>().starts_with(told) && t["level"] == 2) return true;
    return false;
  })) << state(*app)["toasts"].dump();
  EXPECT_FALSE(fs::exists(app_dir() / "session.json"));
  EXPECT_TRUE(fs::exists(app_dir() / "session.unreadable-1.json"));
}

}  // namespace
